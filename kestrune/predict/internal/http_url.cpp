/*
 * Splits a URL into the parts of an HttpUrl, puts such parts back into text, and strips user
 * information from arbitrary text. Parsing and stripping share one helper that finds the
 * authority, so both look for an "@" in the same span. Parsing refuses bad characters before it
 * cuts anything, and fills in the scheme's port before an explicit one may replace it.
 */
#include "kestrune/predict/internal/http_url.h"

#include <algorithm>

#include "kestrune/base/text.h"

namespace kestrune::predict::internal {

namespace {

bool is_unsafe(unsigned char c) {
  return c <= 0x20 || c == 0x7F;
}

std::uint16_t default_port(bool https) {
  return https ? 443 : 80;
}

// Where the authority of `text` starts (after "scheme://", or 0) and ends.
std::pair<std::size_t, std::size_t> authority_span(std::string_view text) {
  std::size_t start = 0;
  if (const std::size_t scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
    start = scheme_end + 3;
  }
  std::size_t end = text.find_first_of("/?#", start);
  if (end == std::string_view::npos) {
    end = text.size();
  }
  return {start, end};
}

} // namespace

std::string HttpUrl::authority() const {
  // Parsing stores an IPv6 host bare, so a colon in the host is the sign that brackets must go
  // back on.
  std::string text = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port != default_port(https)) {
    text += ":" + std::to_string(port);
  }
  return text;
}

std::string HttpUrl::text() const {
  return (https ? "https://" : "http://") + authority() + target;
}

std::expected<HttpUrl, std::string> parse_http_url(std::string_view text) {
  if (text.empty()) {
    return std::unexpected("the base URL is empty");
  }
  if (std::any_of(text.begin(), text.end(), [](char c) { return is_unsafe(c); })) {
    return std::unexpected("the URL holds spaces or control characters");
  }
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) {
    return std::unexpected("the URL has no http:// or https:// scheme");
  }
  HttpUrl url;
  const std::string scheme = base::ascii_lower(text.substr(0, scheme_end));
  if (scheme == "https") {
    url.https = true;
  } else if (scheme != "http") {
    return std::unexpected("only http and https URLs are supported");
  }
  url.port = default_port(url.https);

  const auto [start, end] = authority_span(text);
  std::string_view authority = text.substr(start, end - start);
  // The last "@" is the divider, so a password that itself holds an "@" is dropped whole.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      return std::unexpected("the URL's IPv6 address is not closed");
    }
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) {
        return std::unexpected("the URL's host is malformed");
      }
      port = rest.substr(1);
    }
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) {
    return std::unexpected("the URL has no host");
  }
  url.host = base::ascii_lower(host);
  // An empty port, as in "host:", keeps the scheme's default.
  if (!port.empty()) {
    const auto number = base::parse_u32(port);
    if (!number || *number == 0 || *number > 65535 || port.starts_with('+')) {
      return std::unexpected("the URL's port is not a number from 1 to 65535");
    }
    url.port = static_cast<std::uint16_t>(*number);
  }

  std::string_view target = text.substr(end);
  if (const std::size_t hash = target.find('#'); hash != std::string_view::npos) {
    target = target.substr(0, hash);
  }
  // A request target must start with a slash: an empty one becomes "/", and "?q=1" becomes
  // "/?q=1".
  url.target = target.starts_with('/') ? std::string(target) : "/" + std::string(target);
  return url;
}

std::string without_user_info(std::string_view text) {
  const auto [start, end] = authority_span(text);
  const std::string_view authority = text.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) {
    return std::string(text);
  }
  std::string clean(text.substr(0, start));
  clean += text.substr(start + at + 1);
  return clean;
}

} // namespace kestrune::predict::internal
