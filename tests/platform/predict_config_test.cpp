/*
 * Checks the `[predict]` settings and the way an API key is found from them. Loading keeps values
 * as written, including a protected key in its sealed form. `resolve_api_key` does the work later:
 * it trims the file's key, opens it if it carries the protection marker, and turns to the
 * environment variable when nothing usable remains. The tests therefore depend on process-wide
 * environment variables, which they override within a scope; the protected-key tests also redirect
 * the user folder where the Linux key file lives.
 */
#include "kestrune/platform/predict_config.h"

#include "kestrune/base/log.h"
#include "kestrune/platform/api_key_protection.h"
#include "kestrune/platform/internal/base64.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrune::platform {
namespace {

using testing::config_of;
using testing::error_of;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScopedEnv;
using ::testing::StartsWith;
using testing::TempFolder;

// A name of the tests' own, so a real KESTRUNE_API_KEY on the machine does not affect the results.
constexpr std::string_view kKeyVariable = "KESTRUNE_TEST_PREDICT_KEY";

TEST(PredictSection, Defaults) {
  const PredictConfig predict = config_of("").predict;
  EXPECT_EQ(predict, default_predict_config());
  EXPECT_FALSE(predict.enabled);
  EXPECT_EQ(predict.base_url, "https://api.deepseek.com");
  EXPECT_EQ(predict.model, "deepseek-v4-flash");
  EXPECT_EQ(predict.api_key, std::nullopt);
  EXPECT_EQ(predict.api_key_env, "KESTRUNE_API_KEY");
  EXPECT_EQ(predict.timeout_ms, 5000u);
  EXPECT_EQ(predict.debounce_ms, 300u);
  EXPECT_EQ(predict.lookback, 64u);
  EXPECT_EQ(predict.lookahead, 32u);
  EXPECT_EQ(predict.slots, 2u);
  EXPECT_TRUE(predict.sentence);
  EXPECT_EQ(predict.reasoning_effort, "none");

  // Whole-struct equality shows that setting one key leaves the others at their defaults.
  PredictConfig only_enabled;
  only_enabled.enabled = true;
  EXPECT_EQ(config_of("[predict]\nenabled = true\n").predict, only_enabled);
}

// Nothing is trimmed, clamped or normalised on loading: the double slash, the outer spaces and the
// zeros all come back. The debounce value is the largest integer TOML's signed 64 bits can hold,
// and it fits the unsigned field.
TEST(PredictSection, ReadsEveryKeyUnchanged) {
  const PredictConfig predict = config_of(R"([predict]
enabled = true
base_url = "https://example.test/v1//"
model = "m"
api_key = "  sk-plain  "
api_key_env = "OTHER_KEY"
timeout_ms = 0
debounce_ms = 9223372036854775807
lookback = 0
lookahead = 1
slots = 0
sentence = false
reasoning_effort = " High "
)")
                                    .predict;
  EXPECT_TRUE(predict.enabled);
  EXPECT_EQ(predict.base_url, "https://example.test/v1//");
  EXPECT_EQ(predict.model, "m");
  EXPECT_EQ(predict.api_key, "  sk-plain  ");
  EXPECT_EQ(predict.api_key_env, "OTHER_KEY");
  EXPECT_EQ(predict.timeout_ms, 0u);
  EXPECT_EQ(predict.debounce_ms, 9223372036854775807u);
  EXPECT_EQ(predict.lookback, 0u);
  EXPECT_EQ(predict.lookahead, 1u);
  EXPECT_EQ(predict.slots, 0u);
  EXPECT_FALSE(predict.sentence);
  EXPECT_EQ(predict.reasoning_effort, " High ");
}

TEST(PredictSection, WrongValuesInvalidateTheFile) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Some rows match only the key or the tail of the message. The last one gives the section itself
  // the wrong type, so the error names the struct instead of a key.
  for (const auto& [text, error] : {
           Case{"[predict]\nslots = \"2\"\n", "invalid type: string, expected u64 for key "
                                              "`predict.slots`"},
           Case{"[predict]\nmodel = 5\n", "invalid type: integer, expected a string"},
           Case{"[predict]\napi_key = [\"k\"]\n",
                "invalid type: array, expected a string for key `predict.api_key`"},
           Case{"[predict]\ntimeout_ms = -1\n", "negative integer, expected u64"},
           Case{"[predict]\ndebounce_ms = -5\n", "`predict.debounce_ms`"},
           Case{"[predict]\nlookback = 1.0\n", "invalid type: float, expected u64"},
           Case{"[predict]\nlookahead = -1\n", "`predict.lookahead`"},
           Case{"[predict]\nsentence = \"no\"\n", "expected a boolean"},
           Case{"predict = true\n", "expected struct PredictConfig"},
       }) {
    EXPECT_THAT(error_of(text), HasSubstr(std::string(error))) << text;
  }
}

