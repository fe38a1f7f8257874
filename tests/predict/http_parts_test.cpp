// The pieces under the chat client's transport: URLs (http and https only, user information
// never sent nor logged), the proxy choice from the environment, deadlines that cannot
// overflow, and Api error texts that never carry the key, headers or a whole body.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "kestrune/base/text.h"
#include "kestrune/predict/internal/api_error.h"
#include "kestrune/predict/internal/deadline.h"
#include "kestrune/predict/internal/http_url.h"
#include "kestrune/predict/internal/proxy_env.h"
#include "tests/support/scoped_env.h"

namespace kestrune::predict::http_parts_test {
namespace {

using internal::HttpUrl;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(HttpUrls, SchemesHostsPortsAndTargets) {
  const struct {
    std::string text;
    HttpUrl url;
  } good[] = {
      {"https://api.example.com/chat/completions",
       {.https = true, .host = "api.example.com", .port = 443, .target = "/chat/completions"}},
      {"HTTP://User:Secret@LocalHost:8080",
       {.https = false, .host = "localhost", .port = 8080, .target = "/"}},
      {"http://[::1]:9/v1?x=1#frag",
       {.https = false, .host = "::1", .port = 9, .target = "/v1?x=1"}},
      {"https://host?q", {.https = true, .host = "host", .port = 443, .target = "/?q"}},
  };
  for (const auto& c : good) {
    const auto url = internal::parse_http_url(c.text);
    ASSERT_TRUE(url.has_value()) << c.text << ": " << url.error();
    EXPECT_EQ(*url, c.url) << c.text;
  }
  EXPECT_EQ(internal::parse_http_url("http://user:pw@[::1]:9/a")->text(), "http://[::1]:9/a");
  EXPECT_EQ(internal::parse_http_url("https://h:443/a")->text(), "https://h/a");

  const std::string bad[] = {"",
                             "/chat/completions",
                             "ftp://example.com/chat/completions",
                             "file:///etc/passwd",
                             "https:///chat/completions",
                             "https://user@/x",
                             "https://host:0/x",
                             "https://host:65536/x",
                             "https://host:http/x",
                             "https://ho st/x",
                             "https://host/\r\nX-Injected: 1",
                             "http://[::1/x"};
  for (const std::string& text : bad) {
    const auto url = internal::parse_http_url(text);
    EXPECT_FALSE(url.has_value()) << text;
    if (!url) {
      EXPECT_THAT(url.error(), Not(HasSubstr(text.empty() ? "\x01" : text)));
    }
  }
}

TEST(HttpUrls, UserInformationIsTakenOutForLogs) {
  const struct {
    std::string text;
    std::string clean;
  } cases[] = {
      {"https://api.example.com/v1", "https://api.example.com/v1"},
      {"https://me:sk-secret@api.example.com/v1", "https://api.example.com/v1"},
      {"https://a@b@api.example.com", "https://api.example.com"},
      {"me:secret@host/path@x", "host/path@x"},
      {"https://host/path?who=a@b", "https://host/path?who=a@b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(internal::without_user_info(c.text), c.clean) << c.text;
  }
}

TEST(Proxies, NoProxyEntries) {
  const HttpUrl url{.https = true, .host = "api.example.com", .port = 443, .target = "/"};
  const struct {
    std::string no_proxy;
    bool bypass;
  } cases[] = {
      {"*", true},
      {"example.com", true},
      {".example.com", true},
      {"*.example.com", true},
      {"API.Example.COM", true},
      {"other.org, example.com", true},
      {"example.com:443", true},
      {"example.com:8443", false},
      {"ample.com", false},
      {"api.example.com.evil", false},
      {"", false},
      {" , ", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(internal::bypasses_proxy(c.no_proxy, url), c.bypass) << c.no_proxy;
  }
  const HttpUrl v6{.https = false, .host = "::1", .port = 80, .target = "/"};
  EXPECT_TRUE(internal::bypasses_proxy("[::1]", v6));
  EXPECT_TRUE(internal::bypasses_proxy("::1", v6));
  EXPECT_TRUE(internal::bypasses_proxy("127.0.0.1,[::1]:80", v6));
}

TEST(Proxies, EachSchemeTakesItsOwnVariableThenTheCommonOne) {
  const HttpUrl http{.https = false, .host = "h", .port = 80, .target = "/"};
  const HttpUrl https{.https = true, .host = "h", .port = 443, .target = "/"};
  const internal::ProxyEnvironment both{.http = "p1:1", .https = "p2:2", .all = "p3:3"};
  EXPECT_EQ(internal::proxy_for(both, http), "p1:1");
  EXPECT_EQ(internal::proxy_for(both, https), "p2:2");
  const internal::ProxyEnvironment common{.all = "p3:3"};
  EXPECT_EQ(internal::proxy_for(common, http), "p3:3");
  EXPECT_EQ(internal::proxy_for(common, https), "p3:3");
  const internal::ProxyEnvironment only_https{.https = "p2:2"};
  EXPECT_EQ(internal::proxy_for(only_https, http), std::nullopt);
  const internal::ProxyEnvironment bypassed{.http = "p1:1", .all = "p3:3", .none = "h"};
  EXPECT_EQ(internal::proxy_for(bypassed, http), std::nullopt);
}

TEST(Proxies, TheEnvironmentInEitherCase) {
  const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                         "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  for (const char* name : names) {
    std::vector<std::unique_ptr<testing::ScopedEnv>> cleared;
    for (const char* other : names) {
      cleared.push_back(std::make_unique<testing::ScopedEnv>(other, std::nullopt));
    }
    testing::ScopedEnv set(name, " proxy.test:3128 ");
    const internal::ProxyEnvironment read = internal::ProxyEnvironment::from_process();
    const std::string lower = base::ascii_lower(name);
    const std::optional<std::string>& field = lower == "http_proxy"    ? read.http
                                              : lower == "https_proxy" ? read.https
                                              : lower == "all_proxy"   ? read.all
                                                                       : read.none;
    EXPECT_EQ(field, "proxy.test:3128") << name;
  }
  testing::ScopedEnv empty("http_proxy", "");
  testing::ScopedEnv upper("HTTP_PROXY", std::nullopt);
  EXPECT_EQ(internal::ProxyEnvironment::from_process().http, std::nullopt);
}

TEST(Proxies, ProxyAddresses) {
  const auto plain = internal::parse_proxy("proxy.test:3128");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->scheme, "http");
  EXPECT_EQ(plain->host, "proxy.test");
  EXPECT_EQ(plain->port, 3128);
  const auto full = internal::parse_proxy("HTTP://me:pw@10.0.0.1/");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->host, "10.0.0.1");
  EXPECT_EQ(full->port, 80);
  EXPECT_TRUE(full->has_user_info);
  EXPECT_EQ(internal::parse_proxy("socks5://h")->port, 1080);
  EXPECT_FALSE(internal::parse_proxy("http://:8080"));
  EXPECT_FALSE(internal::parse_proxy("h:99999"));
}

TEST(Deadlines, ATimeTooLargeForTheClockMeansNoDeadline) {
  using namespace std::chrono;
  const internal::MonotonicTime now = steady_clock::now();
  EXPECT_EQ(internal::deadline_after(now, 0), now);
  EXPECT_EQ(internal::deadline_after(now, 300), now + milliseconds(300));
  EXPECT_EQ(internal::deadline_after(now, std::numeric_limits<std::uint64_t>::max()), std::nullopt);
  EXPECT_EQ(internal::deadline_after(now, std::uint64_t{1} << 62), std::nullopt);
  EXPECT_EQ(internal::whole_milliseconds(nanoseconds(1'999'999)), 1u);
  EXPECT_EQ(internal::whole_milliseconds(nanoseconds(-5)), 0u);
}

TEST(ApiErrors, TheKeyNeverAppearsAndMessagesStayShort) {
  const std::string key = "sk-live-0123456789";
  const PredictError echoed = internal::http_status_error(
      401,
      R"({"error":{"message":"Incorrect API key provided: sk-live-0123456789.\nsk-live-0123456789","type":"auth"}})",
      "  " + key + " ");
  EXPECT_EQ(to_string(echoed),
            "API request failed: HTTP 401: Incorrect API key provided: ***. ***");

  const PredictError long_message = internal::http_status_error(
      500, R"({"error":")" + std::string(300, 'x') + key + R"("})", key);
  EXPECT_EQ(long_message.detail, "HTTP 500: " + std::string(200, 'x'));

  // A body that is not an error record is never quoted.
  const PredictError html =
      internal::http_status_error(502, "<html>Authorization: Bearer " + key + "</html>", key);
  EXPECT_EQ(to_string(html), "API request failed: HTTP 502");
  EXPECT_EQ(internal::http_status_error(307, "", key).detail,
            "HTTP 307: redirects are not followed");
  EXPECT_EQ(internal::http_status_error(429, R"({"message":"slow down"})", key).detail,
            "HTTP 429: slow down");

  EXPECT_EQ(internal::short_api_message("连接失败 " + key + "\r\n" + std::string(250, 'y'), key),
            "连接失败 ***  " + std::string(190, 'y'));
}

} // namespace
} // namespace kestrune::predict::http_parts_test
