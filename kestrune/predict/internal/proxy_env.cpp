/*
 * Reads the proxy variables into a ProxyEnvironment, picks the proxy for a URL from it, and splits
 * the chosen value into an address. The no_proxy list is consulted before any proxy is picked, so
 * a listed host goes direct whatever else is set. Picking returns the value unparsed; a malformed
 * one is reported only when it is split.
 */
#include "kestrune/predict/internal/proxy_env.h"

#include "kestrune/base/env.h"
#include "kestrune/base/text.h"

namespace kestrune::predict::internal {

namespace {

std::optional<std::string> first_set(std::string_view lower, std::string_view upper) {
  for (const std::string_view name : {lower, upper}) {
    // A value of white space alone counts as unset too, so the upper-case name still gets its
    // turn.
    if (auto value = base::get_env(name); value && !base::trim_white_space(*value).empty()) {
      return std::string(base::trim_white_space(*value));
    }
  }
  return std::nullopt;
}

// The host and optional port of one no_proxy entry, lower-cased, without brackets or a
// leading "*." / ".".
struct NoProxyEntry {
  std::string host;
  std::optional<std::uint32_t> port;
};

NoProxyEntry read_entry(std::string_view entry) {
  NoProxyEntry parsed;
  std::string_view host = entry;
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    // When the bracket is never closed, everything after "[" is taken as the host and no port is
    // read.
    const std::string_view rest = close == std::string_view::npos ? "" : host.substr(close + 1);
    host = host.substr(1, close == std::string_view::npos ? host.size() - 1 : close - 1);
    if (rest.starts_with(':')) {
      parsed.port = base::parse_u32(rest.substr(1));
    }
  } else if (host.find(':') == host.rfind(':') && host.find(':') != std::string_view::npos) {
    // One colon: a port. More than one: a bare IPv6 address.
    const std::size_t colon = host.find(':');
    parsed.port = base::parse_u32(host.substr(colon + 1));
    host = host.substr(0, colon);
  }
  // Dropping the prefix makes "*.example.com" equal to "example.com", so it covers that host
  // itself as well as those below it.
  if (host.starts_with("*.")) {
    host.remove_prefix(2);
  } else if (host.starts_with('.')) {
    host.remove_prefix(1);
  }
  parsed.host = base::ascii_lower(host);
  return parsed;
}

} // namespace

ProxyEnvironment ProxyEnvironment::from_process() {
  return ProxyEnvironment{
      .http = first_set("http_proxy", "HTTP_PROXY"),
      .https = first_set("https_proxy", "HTTPS_PROXY"),
      .all = first_set("all_proxy", "ALL_PROXY"),
      .none = first_set("no_proxy", "NO_PROXY"),
  };
}

bool bypasses_proxy(std::string_view no_proxy, const HttpUrl& url) {
  while (!no_proxy.empty()) {
    const std::size_t comma = no_proxy.find(',');
    const std::string_view entry = base::trim_white_space(no_proxy.substr(0, comma));
    // After the last entry the list becomes empty, which ends the loop.
    no_proxy = comma == std::string_view::npos ? "" : no_proxy.substr(comma + 1);
    if (entry.empty()) {
      continue;
    }
    if (entry == "*") {
      return true;
    }
    const NoProxyEntry parsed = read_entry(entry);
    // An entry such as "." or ":8080" has no host left. It is skipped because every string ends
    // with the empty one, which would let it match a host with a trailing dot.
    if (parsed.host.empty() || (parsed.port && *parsed.port != url.port)) {
      continue;
    }
    // A suffix counts only at a label boundary. For "api.example.com" (15 characters) against
    // "example.com" (11), index 3 is a dot and matches; "badexample.com" has "d" at index 2 and
    // doesn't. The size test keeps that index from wrapping below zero.
    if (url.host == parsed.host ||
        (url.host.size() > parsed.host.size() && url.host.ends_with(parsed.host) &&
         url.host[url.host.size() - parsed.host.size() - 1] == '.')) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> proxy_for(const ProxyEnvironment& proxies, const HttpUrl& url) {
  if (proxies.none && bypasses_proxy(*proxies.none, url)) {
    return std::nullopt;
  }
  const std::optional<std::string>& own = url.https ? proxies.https : proxies.http;
  // The scheme's own variable wins over the general one; with neither set the result is empty,
  // meaning a direct connection.
  return own ? own : proxies.all;
}

std::expected<ProxyAddress, std::string> parse_proxy(std::string_view value) {
  ProxyAddress address;
  std::string_view rest = base::trim_white_space(value);
  if (const std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    address.scheme = base::ascii_lower(rest.substr(0, scheme_end));
    rest.remove_prefix(scheme_end + 3);
  } else {
    address.scheme = "http";
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    address.has_user_info = true;
    rest.remove_prefix(at + 1);
  }
  // Any scheme is accepted here, and one that is neither socks-like nor https gets 80; the caller
  // decides which schemes it can use.
  address.port = address.scheme.starts_with("socks") ? 1080 : address.scheme == "https" ? 443 : 80;
  std::string_view port;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      return std::unexpected("the proxy address is malformed");
    }
    // The brackets stay on, unlike in HttpUrl, so a caller can append ":port" directly:
    // "[::1]:3128" gives host "[::1]" and port 3128.
    address.host = std::string(rest.substr(0, close + 1));
    if (rest.substr(close + 1).starts_with(':')) {
      port = rest.substr(close + 2);
    }
  } else if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
    address.host = std::string(rest.substr(0, colon));
    port = rest.substr(colon + 1);
  } else {
    address.host = std::string(rest);
  }
  if (address.host.empty()) {
    return std::unexpected("the proxy address has no host");
  }
  if (!port.empty()) {
    const auto number = base::parse_u32(port);
    if (!number || *number == 0 || *number > 65535) {
      return std::unexpected("the proxy port is not a number from 1 to 65535");
    }
    address.port = static_cast<std::uint16_t>(*number);
  }
  return address;
}

} // namespace kestrune::predict::internal