// An absent key and a present one are different states, even if the present one holds no text.
// Comparing configurations must notice that change as well as a change in any ordinary field such
// as `slots`.
TEST(PredictSection, EqualityCoversTheKey) {
  PredictConfig absent;
  PredictConfig empty;
  empty.api_key = "";
  EXPECT_NE(absent, empty);
  PredictConfig other_slots;
  other_slots.slots = 3;
  EXPECT_NE(absent, other_slots);
  EXPECT_EQ(absent, default_predict_config());
}

// The file's key wins unless it is blank, and it is returned trimmed. The variable is treated
// differently: a blank one counts as absent, but "  sk-env  " comes back with its spaces.
TEST(ResolveApiKey, PlainKeyThenEnvironment) {
  struct Case {
    std::optional<std::string_view> api_key;
    std::optional<std::string_view> environment;
    std::optional<std::string_view> expected;
  };
  // The list type is written out because the rows are bare braces, from which the loop could not
  // deduce it.
  for (const auto& [api_key, environment, expected] : std::initializer_list<Case>{
           {std::nullopt, std::nullopt, std::nullopt},
           {"sk-file", "sk-env", "sk-file"},
           {"  sk-file \t", std::nullopt, "sk-file"},
           {"", "sk-env", "sk-env"},
           {"  \u3000 ", "sk-env", "sk-env"},
           {std::nullopt, "  sk-env  ", "  sk-env  "},
           {std::nullopt, " \t ", std::nullopt},
           {std::nullopt, "", std::nullopt},
           {"   ", std::nullopt, std::nullopt},
       }) {
    // Set afresh for each row; nullopt stands for an unset variable, as the failure message below
    // prints it.
    ScopedEnv variable(std::string(kKeyVariable), environment);
    PredictConfig predict;
    predict.api_key_env = std::string(kKeyVariable);
    if (api_key) {
      predict.api_key = std::string(*api_key);
    }
    EXPECT_EQ(resolve_api_key(predict), expected)
        << "api_key '" << api_key.value_or("<absent>") << "', environment '"
        << environment.value_or("<unset>") << "'";
  }
}

// Both variables are set at once, so the result shows which name was read. The first call uses the
// default name, which `predict` holds without being told.
TEST(ResolveApiKey, UsesTheConfiguredVariableName) {
  ScopedEnv standard("KESTRUNE_API_KEY", "sk-standard");
  ScopedEnv other(std::string(kKeyVariable), "sk-other");
  PredictConfig predict;
  EXPECT_EQ(resolve_api_key(predict), "sk-standard");
  predict.api_key_env = std::string(kKeyVariable);
  EXPECT_EQ(resolve_api_key(predict), "sk-other");
  EXPECT_EQ(api_key_variable(predict), kKeyVariable);
  // No variable has an empty name: an empty one reads the default variable and names it.
  predict.api_key_env = "";
  EXPECT_EQ(resolve_api_key(predict), "sk-standard");
  EXPECT_EQ(api_key_variable(predict), "KESTRUNE_API_KEY");
}

// The protected value with one bit of its sealed bytes flipped (the last byte: the end of the
// box on Linux, the signature of the DPAPI blob).
std::string damage(std::string_view stored) {
  // The argument must start with the marker: removing more characters than the view holds is
  // undefined. The callers pass values that `protect_api_key` has just returned.
  stored.remove_prefix(kProtectedKeyMarker.size());
  std::string sealed = internal::base64_decode(stored).value_or("");
  // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns a string. The check below then guards `back`, which is undefined on an
  // empty string.
  EXPECT_FALSE(sealed.empty());
  if (!sealed.empty()) {
    // XOR with 1 always changes the byte and keeps the length. Encoding it again gives well-formed
    // base64, so the failure comes from unprotecting and not from decoding.
    sealed.back() = static_cast<char>(sealed.back() ^ 1);
  }
  return std::string(kProtectedKeyMarker) + internal::base64_encode(sealed);
}

// The protected form needs the user folder (the Linux stand-in keeps its key file there).
class ProtectedKey : public ::testing::Test {
protected:
  TempFolder folder_;
  // Uses `folder_`, so it must be declared after it: members are initialised in declaration order.
  // Destruction runs in reverse, which ends the override before the folder object goes.
  ScopedEnv app_data_{"APPDATA", testing::utf8_path(folder_.path())};
  // Starts each test with the variable unset, so a key that resolves came from the configuration
  // unless the test sets the variable itself.
  ScopedEnv variable_{std::string(kKeyVariable), std::nullopt};
};

