// The Linux stand-in for the user-scope data protection: a libsodium secretbox (XSalsa20 and
// Poly1305) under a random key kept in the user folder, readable by its owner only. The sealed
// form is the nonce followed by the box.
#include "kestrune/platform/internal/data_protection.h"

#include "kestrune/platform/internal/path_text.h"
#include "kestrune/platform/user_folder.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace kestrune::platform::internal {
namespace {

constexpr const char* kKeyFileName = "protection.key";

using Kind = KeyProtectionError::Kind;

// The secret key, wiped when it goes.
struct SecretKey {
  std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};

  SecretKey() = default;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  // Moving copies the bytes and zeroes the source at once, so the key does not linger in an object
  // that no longer needs it.
  SecretKey(SecretKey&& other) noexcept : bytes(other.bytes) {
    sodium_memzero(other.bytes.data(), other.bytes.size());
  }
  SecretKey& operator=(SecretKey&& other) noexcept {
    bytes = other.bytes;
    sodium_memzero(other.bytes.data(), other.bytes.size());
    return *this;
  }
  ~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

// Closes the descriptor on every way out of a scope, early error returns included. Copying is
// deleted because two owners would close one number twice, and the second close could hit a file
// opened in between.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }

private:
  int fd_;
};

// The error number is passed in rather than read here, so a caller can save errno before its
// cleanup calls overwrite it.
KeyProtectionError key_file_error(const std::filesystem::path& path, int error) {
  return KeyProtectionError{Kind::KeyFile,
                            path_text(path) + ": " + std::generic_category().message(error)};
}

// The static runs sodium_init once, even with several threads arriving together, and keeps the
// outcome for later calls. A result of 1 means the library was already initialised, so only
// negative values count as failure.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::expected<std::filesystem::path, KeyProtectionError> key_file_path() {
  auto folder = user_folder();
  if (!folder) {
    return std::unexpected(KeyProtectionError{Kind::NoUserFolder, {}});
  }
  return *folder / kKeyFileName;
}

// write() may take fewer bytes than asked: if 20 of 32 go through, the next round writes the other
// 12. On false, errno still holds the cause, which create_key reports.
bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The key of an existing file; ENOENT comes back as `missing`.
std::expected<SecretKey, KeyProtectionError> read_key(const std::filesystem::path& path,
                                                      bool& missing) {
  missing = false;
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    // Keeps an absent file apart from one that cannot be opened, because protect_bytes makes a new
    // key only for the first.
    missing = errno == ENOENT;
    return std::unexpected(key_file_error(path, errno));
  }
  FileDescriptor fd(raw);
  SecretKey key;
  std::size_t got = 0;
  while (got < key.bytes.size()) {
    const ssize_t n = ::read(fd.get(), key.bytes.data() + got, key.bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(key_file_error(path, errno));
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  // Reading one byte more shows whether the file is longer than a key. With a 32-byte key, a
  // 33-byte file gives `more` 1 and a 31-byte file stops with `got` 31; both are refused rather
  // than cut or padded.
  unsigned char extra;
  ssize_t more;
  do {
    more = ::read(fd.get(), &extra, 1);
  } while (more < 0 && errno == EINTR);
  if (got != key.bytes.size() || more != 0) {
    return std::unexpected(KeyProtectionError{Kind::KeyFile, path_text(path) + ": wrong size"});
  }
  return key;
}

// Writes a new key beside the target and links it into place, so a key file is never seen
// half-written and an existing one (which older protected values need) is never replaced.
std::expected<SecretKey, KeyProtectionError> create_key(const std::filesystem::path& path) {
  // A failure here needs no report of its own: without the folder, the open() below fails and
  // gives the error.
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);

  SecretKey key;
  crypto_secretbox_keygen(key.bytes.data());
  // A name of its own per attempt, so that two writers never share the temporary file.
  auto temp = path;
  temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(randombytes_random());
  int raw;
  do {
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    return std::unexpected(key_file_error(path, errno));
  }
  {
    // The block closes the descriptor before the link. fsync comes first too, so the key's bytes
    // are flushed before the final name can point at them.
    FileDescriptor fd(raw);
    // The mode of open() is narrowed by the umask only; make it exactly owner read/write.
    if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0 ||
        !write_all(fd.get(), key.bytes.data(), key.bytes.size()) || ::fsync(fd.get()) != 0) {
      // Saved before unlink(), which may change errno.
      const int error = errno;
      ::unlink(temp.c_str());
      return std::unexpected(key_file_error(path, error));
    }
  }
  // link() fails with EEXIST where rename() would replace the target. Once it succeeds, removing
  // the temporary name leaves the data reachable under `path`.
  const int linked = ::link(temp.c_str(), path.c_str());
  const int link_error = errno;
  ::unlink(temp.c_str());
  if (linked != 0) {
    if (link_error == EEXIST) {
      // Another process made the key first: use that one.
      bool missing = false;
      return read_key(path, missing);
    }
    return std::unexpected(key_file_error(path, link_error));
  }
  return key;
}

} // namespace

