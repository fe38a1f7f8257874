// The lock a running server holds on its user folder: two servers on one folder (started with
// other socket or pipe names over the same APPDATA) would each load the learning files and
// save them from a memory of their own, so whichever saved last would drop what the other had
// learned. The lock is a file in the folder, held exclusively while the server runs.
//
//   auto lock = lock_user_folder(*user_folder);
//   if (!lock && lock.error().kind == UserFolderLockError::Kind::Held) ... another server ...
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune::server {

// The file that holds the lock, in the user folder.
inline constexpr std::string_view kUserFolderLockFile = "kestrune-server.lock";

struct UserFolderLockError {
  enum class Kind : std::uint8_t {
    Held, // another process holds the lock
    Io,   // the folder or the file could not be made or opened
  };
  Kind kind = Kind::Io;
  std::string message; // the system's text, for Io
};

// Holds the lock until it is destroyed (or the process ends).
class UserFolderLock {
public:
  UserFolderLock(UserFolderLock&& other) noexcept;
  UserFolderLock& operator=(UserFolderLock&& other) noexcept;
  UserFolderLock(const UserFolderLock&) = delete;
  UserFolderLock& operator=(const UserFolderLock&) = delete;
  ~UserFolderLock();

private:
  friend std::expected<UserFolderLock, UserFolderLockError>
  lock_user_folder(const std::filesystem::path& folder);
  explicit UserFolderLock(std::intptr_t handle) : handle_(handle) {}
  void release(); // closes the file, which lets the lock go; by the OS seam

  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_; // the open lock file; kNoHandle once moved from
};

namespace internal {

// Opens (making it when missing) and locks the file at `path` without waiting; the handle of
// the open file. By the OS seam.
std::expected<std::intptr_t, UserFolderLockError> take_lock_file(const std::filesystem::path& path);

} // namespace internal

// Makes the folder when it is missing and takes the lock without waiting.
std::expected<UserFolderLock, UserFolderLockError>
lock_user_folder(const std::filesystem::path& folder);

} // namespace kestrune::server
