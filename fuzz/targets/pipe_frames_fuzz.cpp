// The pipe's request side on any byte stream: frames read in chunks of any size, each decoded
// request encoded again by an independent client encoder (object and array form) and decoded
// to the same request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "apps/server/ipc/client_message.h"
#include "apps/server/ipc/frame_codec.h"
#include "tests/support/memory_stream.h"
#include "tests/support/pipe_test_codec.h"

using namespace kestrune;

namespace {

void check_round_trip(const server::ClientMessage& message) {
  for (const auto form : {test_support::RequestForm::Object, test_support::RequestForm::Array}) {
    const auto again =
        server::deserialize_client_message(test_support::encode_client_message(message, form));
    if (!again || *again != message) {
      std::abort();
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte: how the stream hands out its bytes.
  test_support::MemoryStream stream(
      std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  stream.read_chunk = 1 + data[0] % 17;
  for (int frames = 0; frames < 64; ++frames) {
    auto request = server::read_client_frame(stream);
    if (!request) {
      (void)to_string(request.error());
      break;
    }
    if (!*request) {
      break;
    }
    (void)(*request)->kind_name();
    check_round_trip(**request);
  }
  // The whole input as one body.
  if (auto message = server::deserialize_client_message(
          std::string_view(reinterpret_cast<const char*>(data), size))) {
    check_round_trip(*message);
  } else {
    (void)to_string(message.error());
  }
  return 0;
}
