// The Windows transport: WinHTTP in its asynchronous form, one session per transport, so that
// its connections are kept and reused from one request to the next. Each step of an exchange
// (sending, which resolves, connects to one address after another and shakes hands; the answer's
// head; each read) completes through the status callback, and the calling thread waits for it
// with what is left of the exchange's one deadline. When the deadline passes, closing the
// request handle cancels whatever WinHTTP is doing, and the session and connection handles
// are closed too: the socket under the cut-off request is in no state for another.
//
// The body is read as WinHttpQueryDataAvailable finds it, never more than is there: a read
// larger than what has arrived may wait for the rest (wine's does) beyond the deadline.
//
// Proxies: the variables of the environment when any of HTTP_PROXY, HTTPS_PROXY or ALL_PROXY is
// set; otherwise the proxy of the user's Windows settings (a fixed proxy with its bypass list, a
// configuration script or proxy discovery), hosts named in NO_PROXY going direct either way.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "kestrune/base/internal/wide.h"
#include "kestrune/base/internal/win32_system.h"
#include "kestrune/predict/internal/http_client.h"

namespace kestrune::predict::internal {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes asked for by each read.
constexpr DWORD kReadChunk = 16 * 1024;

class Handle {
public:
  explicit Handle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset(HINTERNET handle = nullptr) {
    if (handle_ != nullptr) {
      WinHttpCloseHandle(handle_);
    }
    handle_ = handle;
  }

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

// What one request shares with WinHTTP's callback: the step under way and the buffers WinHTTP
// may still write or read. It lives until the request handle has closed, which may be after
// the caller has given up on it.
struct Exchange {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false; // the step under way has completed
  DWORD error = 0;   // its failure
  DWORD bytes = 0;   // what a read gave

  std::wstring headers;
  std::string body;
  std::string received;
};

// The request handle's context: one reference to its exchange, dropped when the handle closes.
using ExchangeRef = std::shared_ptr<Exchange>;

void finish(Exchange& exchange, DWORD error, DWORD bytes) {
  {
    std::lock_guard lock(exchange.mutex);
    exchange.done = true;
    exchange.error = error;
    exchange.bytes = bytes;
  }
  exchange.changed.notify_all();
}

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (context == 0) {
    return; // the session's and the connections' own events
  }
  auto* ref = reinterpret_cast<ExchangeRef*>(context);
  switch (status) {
  case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
  case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
    finish(**ref, 0, 0);
    break;
  case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
    finish(**ref, 0, length);
    break;
  case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
    finish(**ref, 0, *static_cast<const DWORD*>(info));
    break;
  case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
    finish(**ref, static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError, 0);
    break;
  case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
    delete ref; // the last event of the handle
    break;
  default:
    break;
  }
}

std::unexpected<HttpError> failed(std::string message) {
  return std::unexpected(HttpError{HttpError::Kind::Failed, std::move(message)});
}

std::unexpected<HttpError> timed_out() {
  return std::unexpected(HttpError{HttpError::Kind::Timeout, {}});
}

std::unexpected<HttpError> error_of(DWORD code) {
  // A step's own limit (which is what is left of the deadline) may end it with WinHTTP's
  // time-out or, as wine's does, with the socket's (WSAETIMEDOUT).
  if (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) {
    return timed_out();
  }
  return failed(system_message(code));
}

// Starts one asynchronous step with `start` and waits until it completes or the deadline
// passes; the bytes a read gave or a query found. A deadline already past starts nothing.
template <class Start>
std::expected<DWORD, HttpError>
run_step(Exchange& exchange, const std::optional<Clock::time_point>& deadline, Start start) {
  if (deadline && Clock::now() >= *deadline) {
    return timed_out();
  }
  {
    std::lock_guard lock(exchange.mutex);
    exchange.done = false;
    exchange.error = 0;
    exchange.bytes = 0;
  }
  if (!start()) {
    return error_of(GetLastError()); // refused at once: no callback follows
  }
  std::unique_lock lock(exchange.mutex);
  const auto finished = [&] { return exchange.done; };
  if (deadline) {
    if (!exchange.changed.wait_until(lock, *deadline, finished)) {
      return timed_out();
    }
  } else {
    exchange.changed.wait(lock, finished);
  }
  if (exchange.error != 0) {
    // Whatever ended a step once the deadline had passed, the deadline ended the exchange.
    if (deadline && Clock::now() >= *deadline) {
      return timed_out();
    }
    return error_of(exchange.error);
  }
  return exchange.bytes;
}

// WinHTTP's own limits for one step, which would otherwise cut an exchange with a longer
// time-out (60 s to connect, 30 s to send or receive, 90 s for the answer's head): the whole
// time-out, or none.
void set_step_limits(HINTERNET request, const std::optional<std::chrono::milliseconds>& limit) {
  const int each =
      limit
          ? static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(limit->count(), 1, INT_MAX))
          : -1; // no limit
  WinHttpSetTimeouts(request, each, each, each, each);
  DWORD head = limit ? static_cast<DWORD>(each) : INFINITE;
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head, sizeof(head));
}

