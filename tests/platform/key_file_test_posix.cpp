// The Linux stand-in of the data protection: its per-user key file.
#include "kestrune/platform/api_key_protection.h"
#include "kestrune/platform/predict_config.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kestrune::platform {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

std::filesystem::path key_file_in(const std::filesystem::path& app_data) {
  return app_data / "Kestrune" / "protection.key";
}

// Follows the key file from absence to reuse. APPDATA points into a temporary folder, so the test
// starts without a key and leaves the real one alone.
TEST(KeyFile, CreatedOnFirstUseForTheOwnerOnly) {
  TempFolder folder;
  ScopedEnv app_data("APPDATA", testing::utf8_path(folder.path()));
  const auto key_file = key_file_in(folder.path());
  ASSERT_FALSE(std::filesystem::exists(key_file));

  // Unprotecting never creates the key.
  EXPECT_FALSE(unprotect_api_key(std::string(kProtectedKeyMarker) +
                                 "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")
                   .has_value());
  EXPECT_FALSE(std::filesystem::exists(key_file));

  auto first = protect_api_key("sk-one");
  ASSERT_TRUE(first.has_value()) << to_string(first.error());
  struct stat info {};
  ASSERT_EQ(::stat(key_file.c_str(), &info), 0);
  // The mask drops the file-type bits that `st_mode` also carries; 0600 leaves read and write to
  // the owner and nothing to others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  // Taken before the second call, so that an unchanged time afterwards shows the file was not
  // rewritten.
  const auto before = std::filesystem::last_write_time(key_file);

  // Later calls use the same key, so older values stay readable.
  auto second = protect_api_key("sk-two");
  ASSERT_TRUE(second.has_value()) << to_string(second.error());
  EXPECT_EQ(std::filesystem::last_write_time(key_file), before);
  // Opened after the second call, so the first value depends on the key still being the one it was
  // sealed with.
  EXPECT_EQ(unprotect_api_key(*first).value_or(""), "sk-one");
  EXPECT_EQ(unprotect_api_key(*second).value_or(""), "sk-two");
  // A fresh nonce each time.
  EXPECT_NE(*protect_api_key("sk-one"), *first);
}

// A value sealed with one user's key cannot be opened with another's. `resolve_api_key` then
// treats it as no key and reads the variable instead of failing.
TEST(KeyFile, AnotherUsersValueFallsBackToTheEnvironment) {
  TempFolder mine;
  TempFolder theirs;
  std::string copied;
  {
    // The inner block ends this override before APPDATA is pointed at the second folder.
    ScopedEnv app_data("APPDATA", testing::utf8_path(theirs.path()));
    copied = protect_api_key("sk-theirs").value_or("");
  }
  ScopedEnv app_data("APPDATA", testing::utf8_path(mine.path()));
  ASSERT_TRUE(protect_api_key("sk-mine").has_value()); // my own key file exists
  ScopedEnv variable("KESTRUNE_TEST_KEY_FILE_VAR", "sk-env");
  PredictConfig predict;
  predict.api_key_env = "KESTRUNE_TEST_KEY_FILE_VAR";
  predict.api_key = copied;
  EXPECT_EQ(resolve_api_key(predict), "sk-env");
}

// A key file of the wrong size is an error, not a reason to create a new one: a new key would make
// values sealed with the old one unreadable.
TEST(KeyFile, DamagedKeyFileIsNeverReplaced) {
  TempFolder folder;
  ScopedEnv app_data("APPDATA", testing::utf8_path(folder.path()));
  std::filesystem::create_directories(folder.path() / "Kestrune");
  folder.write("Kestrune/protection.key", "short");
  auto stored = protect_api_key("sk-x");
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error().kind, KeyProtectionError::Kind::KeyFile);
  EXPECT_EQ(to_string(stored.error()), "protection key file " +
                                           testing::utf8_path(key_file_in(folder.path())) +
                                           ": wrong size");
  // Still the 5 bytes of "short", so the failed call wrote nothing.
  EXPECT_EQ(std::filesystem::file_size(key_file_in(folder.path())), 5u);
}

// The byte 0xFF never occurs in UTF-8. No `api_key` is set, so the refused variable leaves no
// source and the result is absent.
TEST(ResolveApiKeyLinux, EnvironmentValueMustBeUtf8) {
  ScopedEnv variable("KESTRUNE_TEST_KEY_FILE_VAR", "sk-\xFF");
  PredictConfig predict;
  predict.api_key_env = "KESTRUNE_TEST_KEY_FILE_VAR";
  EXPECT_EQ(resolve_api_key(predict), std::nullopt);
}

} // namespace
} // namespace kestrune::platform
