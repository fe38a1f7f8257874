// Through a proxy, an https request's key travels only inside the tunnel: the CONNECT request
// that the proxy reads in the clear carries no Authorization header. (Under wine, WinHTTP
// copies the request's headers into its CONNECT request, so this is checked here only.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune/predict/chat_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scoped_env.h"

namespace kestrune::predict::chat_client_proxy_test {
namespace {

using test_support::CannedReply;
using test_support::LoopbackServer;
using test_support::RecordedRequest;

TEST(ChatClientProxy, TheTunnelRequestCarriesNoKey) {
  testing::ScopedEnv lower("https_proxy", std::nullopt);
  testing::ScopedEnv no_proxy("NO_PROXY", std::nullopt);
  testing::ScopedEnv no_proxy_lower("no_proxy", std::nullopt);
  LoopbackServer proxy([](const RecordedRequest&) { return CannedReply{.status = 403}; });
  testing::ScopedEnv upper("HTTPS_PROXY", "http://localhost:" + std::to_string(proxy.port()));
  platform::PredictConfig config;
  config.base_url = "https://127.0.0.1:9";
  ChatClient client = new_chat_client(config, "sk-tunnel-secret");
  EXPECT_FALSE(client.chat_completion("s", "u", 32).has_value());
  const auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "CONNECT");
  EXPECT_EQ(seen[0].header("Authorization"), "");
  EXPECT_EQ(seen[0].body.find("sk-tunnel-secret"), std::string::npos);
}

} // namespace
} // namespace kestrune::predict::chat_client_proxy_test
