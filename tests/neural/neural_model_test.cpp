// Finding a model in a folder, and loading one in a build without the network.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/neural/neural_model.h"
#include "tests/support/temp_dir.h"

namespace kestrune::neural {
namespace {

struct FindCase {
  std::string name;
  std::vector<std::string> files;   // created empty
  std::vector<std::string> folders; // created empty
  std::optional<std::string> found; // relative to the folder; "." for the folder itself
};

TEST(FindModelInDir, PicksTheFirstZkmFileElseTheSafetensorsFolder) {
  const std::vector<FindCase> cases = {
      {"empty folder", {}, {}, std::nullopt},
      {"one zkm", {"small.zkm"}, {}, "small.zkm"},
      {"first zkm in path order", {"b.zkm", "a.zkm", "c.zkm"}, {}, "a.zkm"},
      {"zkm wins over safetensors", {"model.safetensors", "z.zkm"}, {}, "z.zkm"},
      {"safetensors gives the folder", {"model.safetensors", "config.json"}, {}, "."},
      {"extension compared exactly", {"a.ZKM", "b.zkm.bak", "c.zk"}, {}, std::nullopt},
      {"a name that is only an extension has none", {".zkm"}, {}, std::nullopt},
      {"a folder named like a model is no model", {}, {"dir.zkm", "model.safetensors"},
       std::nullopt},
      {"a zkm folder is skipped for a later file", {"b.zkm"}, {"a.zkm"}, "b.zkm"},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    for (const std::string& file : c.files) {
      dir.write(file, "");
    }
    for (const std::string& folder : c.folders) {
      std::filesystem::create_directory(dir / folder);
    }
    const auto found = find_model_in_dir(dir.path());
    if (!c.found) {
      EXPECT_EQ(found, std::nullopt);
    } else if (*c.found == ".") {
      EXPECT_EQ(found, dir.path());
    } else {
      EXPECT_EQ(found, dir / *c.found);
    }
  }
}

TEST(FindModelInDir, MissingFolderOrAFileHoldsNoModel) {
  testing::TempDir dir;
  EXPECT_EQ(find_model_in_dir(dir / "missing"), std::nullopt);
  EXPECT_EQ(find_model_in_dir(dir.write("plain.zkm", "")), std::nullopt);
}

TEST(LoadNeuralModel, FailsWithATextNamingWhy) {
  testing::TempDir dir;
  const auto file = dir.write("m.zkm", "ZKM");
  auto loaded = load_neural_model(file);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(to_string(loaded.error()), "neural scoring is not available in this build");

  std::filesystem::create_directory(dir / "empty");
  auto empty = load_neural_model(dir / "empty");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(to_string(empty.error()), "no model in " + (dir / "empty").string() +
                                          ": neither a .zkm file nor model.safetensors");
}

} // namespace
} // namespace kestrune::neural
