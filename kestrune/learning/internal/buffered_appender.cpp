/*
 * Gathers small writes in memory and passes them in order to a file handle it owns. A move hands
 * over both the handle and the pending bytes, so only one object flushes and closes the file.
 */
#include "kestrune/learning/internal/buffered_appender.h"

#include <utility>

namespace kestrune::learning::internal {

BufferedAppender::BufferedAppender(BufferedAppender&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoAppendHandle)), buffer_(std::move(other.buffer_)) {
  other.buffer_.clear();
}

BufferedAppender& BufferedAppender::operator=(BufferedAppender&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, kNoAppendHandle);
    buffer_ = std::move(other.buffer_);
    other.buffer_.clear();
  }
  return *this;
}

BufferedAppender::~BufferedAppender() {
  release();
}

void BufferedAppender::release() {
  if (handle_ == kNoAppendHandle) {
    return;
  }
  (void)flush();
  close_append_file(std::exchange(handle_, kNoAppendHandle));
  buffer_.clear();
}

std::expected<void, std::error_code> BufferedAppender::write(std::string_view bytes) {
  // With 8000 bytes buffered, 192 more just fit, while 193 cause a flush first. A write of 8192 or
  // more thus finds the buffer empty below and can go straight to the file without overtaking
  // older bytes.
  if (buffer_.size() + bytes.size() > kBufferSize) {
    if (auto flushed = flush(); !flushed) {
      return flushed;
    }
  }
  if (bytes.size() >= kBufferSize) {
    std::size_t written = 0;
    return append_to_file(handle_, bytes, written);
  }
  buffer_.append(bytes);
  return {};
}

std::expected<void, std::error_code> BufferedAppender::flush() {
  if (buffer_.empty()) {
    return {};
  }
  std::size_t written = 0;
  auto result = append_to_file(handle_, buffer_, written);
  // Also done on failure, so a retry does not write the same bytes twice.
  buffer_.erase(0, written);
  return result;
}

} // namespace kestrune::learning::internal
