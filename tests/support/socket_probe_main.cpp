// kestrune_socket_probe <socket>: one Poll to the server's socket, for tests that run it as
// another user. Exit codes: 0 answered, 2 could not connect, 3 closed without an answer,
// 4 no answer within 10 s.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    return 64;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{.tv_sec = 10, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return 2;
  }
  const std::string body = R"({"Poll":{"session":1}})";
  std::string frame(4, '\0');
  frame[0] = static_cast<char>(body.size());
  frame += body;
  (void)::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
  char prefix[4];
  const ssize_t n = ::recv(fd, prefix, sizeof prefix, MSG_WAITALL);
  if (n == 4) {
    return 0;
  }
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 4 : 3;
}
