/*
 * Checks how the data root is picked for a program path: the program's own folder if it holds a
 * data or assets folder, else the folder two levels above, else none. The fixture builds a fresh
 * temporary tree for each test, and the tests add folders to it between calls, so the order of
 * those steps matters. The last test ties the search from the running program to the same rule.
 */
#include "kestrune/platform/data_root.h"

#include "kestrune/platform/internal/program_path.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace kestrune::platform {
namespace {

using internal::data_root_for_program;
using testing::TempFolder;

class DataRoot : public ::testing::Test {
protected:
  // root/a/b/kestrune_server, with nothing else yet.
  DataRoot() { std::filesystem::create_directories(program_.parent_path()); }

  void make_folder(const std::filesystem::path& path) const {
    std::filesystem::create_directories(path);
  }

  // Must stay above program_, whose initializer calls root_.path(); members are built in
  // declaration order.
  TempFolder root_;
  std::filesystem::path program_ = root_.path() / "a" / "b" / "kestrune_server";
};

TEST_F(DataRoot, IsTheProgramsFolderWhenItHoldsDataOrAssets) {
  make_folder(program_.parent_path() / "assets");
  EXPECT_EQ(data_root_for_program(program_), program_.parent_path());
  EXPECT_TRUE(is_data_root(program_.parent_path()));

  // The program's own folder wins over the one two levels above.
  make_folder(root_.path() / "data");
  EXPECT_EQ(data_root_for_program(program_), program_.parent_path());
}

TEST_F(DataRoot, ElseIsTwoLevelsAboveTheProgramsFolder) {
  make_folder(root_.path() / "data");
  EXPECT_EQ(data_root_for_program(program_), root_.path());
}

TEST_F(DataRoot, ElseThereIsNone) {
  EXPECT_EQ(data_root_for_program(program_), std::nullopt);
  // One level above is never tried.
  make_folder(root_.path() / "a" / "data");
  // The candidates are root/a/b and root, so root/a/data changes nothing.
  EXPECT_EQ(data_root_for_program(program_), std::nullopt);
  // A file named data or assets is not a folder.
  root_.write("data", "");
  root_.write("a/b/assets", "");
  EXPECT_FALSE(is_data_root(root_.path()));
  EXPECT_FALSE(is_data_root(program_.parent_path()));
  EXPECT_EQ(data_root_for_program(program_), std::nullopt);
}

TEST_F(DataRoot, PathsWithoutEnoughParentsHaveNone) {
  for (const std::filesystem::path& program :
       {std::filesystem::path("kestrune_server"), std::filesystem::path()}) {
    EXPECT_EQ(data_root_for_program(program), std::nullopt) << testing::utf8_path(program);
  }
  // The root folder has no parent: its own folder is tried, nothing above it.
  const auto top = root_.path().root_path() / "kestrune_server";
  // The real root folder of the machine may hold data or assets, so the expected value is worked
  // out at run time.
  EXPECT_EQ(data_root_for_program(top), is_data_root(root_.path().root_path())
                                            ? std::optional(root_.path().root_path())
                                            : std::nullopt);
}

TEST(FindDataRoot, SearchesFromTheRunningProgram) {
  const auto program = internal::program_path();
  ASSERT_TRUE(program.has_value());
  EXPECT_TRUE(program->is_absolute());
  EXPECT_TRUE(std::filesystem::is_regular_file(*program));
  // stem() drops an extension such as .exe, but renaming the test program breaks this line.
  EXPECT_EQ(program->stem(), "kestrune_platform_test");
  EXPECT_EQ(find_data_root(), data_root_for_program(*program));
}

} // namespace
} // namespace kestrune::platform
