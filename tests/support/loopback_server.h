// A loopback HTTP service for the chat client's tests: it listens on 127.0.0.1 on a port of
// its own, records every request and answers with what the test's handler returns, after an
// optional delay, optionally a byte at a time (a drip); both end early when the server stops. The
// same server acts as the OpenAI-compatible service, as a proxy (it sees absolute-form targets and
// CONNECT requests) and as a redirecting host.
//
// Linux: cpp-httplib (loopback_server_posix.cpp); Windows: a small responder over Winsock
// (loopback_server_win32.cpp), as no mingw build of cpp-httplib exists.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::test_support {

struct RecordedRequest {
  std::string method;
  std::string target; // as sent: a path, an absolute URL (through a proxy), or host:port
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the header `name` (compared without regard to ASCII case), or empty.
  std::string header(std::string_view name) const;
};

struct CannedReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};
  // Above 0: the reply's head goes out at once, then its body one byte at a time with this pause
  // after each.
  std::chrono::milliseconds drip{0};
};

class LoopbackServer {
public:
  using Handler = std::function<CannedReply(const RecordedRequest&)>;

  // Starts at once; the port is bound before this returns.
  explicit LoopbackServer(Handler handler);
  ~LoopbackServer(); // cuts delays short, stops and joins
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>"
  std::string url() const;
  std::vector<RecordedRequest> requests() const;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// A chat-completion response whose one choice carries `content`.
std::string chat_reply(std::string_view content);

} // namespace kestrune::test_support
