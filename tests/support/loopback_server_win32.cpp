// The loopback service under wine: one listening socket, each connection served on a thread of
// its own (a client may ask again while an earlier answer is still delayed), answered and closed
// (Connection: close), which is all a chat client's test needs.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "kestrune/base/text.h"
#include "tests/support/loopback_server.h"

namespace kestrune::test_support {

namespace {

void start_winsock_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

std::string reason_phrase(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 302:
    return "Found";
  case 307:
    return "Temporary Redirect";
  case 401:
    return "Unauthorized";
  case 403:
    return "Forbidden";
  case 500:
    return "Internal Server Error";
  default:
    return "Status";
  }
}

// The request of one connection, or false when the peer sent no complete request.
bool read_request(SOCKET peer, RecordedRequest& request) {
  std::string data;
  char buffer[4096];
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const int n = recv(peer, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      return false;
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
  std::string_view head(data.data(), head_end);
  const std::size_t line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const std::size_t space = line.find(' ');
  const std::size_t second = line.find(' ', space + 1);
  if (space == std::string_view::npos || second == std::string_view::npos) {
    return false;
  }
  request.method = std::string(line.substr(0, space));
  request.target = std::string(line.substr(space + 1, second - space - 1));
  std::size_t length = 0;
  for (std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
       !rest.empty();) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view header = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    const std::size_t colon = header.find(':');
    if (colon == std::string_view::npos) {
      continue;
    }
    std::string name(header.substr(0, colon));
    std::string value(base::trim_white_space(header.substr(colon + 1)));
    if (base::ascii_lower(name) == "content-length") {
      length = base::parse_u32(value).value_or(0);
    }
    request.headers.emplace_back(std::move(name), std::move(value));
  }
  request.body = data.substr(head_end + 4);
  // A tunnel request carries no body, whatever length a client copies into it.
  if (request.method == "CONNECT") {
    length = 0;
  }
  while (request.body.size() < length) {
    const int n = recv(peer, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      return false;
    }
    request.body.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

void send_all(SOCKET peer, std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = send(peer, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n <= 0) {
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

} // namespace

struct LoopbackServer::Impl {
  // A byte, then a pause, until all is sent, the peer has gone or the server stops.
  void drip(SOCKET peer, std::string_view bytes, std::chrono::milliseconds pause) {
    for (const char byte : bytes) {
      if (send(peer, &byte, 1, 0) != 1) {
        return;
      }
      std::unique_lock lock(mutex);
      if (stopping_changed.wait_for(lock, pause, [&] { return stopping; })) {
        return;
      }
    }
  }

  Handler handler;
  SOCKET listener = INVALID_SOCKET;
  std::uint16_t port = 0;
  std::thread thread;
  std::atomic<bool> running{true};
  mutable std::mutex mutex;
  std::condition_variable stopping_changed;
  bool stopping = false;
  std::vector<RecordedRequest> requests;

  // The connections' threads and sockets, closed and joined when the server stops.
  std::vector<std::pair<std::thread, SOCKET>> connections;

  void serve() {
    while (running) {
      SOCKET peer = accept(listener, nullptr, nullptr);
      if (peer == INVALID_SOCKET) {
        return;
      }
      std::lock_guard lock(mutex);
      if (stopping) {
        closesocket(peer);
        return;
      }
      connections.emplace_back(std::thread([this, peer] { answer(peer); }), peer);
    }
  }

  void answer(SOCKET peer) {
    DWORD limit = 10000;
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof(limit));
    RecordedRequest request;
    if (read_request(peer, request)) {
      {
        std::lock_guard lock(mutex);
        requests.push_back(request);
      }
      const CannedReply reply = handler(request);
      if (reply.delay.count() > 0) {
        std::unique_lock lock(mutex);
        stopping_changed.wait_for(lock, reply.delay, [&] { return stopping; });
      }
      std::string response =
          "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_phrase(reply.status) + "\r\n";
      response += "Content-Type: application/json\r\n";
      response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      response += "Connection: close\r\n";
      for (const auto& [name, value] : reply.headers) {
        response += name + ": " + value + "\r\n";
      }
      response += "\r\n";
      if (reply.drip.count() == 0) {
        send_all(peer, response + reply.body);
      } else {
        // The head comes with the body's first byte, as a service's first write would send them.
        const std::string_view body = reply.body;
        send_all(peer, response + std::string(body.substr(0, 1)));
        drip(peer, body.substr(std::min<std::size_t>(body.size(), 1)), reply.drip);
      }
    }
    shutdown(peer, SD_BOTH);
  }
};

LoopbackServer::LoopbackServer(Handler handler) : impl_(std::make_unique<Impl>()) {
  start_winsock_once();
  impl_->handler = std::move(handler);
  impl_->listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  bind(impl_->listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  listen(impl_->listener, 16);
  int size = sizeof(address);
  getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &size);
  impl_->port = ntohs(address.sin_port);
  Impl* impl = impl_.get();
  impl_->thread = std::thread([impl] { impl->serve(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopping_changed.notify_all();
  impl_->running = false;
  closesocket(impl_->listener);
  impl_->thread.join();
  // No new connection comes now; a shut socket ends a read still waiting for its request.
  for (auto& [thread, peer] : impl_->connections) {
    shutdown(peer, SD_BOTH);
    thread.join();
    closesocket(peer);
  }
}

std::uint16_t LoopbackServer::port() const {
  return impl_->port;
}

std::string LoopbackServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port());
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

} // namespace kestrune::test_support
