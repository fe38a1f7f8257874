// Whole-file reading and the atomic rewrite of user files.
//
// Every user file that the programs rewrite goes through write_file_atomically: the content is
// written to a temporary file beside the target (".<name>.tmp-<pid>"), flushed, forced to disk
// and closed, then renamed over the target, so a crash or a full disk never leaves a
// half-written file. Writers that stream their rows do the same steps themselves:
//
//   auto temp = temp_path_for(target);
//   auto file = create_temp_file(temp);            // WritableFile
//   ... file->write(row) ...
//   commit_temp_file(std::move(*file), temp, target);
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kestrune::base {

// A file open for writing, with a write buffer of kWriteBufferSize bytes; writes of that size
// or more bypass the buffer. Closing without commit_temp_file leaves whatever was flushed.
class WritableFile {
public:
  static constexpr std::size_t kWriteBufferSize = 8192;

  WritableFile(WritableFile&& other) noexcept;
  WritableFile& operator=(WritableFile&& other) noexcept;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;
  ~WritableFile(); // closes, dropping unflushed bytes

  std::expected<void, std::error_code> write(std::string_view bytes);
  // Hands the buffer to the operating system.
  std::expected<void, std::error_code> flush();
  // Forces what was flushed to the disk (fsync, FlushFileBuffers).
  std::expected<void, std::error_code> sync();
  std::expected<void, std::error_code> close();
  bool is_open() const;

private:
  friend std::expected<WritableFile, std::error_code>
  create_temp_file(const std::filesystem::path& path);
  explicit WritableFile(std::intptr_t handle) : handle_(handle) {}
  std::expected<void, std::error_code> write_through(std::string_view bytes);

  std::intptr_t handle_ = -1;
  std::string buffer_;
};

// ".<file name>.tmp-<process id>" in the target's own folder; a file name that is not valid
// Unicode has each invalid sequence replaced by U+FFFD.
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// The file name of the target whose temporary file `file_name` is (".user.tsv.tmp-42" gives
// "user.tsv"); none for any other name.
std::optional<std::string_view> temp_file_target(std::string_view file_name);

// Opens `path` for writing, created when missing and truncated when present, with the
// platform's default sharing (the open file may be renamed).
std::expected<WritableFile, std::error_code> create_temp_file(const std::filesystem::path& path);

// Flushes, syncs and closes `file`, then renames `temp` over `target`. On any failure the file
// is closed, `temp` is removed and the target is left as it was.
std::expected<void, std::error_code> commit_temp_file(WritableFile file,
                                                      const std::filesystem::path& temp,
                                                      const std::filesystem::path& target);

// Replaces the content of `target` with `bytes`, atomically as described above.
std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                           std::string_view bytes);

// The whole file as bytes.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// The whole file as text (invalid UTF-8 replaced by U+FFFD); nullopt when the file or a folder
// on its path does not exist. Any other failure is returned.
std::expected<std::optional<std::string>, std::error_code>
read_text_if_exists(const std::filesystem::path& path);

// True for the error codes that mean "no such file or folder".
bool is_not_found(const std::error_code& error);

// The id of this process, as used in temporary file names.
std::uint32_t current_process_id();

} // namespace kestrune::base
