// The Linux stand-in of the named pipe: a Unix-domain stream socket in a folder only the user
// can enter, a peer-credential check on every connection, and a lock file that keeps a second
// server out as the pipe's first instance does on Windows.
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>

#include "apps/server/ipc/internal/pipe_log.h"
#include "apps/server/ipc/internal/socket_path.h"
#include "apps/server/ipc/pipe_transport.h"
#include "kestrune/base/env.h"
#include "kestrune/base/log.h"
#include "kestrune/base/path.h"

namespace kestrune::server {
namespace {

IoError errno_error(int code) {
  IoErrorKind kind = IoErrorKind::Other;
  if (code == EINTR) {
    kind = IoErrorKind::Interrupted;
  } else if (code == EPIPE || code == ECONNRESET) {
    kind = IoErrorKind::BrokenPipe;
  }
  return IoError{kind,
                 std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"};
}

IoError errno_error(int code, const std::filesystem::path& path) {
  IoError error = errno_error(code);
  error.message = path.string() + ": " + error.message;
  return error;
}

class SocketConnection final : public ByteStream {
public:
  explicit SocketConnection(int fd) : fd_(fd) {}
  ~SocketConnection() override {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }
  SocketConnection(const SocketConnection&) = delete;
  SocketConnection& operator=(const SocketConnection&) = delete;

  std::expected<std::size_t, IoError> read(std::span<std::byte> buffer) override {
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0) {
      return std::unexpected(errno_error(errno));
    }
    return static_cast<std::size_t>(n);
  }

  std::expected<std::size_t, IoError> write(std::span<const std::byte> bytes) override {
    // MSG_NOSIGNAL: a client gone away is an error here, not a SIGPIPE for the process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      return std::unexpected(errno_error(errno));
    }
    return static_cast<std::size_t>(n);
  }

private:
  int fd_;
};

class SocketListener final : public PipeListener {
public:
  SocketListener(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~SocketListener() override {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    ::close(fd_);
  }
  SocketListener(const SocketListener&) = delete;
  SocketListener& operator=(const SocketListener&) = delete;

  std::expected<std::unique_ptr<ByteStream>, IoError> accept() override {
    while (!stopped_.load()) {
      const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        const int code = errno;
        // A client that left before it was accepted is an ordinary event.
        if (code == EINTR || code == ECONNABORTED || code == EPROTO) {
          continue;
        }
        if (stopped_.load()) {
          break;
        }
        return std::unexpected(errno_error(code));
      }
      ucred peer{};
      socklen_t size = sizeof peer;
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer ||
          peer.uid != ::geteuid()) {
        base::log_warn(internal::kPipeLogTarget, "拒绝其他用户的连接",
                       {{"uid", static_cast<std::int64_t>(peer.uid)}});
        ::close(fd);
        continue;
      }
      return std::make_unique<SocketConnection>(fd);
    }
    return std::unexpected(IoError{IoErrorKind::Other, "the pipe listener was shut down"});
  }

  void shut_down() override {
    stopped_.store(true);
    // Wakes a thread blocked in accept; the descriptor stays open until the listener goes.
    ::shutdown(fd_, SHUT_RDWR);
  }

  std::string stand_in_address() const override { return base::path_to_utf8(path_); }

private:
  int fd_;
  std::filesystem::path path_;
  std::atomic<bool> stopped_{false};
};

// Makes the folder if it is missing and accepts it only when it is a real folder of this user
// that nobody else may enter: the socket's safety rests on it.
std::expected<void, IoError> prepare_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(errno_error(errno, folder));
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    return std::unexpected(errno_error(errno, folder));
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return std::unexpected(IoError{
        IoErrorKind::Other,
        folder.string() +
            ": the socket folder must be a folder of this user closed to others (mode 0700)"});
  }
  return {};
}

// The lock is never released: it keeps a second server out for the life of this process,
// whatever becomes of the listener.
std::expected<void, IoError> take_lock(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return std::unexpected(errno_error(errno, path));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    ::close(fd);
    if (code == EWOULDBLOCK) {
      return std::unexpected(IoError{IoErrorKind::Other, std::string(kPipeTakenMessage)});
    }
    return std::unexpected(errno_error(code, path));
  }
  return {};
}

std::string_view pipe_base_name(std::string_view pipe_name) {
  const std::size_t slash = pipe_name.find_last_of("\\/");
  return slash == std::string_view::npos ? pipe_name : pipe_name.substr(slash + 1);
}

} // namespace

namespace internal {

std::filesystem::path pipe_socket_folder() {
  if (auto runtime = base::get_env("XDG_RUNTIME_DIR");
      runtime && !runtime->empty() && std::filesystem::path(*runtime).is_absolute()) {
    return std::filesystem::path(*runtime) / "kestrune";
  }
  return std::filesystem::path("/tmp") / ("kestrune-" + std::to_string(::geteuid()));
}

std::filesystem::path pipe_socket_path(std::string_view pipe_name) {
  return pipe_socket_folder() / (std::string(pipe_base_name(pipe_name)) + ".sock");
}

} // namespace internal

std::expected<std::unique_ptr<PipeListener>, IoError> open_pipe_listener(std::string_view name) {
  const std::filesystem::path folder = internal::pipe_socket_folder();
  if (auto ready = prepare_folder(folder); !ready) {
    return std::unexpected(std::move(ready.error()));
  }
  const std::string base_name(pipe_base_name(name));
  if (auto locked = take_lock(folder / (base_name + ".lock")); !locked) {
    return std::unexpected(std::move(locked.error()));
  }

  const std::filesystem::path path = folder / (base_name + ".sock");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) {
    return std::unexpected(
        IoError{IoErrorKind::Other, path.string() + ": the socket path is too long"});
  }
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return std::unexpected(errno_error(errno));
  }
  // Holding the lock, whatever socket file is left belongs to a server that has ended.
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const int code = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected(errno_error(code, path));
  }
  return std::make_unique<SocketListener>(fd, path);
}

} // namespace kestrune::server
