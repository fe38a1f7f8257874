// The Linux transport: libcurl's easy interface, one handle per transport so that its
// connections are reused between requests.
//
// libcurl is opened when the first transport is made, not linked: it and the libraries it
// brings (two TLS stacks, Kerberos, LDAP, SSH) take tens of milliseconds to load and set up
// before main, which every start of the server would pay for requests that most runs never send.
#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>

#include "kestrune/predict/internal/http_client.h"

namespace kestrune::predict::internal {

namespace {

constexpr const char* kCurlLibrary = "libcurl.so.4";

// The functions of libcurl that the transport calls.
struct CurlApi {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_reset) easy_reset = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

template <class F> bool bind(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(::dlsym(library, name));
  return function != nullptr;
}

// libcurl, opened and set up once for the process (never closed); or why it could not be.
std::expected<CurlApi, std::string> open_curl() {
  void* library = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    return std::unexpected(why != nullptr ? std::string(why) : std::string(kCurlLibrary));
  }
  CurlApi api;
  const bool bound = bind(library, "curl_global_init", api.global_init) &&
                     bind(library, "curl_easy_init", api.easy_init) &&
                     bind(library, "curl_easy_cleanup", api.easy_cleanup) &&
                     bind(library, "curl_easy_reset", api.easy_reset) &&
                     bind(library, "curl_easy_setopt", api.easy_setopt) &&
                     bind(library, "curl_easy_perform", api.easy_perform) &&
                     bind(library, "curl_easy_getinfo", api.easy_getinfo) &&
                     bind(library, "curl_easy_strerror", api.easy_strerror) &&
                     bind(library, "curl_slist_append", api.slist_append) &&
                     bind(library, "curl_slist_free_all", api.slist_free_all);
  if (!bound) {
    return std::unexpected(std::string(kCurlLibrary) + ": a libcurl function is missing");
  }
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return std::unexpected(std::string(kCurlLibrary) + ": cannot be initialised");
  }
  return api;
}

const std::expected<CurlApi, std::string>& curl_api() {
  static const std::expected<CurlApi, std::string> api = open_curl();
  return api;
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
    if (curl_api()) {
      handle_ = curl_api()->easy_init();
    }
  }
  ~CurlClient() override {
    if (handle_ != nullptr) {
      curl_api()->easy_cleanup(handle_);
    }
  }
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  std::expected<HttpResponse, HttpError>
  post(const HttpRequest& request, std::optional<std::chrono::milliseconds> time_limit) override {
    if (handle_ == nullptr) {
      std::string message = "cannot start an HTTP client";
      if (!curl_api()) {
        message += ": " + curl_api().error();
      }
      return std::unexpected(HttpError{HttpError::Kind::Failed, std::move(message)});
    }
    const CurlApi& curl = *curl_api();
    curl.easy_reset(handle_); // keeps the open connections
    const std::string url = request.url.text();
    const std::optional<std::string> proxy = proxy_for(proxies_, request.url);
    const long limit_ms = time_limit ? static_cast<long>(std::min<std::chrono::milliseconds::rep>(
                                           time_limit->count(), LONG_MAX))
                                     : 0;

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
      headers = curl.slist_append(headers, (name + ": " + value).c_str());
    }
    // No "Expect: 100-continue" round trip for a long body.
    headers = curl.slist_append(headers, "Expect:");

    Body body;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* h = handle_;
    curl.easy_setopt(h, CURLOPT_URL, url.c_str());
    curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl.easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    // The proxy is ours to choose: an empty text stops curl reading the environment itself.
    curl.easy_setopt(h, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    curl.easy_setopt(h, CURLOPT_NOPROXY, "");
    curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(h, CURLOPT_TIMEOUT_MS, limit_ms);
    // curl's own connect limit (300 s) would otherwise cut a longer or unlimited exchange.
    curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limit_ms > 0 ? limit_ms : LONG_MAX);
    curl.easy_setopt(h, CURLOPT_POST, 1L);
    curl.easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl.easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
    curl.easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl.easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode code = curl.easy_perform(h);
    curl.easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl.easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl.slist_free_all(headers);

    if (body.too_large) {
      return std::unexpected(HttpError{HttpError::Kind::Failed, std::string(kReplyTooLarge)});
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
      return std::unexpected(HttpError{HttpError::Kind::Timeout, {}});
    }
    if (code != CURLE_OK) {
      std::string message = error_text[0] != '\0' ? error_text : curl.easy_strerror(code);
      return std::unexpected(HttpError{HttpError::Kind::Failed, std::move(message)});
    }
    HttpResponse response{.status = 0, .body = std::move(body.bytes)};
    curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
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
