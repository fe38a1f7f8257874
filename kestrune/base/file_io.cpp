/*
 * Implements the buffered file writer, the naming of temporary files and the replacement of a
 * target by rename. Bytes pass from write through the buffer to the native calls; commit_temp_file
 * then takes ownership of the writer and finishes the job. A handle of kNoHandle marks a closed or
 * moved-from writer, and failures travel back as error codes.
 */
#include "kestrune/base/file_io.h"

#include <algorithm>
#include <utility>

#include "kestrune/base/internal/native_file.h"
#include "kestrune/base/path.h"
#include "kestrune/base/text.h"

namespace kestrune::base {

using internal::kNoHandle;

// The source is left with kNoHandle, so its destructor does not close the handle a second time.
WritableFile::WritableFile(WritableFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)), buffer_(std::move(other.buffer_)) {}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  if (this != &other) {
    // The file held until now is closed first, or its handle would leak; its unflushed bytes are
    // dropped.
    if (handle_ != kNoHandle) {
      (void)internal::native_close(handle_);
    }
    handle_ = std::exchange(other.handle_, kNoHandle);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

WritableFile::~WritableFile() {
  if (handle_ != kNoHandle) {
    (void)internal::native_close(handle_);
  }
}

bool WritableFile::is_open() const { return handle_ != kNoHandle; }

std::expected<void, std::error_code> WritableFile::write_through(std::string_view bytes) {
  if (handle_ == kNoHandle) {
    return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  }
  return internal::native_write(handle_, bytes);
}

std::expected<void, std::error_code> WritableFile::write(std::string_view bytes) {
  // The buffer may fill up exactly: with 8000 bytes held, 192 more are appended, but 193 cause a
  // flush first. The second test sends a block of 8192 past the buffer even when that is empty.
  if (buffer_.size() + bytes.size() <= kWriteBufferSize && bytes.size() < kWriteBufferSize) {
    buffer_.append(bytes);
    return {};
  }
  // Earlier bytes must go out before a large block is written directly, or the file would hold
  // them in the wrong order.
  if (auto flushed = flush(); !flushed) {
    return flushed;
  }
  if (bytes.size() >= kWriteBufferSize) {
    return write_through(bytes);
  }
  buffer_.append(bytes);
  return {};
}

std::expected<void, std::error_code> WritableFile::flush() {
  if (buffer_.empty()) {
    // With nothing to write, the handle still decides the result, so flushing a closed file is an
    // error.
    return handle_ == kNoHandle
               ? std::expected<void, std::error_code>(
                     std::unexpected(std::make_error_code(std::errc::bad_file_descriptor)))
               : std::expected<void, std::error_code>();
  }
  auto written = write_through(buffer_);
  // Cleared after a failure too: some of the bytes may already be in the file, and a second flush
  // would write them again.
  buffer_.clear();
  return written;
}

std::expected<void, std::error_code> WritableFile::sync() {
  if (handle_ == kNoHandle) {
    return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  }
  // Bytes still in the buffer are not covered, so flush has to come first.
  return internal::native_sync(handle_);
}

std::expected<void, std::error_code> WritableFile::close() {
  if (handle_ == kNoHandle) {
    return {};
  }
  buffer_.clear();
  // The handle is given up before the result is known, so a failed close is not repeated by the
  // destructor. Closing again returns success.
  return internal::native_close(std::exchange(handle_, kNoHandle));
}

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
  const std::string name =
      "." + path_to_utf8(target.filename()) + ".tmp-" + std::to_string(current_process_id());
  // Staying in the target's folder keeps the later rename within one directory. The name depends
  // only on target and process, so two writers of one target in the same process must take turns.
  return target.parent_path() / path_from_utf8(name);
}

std::optional<std::string_view> temp_file_target(std::string_view file_name) {
  constexpr std::string_view kMark = ".tmp-";
  const std::size_t mark = file_name.rfind(kMark);
  // A mark below 2 leaves no target name between the leading dot and the mark, as in "..tmp-42".
  // Searching from the end allows a target whose own name contains the mark.
  if (!file_name.starts_with('.') || mark == std::string_view::npos || mark < 2) {
    return std::nullopt;
  }
  const std::string_view pid = file_name.substr(mark + kMark.size());
  if (pid.empty() ||
      !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // For ".user.tsv.tmp-42" the mark is at 9, so the 8 characters after the dot are returned.
  return file_name.substr(1, mark - 1);
}

std::expected<WritableFile, std::error_code> create_temp_file(const std::filesystem::path& path) {
  auto handle = internal::native_create(path);
  if (!handle) {
    return std::unexpected(handle.error());
  }
  return WritableFile(*handle);
}

std::expected<void, std::error_code> commit_temp_file(WritableFile file,
                                                      const std::filesystem::path& temp,
                                                      const std::filesystem::path& target) {
  // The file is closed before the rename: Windows cannot rename a file that is still open
  // without delete sharing, and a failed rename must never lose the old target.
  std::expected<void, std::error_code> result = file.flush();
  // Each step runs only if the one before succeeded, so the first error is the one returned. The
  // sync precedes the rename so that the target's name does not pass to content not yet forced to
  // disk.
  if (result) {
    result = file.sync();
  }
  if (result) {
    result = file.close();
  }
  if (result) {
    result = internal::native_replace(temp, target);
  }
  if (!result) {
    (void)file.close();
    // Cleanup errors go into a separate code, so the caller sees why the commit failed.
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
  }
  return result;
}

std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                           std::string_view bytes) {
  const auto temp = temp_path_for(target);
  auto file = create_temp_file(temp);
  if (!file) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return std::unexpected(file.error());
  }
  if (auto written = file->write(bytes); !written) {
    (void)file->close();
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return written;
  }
  return commit_temp_file(std::move(*file), temp, target);
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  return internal::native_read_all(path);
}

std::expected<std::optional<std::string>, std::error_code>
read_text_if_exists(const std::filesystem::path& path) {
  auto bytes = internal::native_read_all(path);
  if (!bytes) {
    // Absence is an empty optional, which callers can tell from an existing empty file, an empty
    // string.
    if (is_not_found(bytes.error())) {
      return std::optional<std::string>();
    }
    return std::unexpected(bytes.error());
  }
  if (is_valid_utf8(*bytes)) {
    return std::optional<std::string>(std::move(*bytes));
  }
  return std::optional<std::string>(decode_utf8_lossy(*bytes));
}

bool is_not_found(const std::error_code& error) {
  // The second code arises when a parent in the path is a file rather than a folder, so nothing
  // can exist below it.
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

std::uint32_t current_process_id() { return internal::native_process_id(); }

} // namespace kestrune::base
