// The proxy settings of the environment, read by us so that both transports follow the same
// rules: http_proxy / HTTP_PROXY for http URLs, https_proxy / HTTPS_PROXY for https URLs,
// all_proxy / ALL_PROXY for both, and no_proxy / NO_PROXY naming the hosts reached directly.
// The lower-case name is looked at first; an empty value counts as unset.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kestrune/predict/internal/http_url.h"

namespace kestrune::predict::internal {

struct ProxyEnvironment {
  std::optional<std::string> http;  // http_proxy, else HTTP_PROXY
  std::optional<std::string> https; // https_proxy, else HTTPS_PROXY
  std::optional<std::string> all;   // all_proxy, else ALL_PROXY
  std::optional<std::string> none;  // no_proxy, else NO_PROXY

  // The eight variables of the process environment, read now.
  static ProxyEnvironment from_process();
};

// The proxy for `url` as the variable gives it, or none for a direct connection.
std::optional<std::string> proxy_for(const ProxyEnvironment& proxies, const HttpUrl& url);

// True when the no_proxy list names the URL's host: "*" names every host; an entry names its
// host and every host below it ("example.com" and ".example.com" both cover api.example.com),
// compared without regard to ASCII case, with an optional ":port" that must match too.
bool bypasses_proxy(std::string_view no_proxy, const HttpUrl& url);

// A proxy value split up: an optional scheme (http when absent), the host and the port
// (1080 for socks, else 80 for http and 443 for https when absent). User information is kept
// apart and never shown.
struct ProxyAddress {
  std::string scheme; // lower-case
  std::string host;
  std::uint16_t port = 80;
  bool has_user_info = false;
};

std::expected<ProxyAddress, std::string> parse_proxy(std::string_view value);

} // namespace kestrune::predict::internal
