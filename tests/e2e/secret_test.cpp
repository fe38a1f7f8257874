// The cloud service key never leaves its store: after a whole run of the server with the key
// configured (stored protected in config.toml, written there plainly by hand, or given in the
// environment), against a service that echoes it back in its words, glosses and refusals,
// with keys typed and committed, a session closed, [predict] reloaded and a broken config.toml
// reported, at the debug log level, the key appears in no log line, no output, no learning
// file and no other file the server wrote.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "kestrune/platform/api_key_protection.h"
#include "kestrune/platform/config_rewrite.h"
#include "tests/e2e/e2e_client.h"
#include "tests/e2e/server_process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scoped_env.h"

namespace kestrune::e2e {
namespace secret_test {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files under `root` but config.toml whose bytes hold `secret`.
std::vector<std::string> files_holding(const fs::path& root, const std::string& secret) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().filename() == "config.toml") {
      continue;
    }
    if (file_text(entry.path()).find(secret) != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

// A service that quotes the key back wherever it can: in the words it predicts, in the glosses
// it fills in for every word it is asked about, and in its refusals (of every other request).
test_support::CannedReply echo_the_key(const test_support::RecordedRequest& request,
                                       std::atomic<int>& requests) {
  const std::string key = request.header("Authorization").substr(std::string("Bearer ").size());
  if (++requests % 2 == 0) {
    return {.status = 401,
            .body = R"({"error":{"message":"Incorrect API key provided: )" +
                    request.header("Authorization") + R"(","request":)" + request.body + "}}"};
  }
  if (request.body.find("云端联想引擎") != std::string::npos) {
    return {.body =
                test_support::chat_reply(R"({"words":[{"text":"密钥)" + key +
                                         R"(","pinyin":"mi yao"}],"sentence":")" + key + R"("})")};
  }
  const auto chat = nlohmann::json::parse(request.body, nullptr, false);
  if (chat.is_object() && chat.contains("messages") && chat["messages"].size() == 2) {
    const auto asked =
        nlohmann::json::parse(chat["messages"][1].value("content", ""), nullptr, false);
    if (asked.is_object() && asked.contains("words")) {
      nlohmann::json items = nlohmann::json::array();
      for (const auto& word : asked["words"]) {
        items.push_back({{"w", word}, {"senses", {{{"t", "key " + key}, {"r", key}}}}});
      }
      return {.body = test_support::chat_reply(nlohmann::json{{"items", items}}.dump())};
    }
  }
  return {.status = 401,
          .body = R"({"error":{"message":"Incorrect API key provided: )" +
                  request.header("Authorization") + R"(","request":)" + request.body + "}}"};
}

