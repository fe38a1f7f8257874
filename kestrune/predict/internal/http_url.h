// The addresses the chat client talks to: an http or https URL split into the parts a
// transport needs, and the text form of a URL with any user information taken out, for logs.
// Only http and https are accepted; user information in a URL is never sent (the service is
// authenticated by the bearer key alone).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kestrune::predict::internal {

struct HttpUrl {
  bool https = false;
  std::string host;        // lower-cased; an IPv6 literal without its brackets
  std::uint16_t port = 80; // the scheme's port when the URL names none
  std::string target;      // path and query, at least "/"

  // scheme://host[:port]target, brackets around an IPv6 host, the port only when named.
  std::string text() const;
  // host or [host], with ":port" when it is not the scheme's default.
  std::string authority() const;

  friend bool operator==(const HttpUrl&, const HttpUrl&) = default;
};

// The URL's parts, or a short reason (which never quotes the URL, as it may hold credentials).
std::expected<HttpUrl, std::string> parse_http_url(std::string_view text);

// `text` with the user information of its authority ("user:secret@") removed; the rest is kept
// as written. Works on any text, URL or not.
std::string without_user_info(std::string_view text);

} // namespace kestrune::predict::internal
