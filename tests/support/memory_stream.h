// MemoryStream: a ByteStream in memory for tests of the frame codec and its users. Reads hand
// out scripted input (data and errors, in order; the end of the script is the end of the
// stream), at most `read_chunk` bytes per call. Writes land in `written`, at most
// `write_chunk` bytes per call; scripted write errors come first, and once `write_capacity`
// bytes have been taken every write accepts none.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <variant>

#include "apps/server/ipc/byte_stream.h"

namespace kestrune::test_support {

class MemoryStream final : public server::ByteStream {
public:
  MemoryStream() = default;
  explicit MemoryStream(std::string_view input) { feed(input); }

  void feed(std::string_view bytes) {
    if (!bytes.empty()) {
      script_.emplace_back(std::string(bytes));
    }
  }
  void feed_error(server::IoError error) { script_.emplace_back(std::move(error)); }
  void fail_next_write(server::IoError error) { write_errors_.push_back(std::move(error)); }

  // Input bytes not yet read.
  std::size_t unread() const {
    std::size_t n = 0;
    for (const auto& step : script_) {
      if (const auto* data = std::get_if<std::string>(&step)) {
        n += data->size();
      }
    }
    return n - offset_;
  }

  std::expected<std::size_t, server::IoError> read(std::span<std::byte> buffer) override {
    ++read_calls;
    if (script_.empty()) {
      return 0;
    }
    if (auto* error = std::get_if<server::IoError>(&script_.front())) {
      server::IoError e = std::move(*error);
      script_.pop_front();
      return std::unexpected(std::move(e));
    }
    const auto& data = std::get<std::string>(script_.front());
    const std::size_t n = std::min({buffer.size(), read_chunk, data.size() - offset_});
    std::memcpy(buffer.data(), data.data() + offset_, n);
    offset_ += n;
    if (offset_ == data.size()) {
      script_.pop_front();
      offset_ = 0;
    }
    return n;
  }

  std::expected<std::size_t, server::IoError> write(std::span<const std::byte> bytes) override {
    ++write_calls;
    if (!write_errors_.empty()) {
      server::IoError e = std::move(write_errors_.front());
      write_errors_.pop_front();
      return std::unexpected(std::move(e));
    }
    const std::size_t room = write_capacity - std::min(write_capacity, written.size());
    const std::size_t n = std::min({bytes.size(), write_chunk, room});
    written.append(reinterpret_cast<const char*>(bytes.data()), n);
    return n;
  }

  std::size_t read_chunk = std::numeric_limits<std::size_t>::max();
  std::size_t write_chunk = std::numeric_limits<std::size_t>::max();
  std::size_t write_capacity = std::numeric_limits<std::size_t>::max();
  std::string written;
  std::size_t read_calls = 0;
  std::size_t write_calls = 0;

private:
  std::deque<std::variant<std::string, server::IoError>> script_;
  std::size_t offset_ = 0; // into the script's first data step
  std::deque<server::IoError> write_errors_;
};

} // namespace kestrune::test_support