// Follows a key along its whole path: sealed, written as a TOML string, loaded, then resolved to
// the plain text.
TEST_F(ProtectedKey, RoundTripThroughConfigToml) {
  const std::string key = "sk-live-0123456789abcdef";
  auto stored = protect_api_key(key);
  ASSERT_TRUE(stored.has_value()) << to_string(stored.error());
  EXPECT_THAT(*stored, StartsWith(std::string(kProtectedKeyMarker)));
  EXPECT_THAT(*stored, Not(HasSubstr(key)));
  EXPECT_TRUE(is_protected_api_key(*stored));
  EXPECT_FALSE(is_protected_api_key(key));

  auto back = unprotect_api_key(*stored);
  ASSERT_TRUE(back.has_value()) << to_string(back.error());
  EXPECT_EQ(*back, key);

  // As the settings program writes it, then as the server reads it.
  const auto path =
      folder_.write("config.toml", "[predict]\nenabled = true\napi_key = \"" + *stored + "\"\n");
  auto config = load_config(path);
  ASSERT_TRUE(config.has_value()) << to_string(config.error());
  // Loading keeps the sealed text; the plain key first appears in `resolve_api_key`.
  EXPECT_EQ(config->predict.api_key, *stored);
  EXPECT_EQ(resolve_api_key(config->predict), key);
}

// Trimming happens twice. The outer spaces must go before the marker can be recognised at the
// start, and the spaces sealed inside can go only after opening: "  sk-spaced \n" becomes
// "sk-spaced".
TEST_F(ProtectedKey, ProtectedValueIsTrimmedAfterUnprotecting) {
  auto stored = protect_api_key("  sk-spaced \n");
  ASSERT_TRUE(stored.has_value()) << to_string(stored.error());
  PredictConfig predict;
  predict.api_key_env = std::string(kKeyVariable);
  predict.api_key = " " + *stored + " ";
  EXPECT_EQ(resolve_api_key(predict), "sk-spaced");

  // A protected blank key counts as no key.
  auto blank = protect_api_key("   ");
  ASSERT_TRUE(blank.has_value()) << to_string(blank.error());
  predict.api_key = *blank;
  // The fixture left the variable unset, so a blank key has nothing to fall back on.
  EXPECT_EQ(resolve_api_key(predict), std::nullopt);
}

// The direct call reports why it failed, while `resolve_api_key` turns the same failure into a
// missing key and goes on to the variable.
TEST_F(ProtectedKey, ValueThatCannotBeUnprotectedCountsAsAbsent) {
  auto stored = protect_api_key("sk-secret-value");
  ASSERT_TRUE(stored.has_value()) << to_string(stored.error());
  std::string damaged = damage(*stored);

  auto failed = unprotect_api_key(damaged);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, KeyProtectionError::Kind::Unprotect);

  ScopedEnv variable(std::string(kKeyVariable), "sk-from-env");
  PredictConfig predict;
  predict.api_key_env = std::string(kKeyVariable);
  predict.api_key = damaged;
  EXPECT_EQ(resolve_api_key(predict), "sk-from-env");
  // Fails one step earlier, at decoding, and must end in the same fallback.
  predict.api_key = std::string(kProtectedKeyMarker) + "not base64!";
  EXPECT_EQ(resolve_api_key(predict), "sk-from-env");
}

TEST_F(ProtectedKey, ErrorsOfTheTextForm) {
  auto plain = unprotect_api_key("sk-plain");
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().kind, KeyProtectionError::Kind::NotProtected);
  EXPECT_EQ(to_string(plain.error()), "the value is not a protected API key");

  // The decoder is strict. The bodies break one rule each: characters outside the alphabet, a
  // length that is not a multiple of four, padding before the end, spare bits that are not zero,
  // and a line break in the middle.
  for (const std::string_view body : {"@@@@", "QUJD=", "QQ=A", "QR==", "QUJD\nQUJD"}) {
    auto malformed = unprotect_api_key(std::string(kProtectedKeyMarker) + std::string(body));
    ASSERT_FALSE(malformed.has_value()) << body;
    EXPECT_EQ(malformed.error().kind, KeyProtectionError::Kind::Malformed) << body;
  }
}

// The capture starts before the key is first used, so it covers protecting, the failed opening and
// resolving.
TEST_F(ProtectedKey, TheKeyReachesNoLogAndNoErrorText) {
  const std::string key = "sk-never-logged-42";
  base::ScopedLogCapture logs;
  auto stored = protect_api_key(key);
  ASSERT_TRUE(stored.has_value()) << to_string(stored.error());
  const std::string damaged = damage(*stored);
  auto failed = unprotect_api_key(damaged);
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(to_string(failed.error()), Not(HasSubstr(key)));
  // The sealed value must stay out of the error text too, not just the plain key.
  EXPECT_THAT(to_string(failed.error()), Not(HasSubstr(*stored)));

  PredictConfig predict;
  predict.api_key = *stored;
  EXPECT_EQ(resolve_api_key(predict), key);
  // Looks at the message and at each field, since a key could leak through either.
  for (const auto& record : logs->records()) {
    EXPECT_THAT(record.message, Not(HasSubstr(key)));
    for (const auto& field : record.fields) {
      EXPECT_THAT(field.value, Not(HasSubstr(key))) << field.name;
    }
  }
}

} // namespace
} // namespace kestrune::platform