bool any_proxy_variable(const ProxyEnvironment& proxies) {
  return proxies.http || proxies.https || proxies.all;
}

class WinHttpClient final : public HttpClient {
public:
  explicit WinHttpClient(ProxyEnvironment proxies)
      : proxies_(std::move(proxies)), from_environment_(any_proxy_variable(proxies_)) {}

  std::expected<HttpResponse, HttpError>
  post(const HttpRequest& request, std::optional<std::chrono::milliseconds> time_limit) override {
    auto result = send_and_read(request, time_limit);
    if (!result && result.error().kind == HttpError::Kind::Timeout) {
      // The session keeps the sockets for reuse: a fresh one makes the next request connect
      // anew instead of taking the one whose answer was cut off.
      connection_.reset();
      session_.reset();
    }
    return result;
  }

private:
  std::expected<HttpResponse, HttpError>
  send_and_read(const HttpRequest& request, std::optional<std::chrono::milliseconds> time_limit) {
    std::optional<Clock::time_point> deadline;
    if (time_limit) {
      deadline = Clock::now() + *time_limit;
    }

    auto route = route_for(request.url);
    if (!route) {
      return std::unexpected(std::move(route.error()));
    }
    if (auto opened = open_session(*route); !opened) {
      return std::unexpected(std::move(opened.error()));
    }
    if (auto connected = connect_to(request.url); !connected) {
      return std::unexpected(std::move(connected.error()));
    }
    Handle handle(WinHttpOpenRequest(connection_.get(), L"POST",
                                     base::internal::widen(request.url.target).c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     request.url.https ? WINHTTP_FLAG_SECURE : 0));
    if (!handle) {
      return error_of(GetLastError());
    }
    const auto exchange = std::make_shared<Exchange>();
    auto* ref = new ExchangeRef(exchange);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(ref);
    if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context))) {
      const DWORD code = GetLastError();
      delete ref; // the handle closes without it
      return error_of(code);
    }

    // Redirects are handed back as answers, never followed.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(handle.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
    DWORD disabled = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof(disabled));
    set_step_limits(handle.get(), time_limit);

    for (const auto& [name, value] : request.headers) {
      exchange->headers += base::internal::widen(name + ": " + value + "\r\n");
    }
    exchange->body = request.body;
    const auto body_size = static_cast<DWORD>(exchange->body.size());
    auto sent = run_step(*exchange, deadline, [&] {
      return WinHttpSendRequest(handle.get(), exchange->headers.c_str(), static_cast<DWORD>(-1),
                                exchange->body.data(), body_size, body_size, context);
    });
    if (!sent) {
      return std::unexpected(std::move(sent.error()));
    }
    auto head = run_step(*exchange, deadline,
                         [&] { return WinHttpReceiveResponse(handle.get(), nullptr); });
    if (!head) {
      return std::unexpected(std::move(head.error()));
    }

    HttpResponse response;
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return error_of(GetLastError());
    }
    response.status = static_cast<long>(status);

    // The buffer belongs to the exchange: a read still under way when the deadline passes
    // writes into it until the handle has closed.
    std::string& received = exchange->received;
    while (true) {
      auto available = run_step(*exchange, deadline,
                                [&] { return WinHttpQueryDataAvailable(handle.get(), nullptr); });
      if (!available) {
        return std::unexpected(std::move(available.error()));
      }
      if (*available == 0) {
        break; // the end of the body
      }
      const DWORD wanted = std::min(*available, kReadChunk);
      const std::size_t offset = received.size();
      received.resize(offset + wanted);
      auto read = run_step(*exchange, deadline, [&] {
        return WinHttpReadData(handle.get(), received.data() + offset, wanted, nullptr);
      });
      if (!read) {
        return std::unexpected(std::move(read.error()));
      }
      received.resize(offset + *read);
      if (*read == 0) {
        break;
      }
      if (received.size() > kMaxReplyBytes) {
        return failed(std::string(kReplyTooLarge));
      }
    }
    response.body = std::move(received);
    return response;
  }

  // How a URL is reached: through the named proxy "host:port", directly (empty), or as
  // Windows decides (none).
  using Route = std::optional<std::string>;

  // From the environment: its proxy for the URL, else directly. From Windows: directly to a
  // host that NO_PROXY names, else Windows' choice.
  std::expected<Route, HttpError> route_for(const HttpUrl& url) const {
    if (!from_environment_) {
      if (proxies_.none && bypasses_proxy(*proxies_.none, url)) {
        return Route(std::string());
      }
      return Route();
    }
    const std::optional<std::string> proxy = proxy_for(proxies_, url);
    if (!proxy) {
      return Route(std::string());
    }
    auto address = parse_proxy(*proxy);
    if (!address) {
      return failed(address.error());
    }
    if (address->scheme != "http") {
      return failed("proxies of scheme " + address->scheme + " are not supported");
    }
    return Route(address->host + ":" + std::to_string(address->port));
  }

  // The session of `route`, opened once and kept: a worker asks one service, so its route and
  // its session stay the same from request to request.
  std::expected<void, HttpError> open_session(const Route& route) {
    if (session_ && session_route_ == route) {
      return {};
    }
    connection_.reset();
    session_.reset();
    if (!route) {
      open_with_user_proxy();
    } else if (route->empty()) {
      session_.reset(WinHttpOpen(L"kestrune", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    } else {
      session_.reset(WinHttpOpen(L"kestrune", WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                 base::internal::widen(*route).c_str(), WINHTTP_NO_PROXY_BYPASS,
                                 WINHTTP_FLAG_ASYNC));
    }
    if (!session_) {
      return error_of(GetLastError());
    }
    if (WinHttpSetStatusCallback(session_.get(), on_status,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                                     WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      const DWORD code = GetLastError();
      session_.reset();
      return error_of(code);
    }
    session_route_ = route;
    return {};
  }

  // The proxy of the user's Windows settings. A configuration script or proxy discovery is
  // WinHTTP's automatic proxy (which falls back on the fixed proxy as the settings say); a
  // fixed proxy alone, with its bypass list, is named as it stands; no proxy at all is a direct
  // connection. A Windows older than 8.1, which lacks the automatic proxy, gets the fixed proxy
  // or WinHTTP's own default.
  void open_with_user_proxy() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
    const bool read = WinHttpGetIEProxyConfigForCurrentUser(&settings) != FALSE;
    const bool automatic = !read || settings.fAutoDetect || settings.lpszAutoConfigUrl != nullptr;
    const auto open_named = [&] {
      session_.reset(WinHttpOpen(L"kestrune", WINHTTP_ACCESS_TYPE_NAMED_PROXY, settings.lpszProxy,
                                 settings.lpszProxyBypass != nullptr ? settings.lpszProxyBypass
                                                                     : WINHTTP_NO_PROXY_BYPASS,
                                 WINHTTP_FLAG_ASYNC));
    };
    if (automatic) {
      session_.reset(WinHttpOpen(L"kestrune", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                 WINHTTP_FLAG_ASYNC));
      if (!session_ && settings.lpszProxy != nullptr) {
        open_named();
      }
      if (!session_) {
        session_.reset(WinHttpOpen(L"kestrune", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                   WINHTTP_FLAG_ASYNC));
      }
    } else if (settings.lpszProxy != nullptr) {
      open_named();
    } else {
      session_.reset(WinHttpOpen(L"kestrune", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    }
    const DWORD error = GetLastError();
    for (LPWSTR text : {settings.lpszAutoConfigUrl, settings.lpszProxy, settings.lpszProxyBypass}) {
      if (text != nullptr) {
        GlobalFree(text);
      }
    }
    SetLastError(error);
  }

  // The connection handle of the URL's host and port, kept while they stay the same.
  std::expected<void, HttpError> connect_to(const HttpUrl& url) {
    if (connection_ && connected_host_ == url.host && connected_port_ == url.port) {
      return {};
    }
    connection_.reset(
        WinHttpConnect(session_.get(), base::internal::widen(url.host).c_str(), url.port, 0));
    if (!connection_) {
      return error_of(GetLastError());
    }
    connected_host_ = url.host;
    connected_port_ = url.port;
    return {};
  }

  ProxyEnvironment proxies_;
  bool from_environment_;
  Handle session_;
  Route session_route_;
  Handle connection_;
  std::string connected_host_;
  std::uint16_t connected_port_ = 0;
};

} // namespace

std::unique_ptr<HttpClient> new_system_http_client(ProxyEnvironment proxies) {
  return std::make_unique<WinHttpClient>(std::move(proxies));
}

} // namespace kestrune::predict::internal
