/*
 * Connects to a listening Unix-domain socket and wraps the descriptor in a ByteStream whose read
 * and write are one recv or send each. connect_to_socket closes the descriptor itself when
 * connecting fails; after that the stream owns it and closes it when destroyed. A failed socket or
 * connect call gives a null pointer, a failed transfer an IoError.
 */
#include "tests/support/socket_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kestrune::test_support {
namespace {

class SocketStream final : public server::ByteStream {
public:
  explicit SocketStream(int fd) : fd_(fd) {}
  ~SocketStream() override { ::close(fd_); }
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  std::expected<std::size_t, server::IoError> read(std::span<std::byte> buffer) override {
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0) {
      return std::unexpected(server::IoError{server::IoErrorKind::Other, std::strerror(errno)});
    }
    // Zero, for a non-empty buffer, means the peer closed its end; it is a result, not an error.
    return static_cast<std::size_t>(n);
  }
  std::expected<std::size_t, server::IoError> write(std::span<const std::byte> bytes) override {
    // Without MSG_NOSIGNAL, sending to a closed peer would raise SIGPIPE instead of returning an
    // error.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      return std::unexpected(
          server::IoError{server::IoErrorKind::BrokenPipe, std::strerror(errno)});
    }
    return static_cast<std::size_t>(n);
  }

private:
  int fd_;
};

} // namespace

std::unique_ptr<server::ByteStream>
connect_to_socket(const std::filesystem::path& socket,
                  std::optional<std::chrono::seconds> receive_limit) {
  const std::string path = socket.string();
  sockaddr_un address{};
  // The terminator needs a byte too: where sun_path has 108 bytes, as on Linux, a path of 107 fits
  // and one of 108 is refused.
  if (path.size() >= sizeof address.sun_path) {
    return nullptr;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return nullptr;
  }
  if (receive_limit) {
    timeval limit{.tv_sec = static_cast<time_t>(receive_limit->count()), .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<SocketStream>(fd);
}

} // namespace kestrune::test_support
