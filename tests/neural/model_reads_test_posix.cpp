// What loading a model reads from the disk, in either form, counted by the kernel for this
// process (rchar of /proc/self/io): a model refused before its weights are wanted costs the
// headers of its files, not the weights.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/neural/neural_model.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_model.h"
#include "tools/container_writer/container_writer.h"

namespace kestrune::neural::model_reads_tests {

namespace tiny = testing::tiny_model;

// Bytes this process has read so far through read calls of any kind, or none where the
// kernel does not say.
std::optional<std::uint64_t> bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string name;
  std::uint64_t value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") {
      return value;
    }
  }
  return std::nullopt;
}

std::filesystem::path write_model_container(const std::filesystem::path& path,
                                            const std::string& config, const std::string& vocab,
                                            const std::string& safetensors) {
  tools::ContainerBuilder builder(format::ContainerKind::Model, {.name = "read counts"});
  builder.add_section(format::section_tag("CONF"), config);
  builder.add_section(format::section_tag("VOCB"), vocab);
  builder.add_section(format::section_tag("SAFT"), safetensors);
  EXPECT_TRUE(builder.write(path).has_value());
  return path;
}

TEST(LoadNeuralModel, AModelRefusedBeforeItsWeightsDoesNotReadThem) {
  testing::ScopedEnv dtype(std::string(kDtypeVariable), std::nullopt);
  if (!bytes_read_so_far()) {
    GTEST_SKIP() << "no read counts in /proc/self/io";
  }
  const ModelConfig config{
      .vocab_size = 8, .n_layer = 2, .n_embd = 128, .n_head = 2, .context = 64};
  const std::string config_text = tiny::config_json(config);
  const std::string vocab = tiny::vocab_json(tiny::tokens_for(U"我想吃饭的"));
  const auto tensors = tiny::decoder_tensors(config, tiny::Fill::Random, 6);
  const std::string right = tiny::safetensors_bytes(tensors);

  struct Case {
    std::string name;
    std::string vocab;
    std::string safetensors;
    std::string error;
  };
  auto wider_last = tensors;
  wider_last.back().shape = {config.n_embd + 1};
  wider_last.back().values.push_back(0.0);
  const std::vector<Case> cases = {
      {"the last tensor of another shape", vocab, tiny::safetensors_bytes(wider_last),
       "model error: shape mismatch for ln_f.bias: expected [128], found [129]"},
      {"the last tensor past the end of the file", vocab, right.substr(0, right.size() - 4),
       "model error: the data of tensor ln_f.bias lies outside the file"},
      {"a vocabulary of another size", tiny::vocab_json(tiny::tokens_for(U"我想吃饭")), right,
       "corrupt model: vocab size differs from config"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    tiny::write_folder(dir / "folder", config_text, c.vocab, c.safetensors);
    const auto container =
        write_model_container(dir / "m.zkm", config_text, c.vocab, c.safetensors);
    for (const auto& form : {dir / "folder", container}) {
      SCOPED_TRACE(form.filename().string());
      const std::uint64_t before = *bytes_read_so_far();
      auto loaded = load_neural_model(form);
      const std::uint64_t read = *bytes_read_so_far() - before;
      ASSERT_FALSE(loaded.has_value());
      EXPECT_EQ(to_string(loaded.error()), c.error);
      // The headers, the configuration and the vocabulary are a few kilobytes of the 1.6 MB.
      EXPECT_LT(read, c.safetensors.size() / 16) << read << " bytes read";
    }
  }

  // The count does see a load: the right model is read through.
  testing::TempDir dir;
  tiny::write_folder(dir / "folder", config_text, vocab, right);
  const auto container = write_model_container(dir / "m.zkm", config_text, vocab, right);
  for (const auto& form : {dir / "folder", container}) {
    SCOPED_TRACE(form.filename().string());
    const std::uint64_t before = *bytes_read_so_far();
    auto loaded = load_neural_model(form);
    ASSERT_TRUE(loaded.has_value()) << to_string(loaded.error());
    EXPECT_GE(*bytes_read_so_far() - before, right.size() - 4096);
  }
}

} // namespace kestrune::neural::model_reads_tests
