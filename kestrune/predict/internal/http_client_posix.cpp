// The Linux transport: libcurl's easy interface, one handle per transport so that its
// connections are reused between requests.
#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "kestrune/predict/internal/http_client.h"

namespace kestrune::predict::internal {

namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
  std::string bytes;
  bool too_large = false;
};

// Taking fewer bytes than given makes curl end the transfer with CURLE_WRITE_ERROR.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  Body& body = *static_cast<Body*>(out);
  const std::size_t length = size * count;
  if (length > kMaxReplyBytes - body.bytes.size()) {
    body.too_large = true;
    return 0;
  }
  body.bytes.append(data, length);
  return length;
}

class CurlClient final : public HttpClient {
public:
  explicit CurlClient(ProxyEnvironment proxies) : proxies_(std::move(proxies)) {
    init_curl_once();
    handle_ = curl_easy_init();
  }
  ~CurlClient() override {
    if (handle_ != nullptr) {
      curl_easy_cleanup(handle_);
    }
  }
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  std::expected<HttpResponse, HttpError>
  post(const HttpRequest& request, std::optional<std::chrono::milliseconds> time_limit) override {
    if (handle_ == nullptr) {
      return std::unexpected(HttpError{HttpError::Kind::Failed, "cannot start an HTTP client"});
    }
    curl_easy_reset(handle_); // keeps the open connections
    const std::string url = request.url.text();
    const std::optional<std::string> proxy = proxy_for(proxies_, request.url);
    const long limit_ms = time_limit ? static_cast<long>(std::min<std::chrono::milliseconds::rep>(
                                           time_limit->count(), LONG_MAX))
                                     : 0;

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
      headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    // No "Expect: 100-continue" round trip for a long body.
    headers = curl_slist_append(headers, "Expect:");

    Body body;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* h = handle_;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    // The proxy is ours to choose: an empty text stops curl reading the environment itself.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limit_ms);
    // curl's own connect limit (300 s) would otherwise cut a longer or unlimited exchange.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limit_ms > 0 ? limit_ms : LONG_MAX);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode code = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(headers);

    if (body.too_large) {
      return std::unexpected(HttpError{HttpError::Kind::Failed, std::string(kReplyTooLarge)});
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
      return std::unexpected(HttpError{HttpError::Kind::Timeout, {}});
    }
    if (code != CURLE_OK) {
      std::string message = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
      return std::unexpected(HttpError{HttpError::Kind::Failed, std::move(message)});
    }
    HttpResponse response{.status = 0, .body = std::move(body.bytes)};
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
  }

private:
  ProxyEnvironment proxies_;
  CURL* handle_ = nullptr;
};

} // namespace

std::unique_ptr<HttpClient> new_system_http_client(ProxyEnvironment proxies) {
  return std::make_unique<CurlClient>(std::move(proxies));
}

} // namespace kestrune::predict::internal
