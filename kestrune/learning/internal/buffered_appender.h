// An append-only file behind a write buffer: writes collect in the buffer, which goes to the
// file when it is full, on flush() and when the object is destroyed (failures then ignored). A
// write that does not fit an empty buffer goes to the file directly.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "kestrune/learning/internal/append_file.h"

namespace kestrune::learning::internal {

class BufferedAppender {
public:
  static constexpr std::size_t kBufferSize = 8192;

  explicit BufferedAppender(AppendHandle handle) : handle_(handle) {}
  BufferedAppender(BufferedAppender&& other) noexcept;
  BufferedAppender& operator=(BufferedAppender&& other) noexcept;
  BufferedAppender(const BufferedAppender&) = delete;
  BufferedAppender& operator=(const BufferedAppender&) = delete;
  ~BufferedAppender();

  std::expected<void, std::error_code> write(std::string_view bytes);
  // Hands the buffered bytes to the file; what the file took leaves the buffer.
  std::expected<void, std::error_code> flush();
  std::size_t buffered() const { return buffer_.size(); }

private:
  void release();

  AppendHandle handle_ = kNoAppendHandle;
  std::string buffer_;
};

} // namespace kestrune::learning::internal
