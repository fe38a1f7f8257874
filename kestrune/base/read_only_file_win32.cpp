/*
 * Reads an installed file by position through a Win32 handle. Opening records the size and
 * last-write time beside the handle; reads are bounded by that size and loop until the buffer is
 * full, and the closing check queries both values again. The object owns the handle and closes it
 * when destroyed.
 */
#include "kestrune/base/read_only_file.h"

#include <windows.h>

#include <algorithm>

namespace kestrune::base {

// Without write sharing no one can write to the file while it is open, so its state cannot
// move; its size and times are compared all the same, as on the other platforms.
struct ReadOnlyFile::State {
  FILETIME written;
};

namespace {

std::error_code last_error() {
  return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

HANDLE handle_of(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

} // namespace

ReadOnlyFile::ReadOnlyFile(std::intptr_t handle, std::uint64_t size,
                           std::unique_ptr<const State> state)
    : handle_(handle), size_(size), state_(std::move(state)) {}

ReadOnlyFile::~ReadOnlyFile() {
  ::CloseHandle(handle_of(handle_));
}

std::expected<std::shared_ptr<const ReadOnlyFile>, std::error_code>
ReadOnlyFile::open(const std::filesystem::path& path) {
  // Leaving out FILE_SHARE_WRITE makes the open fail while someone else holds the file open for
  // writing, and blocks such opens afterwards. FILE_SHARE_DELETE still lets others rename or
  // delete the file meanwhile.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::unexpected(last_error());
  }
  LARGE_INTEGER length{};
  auto state = std::make_unique<State>();
  if (!::GetFileSizeEx(file, &length) || !::GetFileTime(file, nullptr, nullptr, &state->written)) {
    // Taken before CloseHandle, which may replace the thread's last error.
    const auto error = last_error();
    ::CloseHandle(file);
    return std::unexpected(error);
  }
  return std::shared_ptr<const ReadOnlyFile>(
      new ReadOnlyFile(reinterpret_cast<std::intptr_t>(file),
                       static_cast<std::uint64_t>(length.QuadPart), std::move(state)));
}

std::expected<void, std::error_code> ReadOnlyFile::read_at(std::uint64_t offset,
                                                           std::span<std::uint8_t> out) const {
  if (auto inside = check_range(size_, offset, out.size()); !inside) {
    return inside;
  }
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = offset + done;
    // The position travels with each call, so no seek is needed. It is split into two halves:
    // 0x120000000 becomes Offset 0x20000000 and OffsetHigh 1.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    // ReadFile counts in a DWORD, so one call asks for at most 1 GiB; a 2.5 GiB buffer takes at
    // least three rounds.
    const auto want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(handle_of(handle_), out.data() + done, want, &got, &where)) {
      // With an explicit position, end of file is reported as a failed call. It leaves the loop
      // like a zero-byte read, and the length test below turns both into file_changed_error().
      if (::GetLastError() == ERROR_HANDLE_EOF) {
        break;
      }
      return std::unexpected(last_error());
    }
    if (got == 0) {
      break;
    }
    done += got;
  }
  if (done != out.size()) {
    return std::unexpected(file_changed_error());
  }
  return {};
}

std::expected<void, std::error_code> ReadOnlyFile::check_unchanged() const {
  LARGE_INTEGER length{};
  FILETIME written{};
  if (!::GetFileSizeEx(handle_of(handle_), &length) ||
      !::GetFileTime(handle_of(handle_), nullptr, nullptr, &written)) {
    return std::unexpected(last_error());
  }
  if (static_cast<std::uint64_t>(length.QuadPart) != size_ ||
      ::CompareFileTime(&written, &state_->written) != 0) {
    return std::unexpected(file_changed_error());
  }
  return {};
}

} // namespace kestrune::base