// Zeroing must come before clear(), which resets the length but does not erase the characters in
// the buffer.
void wipe(std::string& bytes) {
  if (!bytes.empty()) {
    sodium_memzero(bytes.data(), bytes.size());
  }
  bytes.clear();
}

std::expected<std::string, KeyProtectionError> protect_bytes(std::string_view plain) {
  if (!sodium_ready()) {
    return std::unexpected(KeyProtectionError{Kind::Protect, "libsodium cannot start"});
  }
  auto path = key_file_path();
  if (!path) {
    return std::unexpected(std::move(path.error()));
  }
  bool missing = false;
  auto key = read_key(*path, missing);
  // Only an absent key file leads to a new key. One that is unreadable or has the wrong size is
  // returned as an error, since sealing under another key would split the stored values between
  // two keys.
  if (!key && missing) {
    key = create_key(*path);
  }
  if (!key) {
    return std::unexpected(std::move(key.error()));
  }
  // The sizes are 24 bytes of nonce, 16 of authentication tag and the text itself, so a 10-byte
  // secret gives 50 bytes.
  std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  // The nonce must be fresh for every call, because reusing one under the same key breaks the
  // cipher's secrecy. It is not secret and travels in front of the box for unprotect_bytes to
  // read.
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out,
                        key->bytes.data());
  return sealed;
}

std::expected<std::string, KeyProtectionError> unprotect_bytes(std::string_view sealed) {
  if (!sodium_ready()) {
    return std::unexpected(KeyProtectionError{Kind::Unprotect, "libsodium cannot start"});
  }
  // Even an empty secret seals to 40 bytes, so anything shorter cannot be a sealed value. The
  // check also keeps the two size subtractions below from wrapping around.
  if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::unexpected(KeyProtectionError{Kind::Malformed, {}});
  }
  auto path = key_file_path();
  if (!path) {
    return std::unexpected(std::move(path.error()));
  }
  bool missing = false;
  // `missing` is not acted on here: a newly made key could not open a value sealed under the old
  // one, so an absent file is simply an error.
  auto key = read_key(*path, missing);
  if (!key) {
    return std::unexpected(std::move(key.error()));
  }
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  const std::size_t box_size = sealed.size() - crypto_secretbox_NONCEBYTES;
  // Undoes the sizes of protect_bytes: 50 sealed bytes leave a box of 26 and a text of 10.
  std::string plain(box_size - crypto_secretbox_MACBYTES, '\0');
  // The tag is checked as part of opening, so altered bytes and a different key both end in this
  // same error, and no text is returned.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 in + crypto_secretbox_NONCEBYTES, box_size, in,
                                 key->bytes.data()) != 0) {
    return std::unexpected(KeyProtectionError{
        Kind::Unprotect, "it was protected by another user or on another machine"});
  }
  return plain;
}

} // namespace kestrune::platform::internal
