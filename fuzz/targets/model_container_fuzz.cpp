// A .zkm model on any bytes, loaded as the server's loader thread does, in both precisions: a
// file it refuses gives an error, a model it accepts scores short sentences with finite
// numbers or a failure, never a read outside its weights.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/support/memory_file.h"
#include "kestrune/neural/neural_model.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemoryFile file;
  file.assign(data, size);
  for (const char* dtype : {"f32", "f16"}) {
    ::setenv(neural::kDtypeVariable.data(), dtype, 1);
    auto scorer = neural::load_neural_model(file.path());
    if (!scorer) {
      (void)neural::to_string(scorer.error());
      continue;
    }
    const std::vector<std::string> texts = {"我想", "吃饭了", ""};
    (void)(*scorer)->score("你好", texts);
  }
  return 0;
}
