// The named pipe: byte-mode instances created one at a time, each handed to its client's
// thread once a client connects. Remote clients are refused and the security descriptor admits
// only this user, the system and app containers.
#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "apps/server/ipc/internal/pipe_log.h"
#include "apps/server/ipc/internal/pipe_security.h"
#include "apps/server/ipc/pipe_transport.h"
#include "kestrune/base/internal/wide.h"
#include "kestrune/base/internal/win32_system.h"
#include "kestrune/base/log.h"

namespace kestrune::server {
namespace {

constexpr DWORD kBufferSize = 65536;

// Windows may have no text for a code; the number is appended either way, so code 5 without a text
// reads "system error (os error 5)".
std::string system_message(DWORD code) {
  std::string message = base::internal::windows_error_message(code);
  if (message.empty()) {
    message = "system error";
  }
  return message + " (os error " + std::to_string(code) + ")";
}

// Three codes that report a lost or absent peer become BrokenPipe, a cancelled operation becomes
// Interrupted, the rest Other. The number itself survives only inside the message text.
IoError win32_error(DWORD code) {
  IoErrorKind kind = IoErrorKind::Other;
  if (code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED) {
    kind = IoErrorKind::BrokenPipe;
  } else if (code == ERROR_OPERATION_ABORTED) {
    kind = IoErrorKind::Interrupted;
  }
  return IoError{kind, system_message(code)};
}

// Owns a security descriptor from SDDL for the life of the listener.
class PipeSecurity {
public:
  // Failure is not fatal: descriptor_ stays null, attributes() then gives null, and the pipe is
  // created with default security.
  PipeSecurity() {
    auto sddl = internal::pipe_security_sddl();
    std::string error;
    if (!sddl) {
      error = sddl.error();
    } else if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                   base::internal::widen(*sddl).c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
      error = system_message(::GetLastError());
      descriptor_ = nullptr;
    }
    if (descriptor_ == nullptr) {
      base::log_warn(internal::kPipeLogTarget,
                     "构建管道安全描述符失败，退回默认 DACL（UWP 应用可能连不上）",
                     {{"error", error}});
      return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
  }
  ~PipeSecurity() {
    if (descriptor_ != nullptr) {
      ::LocalFree(descriptor_);
    }
  }
  PipeSecurity(const PipeSecurity&) = delete;
  PipeSecurity& operator=(const PipeSecurity&) = delete;

  // None: default security.
  SECURITY_ATTRIBUTES* attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// The open mode lacks FILE_FLAG_OVERLAPPED, so connecting, reading and writing on the handle block
// the calling thread. On INVALID_HANDLE_VALUE the caller must read GetLastError before making
// another Win32 call.
HANDLE create_instance(const std::wstring& name, bool first, SECURITY_ATTRIBUTES* security) {
  DWORD open_mode = PIPE_ACCESS_DUPLEX;
  // The flag makes creation fail when the name already has an instance. Later instances must go
  // without it, since the one just connected still exists.
  if (first) {
    open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
  }
  return ::CreateNamedPipeW(name.c_str(), open_mode,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                                PIPE_REJECT_REMOTE_CLIENTS,
                            PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0, security);
}

class PipeConnection final : public ByteStream {
public:
  explicit PipeConnection(HANDLE pipe) : pipe_(pipe) {}
  ~PipeConnection() override {
    ::DisconnectNamedPipe(pipe_);
    ::CloseHandle(pipe_);
  }
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  std::expected<std::size_t, IoError> read(std::span<std::byte> buffer) override {
    DWORD got = 0;
    // The size is clamped before the cast; a span of exactly 4 GiB cast straight to DWORD would
    // become 0.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), kBufferSize));
    // Blocks until data arrives and may return less than asked. A client that closed its end shows
    // up as a BrokenPipe error, not as a count of 0.
    if (!::ReadFile(pipe_, buffer.data(), want, &got, nullptr)) {
      return std::unexpected(win32_error(::GetLastError()));
    }
    return got;
  }

  std::expected<std::size_t, IoError> write(std::span<const std::byte> bytes) override {
    DWORD put = 0;
    // One call passes on at most 65536 bytes, so a caller with 100000 must call again for the
    // remainder, going by the returned count.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kBufferSize));
    if (!::WriteFile(pipe_, bytes.data(), want, &put, nullptr)) {
      return std::unexpected(win32_error(::GetLastError()));
    }
    return put;
  }

private:
  HANDLE pipe_;
};

// Holds one instance ready in instance_; accept gives it away once a client is on it and creates
// the next. instance_ and pending_error_ have no lock, so accept calls must not overlap. shut_down
// may run on another thread because it touches only the two atomics and name_, which stays
// unchanged after construction.
class NamedPipeListener final : public PipeListener {
public:
  NamedPipeListener(std::wstring name, HANDLE first, std::unique_ptr<PipeSecurity> security)
      : name_(std::move(name)), instance_(first), security_(std::move(security)) {}
  ~NamedPipeListener() override {
    if (instance_ != INVALID_HANDLE_VALUE) {
      ::CloseHandle(instance_);
    }
  }
  NamedPipeListener(const NamedPipeListener&) = delete;
  NamedPipeListener& operator=(const NamedPipeListener&) = delete;

