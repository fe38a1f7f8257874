// Without a proxy variable the chat client takes the proxy configured in Windows: the user's
// Internet settings (those of the throw-away wine prefix of the tests; put back afterwards).
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/base/internal/wide.h"
#include "kestrune/predict/chat_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scoped_env.h"

namespace kestrune::predict::chat_client_system_proxy_test {
namespace {

using test_support::CannedReply;
using test_support::chat_reply;
using test_support::LoopbackServer;
using test_support::RecordedRequest;

constexpr const wchar_t* kConnections =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr const wchar_t* kDefaultConnection = L"DefaultConnectionSettings";

void append(std::vector<BYTE>& bytes, DWORD value) {
  const auto* first = reinterpret_cast<const BYTE*>(&value);
  bytes.insert(bytes.end(), first, first + sizeof(value));
}

// The user's connection settings as the Internet options store them: a fixed proxy with no
// bypass list, no configuration script, no discovery. The settings before are put back.
class UserProxy {
public:
  explicit UserProxy(const std::string& server) {
    RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE,
                    nullptr, &key_, nullptr);
    DWORD size = 0;
    if (RegQueryValueExW(key_, kDefaultConnection, nullptr, nullptr, nullptr, &size) ==
        ERROR_SUCCESS) {
      saved_.emplace(size);
      RegQueryValueExW(key_, kDefaultConnection, nullptr, nullptr, saved_->data(), &size);
    }
    std::vector<BYTE> settings;
    append(settings, 0x46); // the layout's version
    append(settings, 1);    // a change counter
    append(settings, 0x3);  // direct connections allowed, a fixed proxy
    append(settings, static_cast<DWORD>(server.size()));
    settings.insert(settings.end(), server.begin(), server.end());
    append(settings, 0); // bypass list
    append(settings, 0); // configuration script
    settings.resize(settings.size() + 32, 0);
    RegSetValueExW(key_, kDefaultConnection, 0, REG_BINARY, settings.data(),
                   static_cast<DWORD>(settings.size()));
  }
  ~UserProxy() {
    if (saved_) {
      RegSetValueExW(key_, kDefaultConnection, 0, REG_BINARY, saved_->data(),
                     static_cast<DWORD>(saved_->size()));
    } else {
      RegDeleteValueW(key_, kDefaultConnection);
    }
    RegCloseKey(key_);
  }
  UserProxy(const UserProxy&) = delete;
  UserProxy& operator=(const UserProxy&) = delete;

private:
  HKEY key_ = nullptr;
  std::optional<std::vector<BYTE>> saved_;
};

TEST(ChatClientSystemProxy, WithoutAProxyVariableTheUsersProxyIsUsed) {
  std::vector<std::unique_ptr<testing::ScopedEnv>> unset;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    unset.push_back(std::make_unique<testing::ScopedEnv>(name, std::nullopt));
  }
  LoopbackServer proxy([](const RecordedRequest&) {
    return CannedReply{.status = 200, .body = chat_reply("经代理")};
  });
  const UserProxy configured("localhost:" + std::to_string(proxy.port()));
  platform::PredictConfig config;
  config.base_url = "http://kestrune-service.invalid/v1";
  ChatClient client = new_chat_client(config, "sk-system-proxy");
  EXPECT_EQ(client.chat_completion("系统", "用户", 32), "经代理");
  const auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  // The absolute form, with or without the default port.
  EXPECT_THAT(seen[0].target, ::testing::StartsWith("http://kestrune-service.invalid"));
  EXPECT_THAT(seen[0].target, ::testing::EndsWith("/v1/chat/completions"));
}

} // namespace
} // namespace kestrune::predict::chat_client_system_proxy_test