TEST(ServerSecrets, TheCloudKeyIsInNoFileTheServerWrites) {
  const std::string secret = "sk-kestrune-e2e-7Qm2Xv9Lr4Tz";
  enum class Store { Protected, Plain, Environment };
  for (const Store store : {Store::Protected, Store::Plain, Store::Environment}) {
    SCOPED_TRACE(static_cast<int>(store));
    std::atomic<int> requests{0};
    test_support::LoopbackServer service([&](const test_support::RecordedRequest& request) {
      return echo_the_key(request, requests);
    });
    ServerFixture fixture;
    fs::create_directories(fixture.user_folder());
    const fs::path config = fixture.user_folder() / "config.toml";
    std::map<std::string, std::string> environment{{"KESTRUNE_LOG", "debug"},
                                                   {"http_proxy", ""},
                                                   {"HTTP_PROXY", ""},
                                                   {"all_proxy", ""},
                                                   {"ALL_PROXY", ""}};
    std::string api_key_line;
    if (store == Store::Protected) {
      // As the settings program stores it, under the fixture's user folder.
      testing::ScopedEnv app_data("APPDATA", fixture.app_data().string());
      auto protected_key = platform::protect_api_key(secret);
      ASSERT_TRUE(protected_key) << platform::to_string(protected_key.error());
      api_key_line = "api_key = \"" + *protected_key + "\"\n";
    } else if (store == Store::Plain) {
      api_key_line = "api_key = \"" + secret + "\"\n";
    } else {
      environment["KESTRUNE_API_KEY"] = secret;
    }
    std::ofstream(config) << "[predict]\nenabled = true\nbase_url = \"" << service.url()
                          << "/v1\"\ntimeout_ms = 5000\ndebounce_ms = 0\n"
                          << api_key_line;
    auto process = ServerProcess::start(fixture, environment);
    ASSERT_TRUE(process);
    ASSERT_TRUE(process->wait_ready()) << fixture.log_text();

    auto stream = connect_to(fixture.socket_path());
    ASSERT_TRUE(stream);
    client::tell(*stream, client::open_session(8));
    client::ask(*stream, client::typed(8, 'n'));
    // The caret, so that the page is shown and its missing glosses are asked for.
    client::tell(*stream, server::ClientMessage{server::ClientMessage::PositionCandidates{
                              server::SessionId{8}, server::ScreenRect{100, 100, 102, 120}}});
    EXPECT_FALSE(client::type_and_commit(*stream, 8, "ihao").empty());
    for (const char letter : std::string_view("shijie")) {
      client::ask(*stream, client::typed(8, letter));
    }
    // The key went out, and came back in the refusals.
    EXPECT_TRUE(eventually(
        [&] {
          for (const auto& request : service.requests()) {
            if (request.header("Authorization") == "Bearer " + secret) {
              return true;
            }
          }
          return false;
        },
        std::chrono::seconds(10)));
    // Until the worker has logged an echo and a refusal: how many requests the typing above
    // sent depends on the timing, so one more letter goes for each request the service saw.
    int typed_at = -1;
    EXPECT_TRUE(eventually(
        [&] {
          const std::string log = fixture.log_text();
          if (log.find("密钥***") != std::string::npos &&
              log.find("HTTP 401: Incorrect API key provided: Bearer ***") != std::string::npos) {
            return true;
          }
          if (requests.load() != typed_at) {
            typed_at = requests.load();
            client::ask(*stream, client::typed(8, 'a'));
          }
          return false;
        },
        std::chrono::seconds(30)))
        << fixture.log_text();
    client::ask(*stream, server::ClientMessage{server::ClientMessage::Poll{server::SessionId{8}}});
    client::tell(*stream,
                 server::ClientMessage{server::ClientMessage::CloseSession{server::SessionId{8}}});
    // A changed [predict] applied again, then a file broken on the key's line.
    ASSERT_TRUE(platform::set_config_string(config, "predict", "model", "another-model"));
    EXPECT_TRUE(log_shows(fixture, "配置已热加载")) << fixture.log_text();
    if (store == Store::Protected) {
      EXPECT_THAT(file_text(config), ::testing::Not(::testing::HasSubstr(secret)));
    }
    {
      std::ofstream broken(config, std::ios::app);
      broken << "[predict.extra]\nkey = \"" << secret << "\" broken\n";
    }
    EXPECT_TRUE(log_shows(fixture, "配置热加载解析失败")) << fixture.log_text();
    process->send_signal(SIGTERM);
    EXPECT_EQ(process->wait_exit(), 0);

    EXPECT_THAT(fixture.log_text(), ::testing::HasSubstr("kestrune_learning"));
    // The echoes were taken and the refusals reported, the key masked in both.
    EXPECT_THAT(fixture.log_text(), ::testing::HasSubstr("密钥***"));
    EXPECT_THAT(fixture.log_text(),
                ::testing::HasSubstr("HTTP 401: Incorrect API key provided: Bearer ***"));
    EXPECT_THAT(fixture.output_text(), ::testing::Not(::testing::HasSubstr(secret)));
    // config.toml holds what was written there by hand.
    EXPECT_THAT(files_holding(fixture.app_data(), secret), ::testing::IsEmpty());
    EXPECT_THAT(files_holding(fixture.local_app_data(), secret), ::testing::IsEmpty());
  }
}

} // namespace secret_test
} // namespace kestrune::e2e