  std::expected<std::unique_ptr<ByteStream>, IoError> accept() override {
    // A failure is final: instance_ is already invalid here, so later calls repeat the stored
    // error.
    if (pending_error_) {
      return std::unexpected(*pending_error_);
    }
    // Set before stopped_ is read, while shut_down sets stopped_ before it reads waiting_. With
    // sequentially consistent atomics the two cannot both miss each other: either accept sees the
    // stop or shut_down sees a thread to wake.
    waiting_.store(true);
    while (true) {
      if (stopped_.load()) {
        return fail(IoError{IoErrorKind::Other, "the pipe listener was shut down"});
      }
      bool connected = ::ConnectNamedPipe(instance_, nullptr) != FALSE;
      const DWORD code = connected ? ERROR_SUCCESS : ::GetLastError();
      // The wake-up connection from shut_down looks like a client, so the flag is checked again
      // before the result is used.
      if (stopped_.load()) {
        return fail(IoError{IoErrorKind::Other, "the pipe listener was shut down"});
      }
      if (code == ERROR_NO_DATA) {
        // The client connected and left before the wait: an ordinary event. Ready the instance
        // for the next client.
        ::DisconnectNamedPipe(instance_);
        continue;
      }
      // ERROR_PIPE_CONNECTED means the client arrived before this call began to wait; the instance
      // is connected and usable.
      if (!connected && code != ERROR_PIPE_CONNECTED) {
        return fail(win32_error(code));
      }
      break;
    }
    auto connection = std::make_unique<PipeConnection>(instance_);
    // The connection owns the old handle now, so instance_ must be replaced or both would close
    // it.
    instance_ = create_instance(name_, false, security_->attributes());
    if (instance_ == INVALID_HANDLE_VALUE) {
      // This client is served; the next accept reports the failure.
      pending_error_ = win32_error(::GetLastError());
      waiting_.store(false);
    }
    return connection;
  }

  // The tries are bounded: 200 waits of up to 10 ms come to about two seconds while the pipe stays
  // busy.
  void shut_down() override {
    stopped_.store(true);
    // Wake a thread blocked in ConnectNamedPipe by connecting to the instance it waits on.
    for (int attempt = 0; attempt < 200 && waiting_.load(); ++attempt) {
      HANDLE client = ::CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
      if (client != INVALID_HANDLE_VALUE) {
        ::CloseHandle(client);
        return;
      }
      ::WaitNamedPipeW(name_.c_str(), 10);
    }
  }

private:
  // Clearing waiting_ ends the retries in shut_down, and the stored copy of the error answers
  // later accept calls.
  std::unexpected<IoError> fail(IoError error) {
    ::CloseHandle(instance_);
    instance_ = INVALID_HANDLE_VALUE;
    waiting_.store(false);
    pending_error_ = error;
    return std::unexpected(std::move(error));
  }

  std::wstring name_;
  HANDLE instance_;
  std::unique_ptr<PipeSecurity> security_;
  std::optional<IoError> pending_error_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> waiting_{false};
};

} // namespace

namespace internal {

std::expected<std::string, std::string> pipe_security_sddl() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return std::unexpected(system_message(::GetLastError()));
  }
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  const bool read =
      size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  // Taken before CloseHandle, which may replace the last error.
  const DWORD read_error = ::GetLastError();
  ::CloseHandle(token);
  if (!read) {
    return std::unexpected(system_message(read_error));
  }
  wchar_t* sid = nullptr;
  // The SID lies inside buffer, which must therefore outlive this conversion.
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    return std::unexpected(system_message(::GetLastError()));
  }
  const std::string user = base::internal::narrow(sid);
  ::LocalFree(sid);
  // The system and the user get full access, app containers read and write, S-1-15-2-2 being the
  // restricted ones. The low mandatory label lets low-integrity processes open the pipe for
  // writing.
  return "D:(A;;GA;;;SY)(A;;GA;;;" + user + ")(A;;GRGW;;;AC)(A;;GRGW;;;S-1-15-2-2)" +
         "S:(ML;;NW;;;LW)";
}

} // namespace internal

std::expected<std::unique_ptr<PipeListener>, IoError> open_pipe_listener(std::string_view name) {
  std::wstring wide = base::internal::widen(name);
  auto security = std::make_unique<PipeSecurity>();
  HANDLE first = create_instance(wide, true, security->attributes());
  if (first == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // Together with the first-instance flag, access denied is how Windows reports that the name
    // already has an instance.
    if (code == ERROR_ACCESS_DENIED) {
      return std::unexpected(IoError{IoErrorKind::Other, std::string(kPipeTakenMessage)});
    }
    return std::unexpected(win32_error(code));
  }
  return std::make_unique<NamedPipeListener>(std::move(wide), first, std::move(security));
}

} // namespace kestrune::server
