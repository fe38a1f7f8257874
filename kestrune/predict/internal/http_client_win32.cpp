// The Windows transport: WinHTTP in its synchronous form. WinHTTP times each step on its own,
// so every blocking call gets what is left of the exchange's limit, and the limit is checked
// again after it returns.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <climits>

#include "kestrune/base/internal/wide.h"
#include "kestrune/base/internal/win32_system.h"
#include "kestrune/predict/internal/http_client.h"

namespace kestrune::predict::internal {

namespace {

using Clock = std::chrono::steady_clock;

class Handle {
public:
  explicit Handle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr) {
      WinHttpCloseHandle(handle_);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

private:
  HINTERNET handle_;
};

std::string system_message(DWORD code) {
  std::string text = "WinHTTP error " + std::to_string(code);
  const std::string message = base::internal::windows_error_message(code, L"winhttp.dll");
  if (!message.empty()) {
    text += ": " + message;
  }
  return text;
}

class WinHttpClient final : public HttpClient {
public:
  explicit WinHttpClient(ProxyEnvironment proxies) : proxies_(std::move(proxies)) {}

  std::expected<HttpResponse, HttpError>
  post(const HttpRequest& request, std::optional<std::chrono::milliseconds> time_limit) override {
    const Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> deadline;
    if (time_limit) {
      deadline = start + *time_limit;
    }

    std::wstring proxy_name;
    DWORD access = WINHTTP_ACCESS_TYPE_NO_PROXY;
    if (const std::optional<std::string> proxy = proxy_for(proxies_, request.url)) {
      auto address = parse_proxy(*proxy);
      if (!address) {
        return failed(address.error());
      }
      if (address->scheme != "http") {
        return failed("proxies of scheme " + address->scheme + " are not supported");
      }
      proxy_name = base::internal::widen(address->host + ":" + std::to_string(address->port));
      access = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    }

    Handle session(WinHttpOpen(L"kestrune", access,
                               proxy_name.empty() ? WINHTTP_NO_PROXY_NAME : proxy_name.c_str(),
                               WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
      return last_error();
    }
    Handle connection(WinHttpConnect(session.get(), base::internal::widen(request.url.host).c_str(),
                                     request.url.port, 0));
    if (!connection) {
      return last_error();
    }
    Handle exchange(WinHttpOpenRequest(connection.get(), L"POST",
                                       base::internal::widen(request.url.target).c_str(), nullptr,
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       request.url.https ? WINHTTP_FLAG_SECURE : 0));
    if (!exchange) {
      return last_error();
    }
    // Redirects are handed back as answers, never followed.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(exchange.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
    DWORD disabled = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(exchange.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof(disabled));

    std::wstring headers;
    for (const auto& [name, value] : request.headers) {
      headers += base::internal::widen(name + ": " + value + "\r\n");
    }

    if (!limit_next_step(exchange.get(), deadline)) {
      return timed_out();
    }
    const auto body_size = static_cast<DWORD>(request.body.size());
    if (!WinHttpSendRequest(exchange.get(), headers.c_str(), static_cast<DWORD>(-1),
                            const_cast<char*>(request.body.data()), body_size, body_size, 0)) {
      return last_error();
    }
    if (!limit_next_step(exchange.get(), deadline)) {
      return timed_out();
    }
    if (!WinHttpReceiveResponse(exchange.get(), nullptr)) {
      return last_error();
    }

    HttpResponse response;
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(exchange.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return last_error();
    }
    response.status = static_cast<long>(status);

    while (true) {
      if (!limit_next_step(exchange.get(), deadline)) {
        return timed_out();
      }
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(exchange.get(), &available)) {
        return last_error();
      }
      if (available == 0) {
        break;
      }
      const std::size_t offset = response.body.size();
      response.body.resize(offset + available);
      DWORD read = 0;
      if (!WinHttpReadData(exchange.get(), response.body.data() + offset, available, &read)) {
        return last_error();
      }
      response.body.resize(offset + read);
      if (read == 0) {
        break;
      }
    }
    if (deadline && Clock::now() >= *deadline) {
      return timed_out();
    }
    return response;
  }

private:
  static std::unexpected<HttpError> failed(std::string message) {
    return std::unexpected(HttpError{HttpError::Kind::Failed, std::move(message)});
  }
  static std::unexpected<HttpError> timed_out() {
    return std::unexpected(HttpError{HttpError::Kind::Timeout, {}});
  }
  static std::unexpected<HttpError> last_error() {
    const DWORD code = GetLastError();
    if (code == ERROR_WINHTTP_TIMEOUT) {
      return timed_out();
    }
    return failed(system_message(code));
  }

  // Gives the next blocking step what is left of the limit; false when nothing is left.
  static bool limit_next_step(HINTERNET handle, const std::optional<Clock::time_point>& deadline) {
    int left = -1; // no limit
    if (deadline) {
      const auto now = Clock::now();
      if (now >= *deadline) {
        return false;
      }
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
      left = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(ms, 1, INT_MAX));
    }
    WinHttpSetTimeouts(handle, left, left, left, left);
    // The wait for the answer's headers has a limit of its own (90 s by default).
    DWORD headers_limit = left < 0 ? INFINITE : static_cast<DWORD>(left);
    WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers_limit,
                     sizeof(headers_limit));
    return true;
  }

  ProxyEnvironment proxies_;
};

} // namespace

std::unique_ptr<HttpClient> new_system_http_client(ProxyEnvironment proxies) {
  return std::make_unique<WinHttpClient>(std::move(proxies));
}

} // namespace kestrune::predict::internal
