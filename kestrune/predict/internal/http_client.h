// The HTTP seam of the chat client: one POST with a whole-exchange time limit. The system
// transport is libcurl on Linux (http_client_posix.cpp) and WinHTTP on Windows
// (http_client_win32.cpp); tests put a fake in its place.
//
// Every transport: TLS with the peer's certificate and host name verified; http and https
// only; redirects never followed (a 3xx is handed back as the answer, so the bearer key never
// travels to another host); the proxy chosen by proxy_for from the environment read when the
// transport was made; one limit for connecting, sending, waiting and reading together; a
// reply body of at most kMaxReplyBytes.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrune/predict/internal/http_url.h"
#include "kestrune/predict/internal/proxy_env.h"

namespace kestrune::predict::internal {

// Far above any real answer (a few hundred tokens): a longer body is refused while it is read,
// so that a service cannot make the worker hold or parse megabytes.
inline constexpr std::size_t kMaxReplyBytes = 256 * 1024;

// The Failed message of a body longer than kMaxReplyBytes.
inline constexpr std::string_view kReplyTooLarge = "the reply is larger than 256 KiB";

struct HttpRequest {
  HttpUrl url;
  std::vector<std::pair<std::string, std::string>> headers; // name, value; sent in this order
  std::string body;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

struct HttpError {
  enum class Kind : std::uint8_t {
    Timeout, // the time limit passed first
    Failed,  // connection, TLS, proxy or protocol failure
  };
  Kind kind = Kind::Failed;
  // Failed: what went wrong, without headers, body or credentials.
  std::string message;
};

class HttpClient {
public:
  virtual ~HttpClient() = default;
  // Sends `request` as a POST and reads the whole answer. `time_limit` bounds the exchange
  // from this call on; none means no limit.
  virtual std::expected<HttpResponse, HttpError>
  post(const HttpRequest& request, std::optional<std::chrono::milliseconds> time_limit) = 0;
};

// The platform's transport with the given proxy settings.
std::unique_ptr<HttpClient> new_system_http_client(ProxyEnvironment proxies);

} // namespace kestrune::predict::internal
