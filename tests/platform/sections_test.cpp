// The fuzzy, dictionaries, apps, status-bar and model sections.
#include "kestrune/platform/config.h"

#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrune::platform {
namespace {

using testing::config_of;
using ::testing::ElementsAre;
using testing::error_of;
using ::testing::HasSubstr;

// A missing section, an empty table and an inline empty table must give the same result. `any` is
// checked apart from equality because callers may ask it alone.
TEST(FuzzySection, AbsentOrEmptyTurnsEveryPairOff) {
  for (const std::string_view text : {"", "[fuzzy]\n", "fuzzy = {}\n"}) {
    const FuzzyRules fuzzy = config_of(text).fuzzy;
    EXPECT_EQ(fuzzy, FuzzyRules{}) << text;
    EXPECT_FALSE(fuzzy.any()) << text;
  }
}

// The expected value has one switch on, and the whole struct is compared. A key that set a
// neighbour's switch, or a second one besides its own, would fail.
TEST(FuzzySection, EachKeySetsItsOwnSwitch) {
  struct Case {
    std::string_view key;
    // A pointer to member lets the table name the switch that belongs to each key.
    bool FuzzyRules::*field;
  };
  for (const auto& [key, field] : {
           Case{"z_zh", &FuzzyRules::z_zh},
           Case{"c_ch", &FuzzyRules::c_ch},
           Case{"s_sh", &FuzzyRules::s_sh},
           Case{"n_l", &FuzzyRules::n_l},
           Case{"f_h", &FuzzyRules::f_h},
           Case{"l_r", &FuzzyRules::l_r},
           Case{"an_ang", &FuzzyRules::an_ang},
           Case{"en_eng", &FuzzyRules::en_eng},
           Case{"in_ing", &FuzzyRules::in_ing},
       }) {
    FuzzyRules expected;
    expected.*field = true;
    const FuzzyRules fuzzy = config_of("[fuzzy]\n" + std::string(key) + " = true\n").fuzzy;
    EXPECT_EQ(fuzzy, expected) << key;
    EXPECT_TRUE(fuzzy.any()) << key;
  }
}

// Unknown names are skipped silently, and keys are matched exactly: another case, the reversed
// pair and a hyphen for the underscore each leave the rules off. A known key with a wrong type
// still fails the load.
TEST(FuzzySection, MisspeltKeysAreIgnoredAndNonBooleansRejected) {
  EXPECT_EQ(config_of("[fuzzy]\nZ_ZH = true\nzh_z = true\n\"an-ang\" = true\n").fuzzy,
            FuzzyRules{});
  for (const std::string_view line :
       {"z_zh = \"yes\"", "n_l = 1", "in_ing = \"true\"", "an_ang = [true]"}) {
    // The text stops after the section name, so one pattern serves the different keys.
    EXPECT_THAT(error_of("[fuzzy]\n" + std::string(line) + "\n"),
                HasSubstr("expected a boolean for key `fuzzy."))
        << line;
  }
}

// A list in the file replaces the default instead of adding to it. Order and duplicates are kept
// as written, so "law" appears twice.
TEST(DictionariesSection, DefaultsAndLists) {
  const DictionariesConfig defaults = config_of("").dictionaries;
  EXPECT_THAT(defaults.domains, ElementsAre("idioms"));
  EXPECT_TRUE(defaults.disabled.empty());

  const auto read =
      config_of("[dictionaries]\ndomains = [\"law\", \"idioms\", \"law\"]\ndisabled = [\"my\"]\n")
          .dictionaries;
  EXPECT_THAT(read.domains, ElementsAre("law", "idioms", "law"));
  EXPECT_THAT(read.disabled, ElementsAre("my"));

  // An empty list is a value of its own, not the default.
  EXPECT_TRUE(config_of("[dictionaries]\ndomains = []\n").dictionaries.domains.empty());

  // Order counts for the hot reload's comparison.
  DictionariesConfig a;
  a.domains = {"idioms", "law"};
  DictionariesConfig b;
  b.domains = {"law", "idioms"};
  EXPECT_NE(a, b);
}

TEST(DictionariesSection, WrongValues) {
  // Positions count from 1 and point at the bad element, not at the key: in `domains = ["law", 3]`
  // the bracket is column 11, "law" with its quotes fills 12 to 16, and the 3 stands at 19.
  EXPECT_THAT(error_of("[dictionaries]\ndomains = [\"law\", 3]\n"),
              HasSubstr("invalid type: integer, expected a string for key "
                        "`dictionaries.domains` at line 2, column 19"));
  EXPECT_THAT(error_of("[dictionaries]\ndisabled = \"my\"\n"),
              HasSubstr("invalid type: string, expected an array of strings"));
}

// The vectors are compared whole, so the order and spelling of the default names are fixed as
// well.
TEST(AppsSection, DefaultListAndOverrides) {
  const std::vector<std::string> expected{"conhost.exe",
                                          "WindowsTerminal.exe",
                                          "alacritty.exe",
                                          "wezterm-gui.exe",
                                          "mintty.exe",
                                          "Code.exe",
                                          "Code - Insiders.exe",
                                          "Cursor.exe",
                                          "zed.exe",
                                          "idea64.exe",
                                          "pycharm64.exe",
                                          "clion64.exe",
                                          "rustrover64.exe",
                                          "goland64.exe",
                                          "rider64.exe",
                                          "webstorm64.exe",
                                          "phpstorm64.exe",
                                          "datagrip64.exe",
                                          "devenv.exe",
                                          "sublime_text.exe",
                                          "notepad++.exe",
                                          "gvim.exe",
                                          "neovide.exe"};
  EXPECT_EQ(config_of("").apps.english_candidates_off, expected);

  // An empty list clears the defaults: conhost.exe is in the default list, yet it is no longer
  // matched.
  const AppsConfig none = config_of("[apps]\nenglish_candidates_off = []\n").apps;
  EXPECT_TRUE(none.english_candidates_off.empty());
  EXPECT_FALSE(none.english_candidates_off_for("conhost.exe"));

  EXPECT_THAT(error_of("[apps]\nenglish_candidates_off = { a = 1 }\n"),
              HasSubstr("invalid type: table, expected an array of strings"));
}

// An entry is trimmed, the name is not. A final '*' makes the entry a prefix, which may be the
// whole name: "code*" matches "CODE" but not "cod". Any earlier '*' is an ordinary character, so
// "a*b*" needs a name starting with "a*b". Case is folded for ASCII letters only.
TEST(AppsSection, EnglishCandidatesOffFor) {
  struct Case {
    std::vector<std::string> entries;
    std::string_view name;
    bool off;
  };
  // In the row with "ab*", the two-byte prefix of the name is 'a' plus the first of the three
  // bytes of 微. Cutting there must simply not match, and the next entry, "a*", must still be
  // tried.
  for (const auto& [entries, name, off] : std::initializer_list<Case>{
           {{"Code.exe"}, "CODE.EXE", true},
           {{"Code.exe"}, "Code.exe ", false},
           {{"code*"}, "Code.exe", true},
           {{"code*"}, "code - insiders.exe", true},
           {{"code*"}, "CODE", true},
           {{"code*"}, "cod", false},
           {{"*code"}, "*CODE", true},
           {{"*code"}, "vscode", false},
           {{"*"}, "anything.exe", true},
           {{"*"}, "", true},
           {{" conhost.exe "}, "conhost.exe", true},
           {{"conhost.exe"}, " conhost.exe", false},
           {{" conhost.exe "}, " conhost.exe", false},
           {{""}, "", true},
           {{" \t"}, "", true},
           {{" \t"}, "a", false},
           {{"\u5FAE*"}, "\u5FAE\u4FE1.exe", true},    // 微* : 微信.exe
           {{"\u5FAE*"}, "\u5FAE\u8F6F.exe", true},    // 微* : 微软.exe
           {{"ab*"}, "a\u5FAE\u4FE1.exe", false},      // the cut falls inside 微
           {{"ab*", "a*"}, "a\u5FAE\u4FE1.exe", true}, // the scan goes on
           {{"\u00C9.exe"}, "\u00E9.exe", false},      // ASCII-only folding
           {{"a*b*"}, "A*Bcd", true},                  // only the last '*' is special
           {{"a*b*"}, "axbcd", false},
           {{}, "conhost.exe", false},
       }) {
    AppsConfig apps;
    apps.english_candidates_off = entries;
    // The list may be empty, so the failure message checks before it reads the first entry.
    EXPECT_EQ(apps.english_candidates_off_for(name), off)
        << "name '" << name << "', first entry '" << (entries.empty() ? "" : entries[0]) << "'";
  }
}

// Each coordinate is optional by itself: x without y loads, and y stays absent. Negative positions
// are valid.
TEST(StatusBarSection, PositionIsAnOptionalPairOfI32) {
  const StatusBarConfig defaults = config_of("").status_bar;
  EXPECT_FALSE(defaults.enabled);
  EXPECT_EQ(defaults.x, std::nullopt);
  EXPECT_EQ(defaults.y, std::nullopt);

  const auto both = config_of("[status_bar]\nenabled = true\nx = -1200\ny = 300\n").status_bar;
  EXPECT_TRUE(both.enabled);
  EXPECT_EQ(both.x, -1200);
  EXPECT_EQ(both.y, 300);

  const auto x_only = config_of("[status_bar]\nx = 100\n").status_bar;
  EXPECT_EQ(x_only.x, 100);
  EXPECT_EQ(x_only.y, std::nullopt);

  // The exact ends of the 32-bit range are accepted.
  const auto limits = config_of("[status_bar]\nx = -2147483648\ny = 2147483647\n").status_bar;
  EXPECT_EQ(limits.x, INT32_MIN);
  EXPECT_EQ(limits.y, INT32_MAX);

  // TOML integers have 64 bits, so narrowing must be checked: 3000000000 cut to 32 bits would
  // become -1294967296. The second value is one below the minimum.
  for (const std::string_view line : {"x = 3000000000", "y = -2147483649"}) {
    EXPECT_THAT(error_of("[status_bar]\n" + std::string(line) + "\n"),
                HasSubstr("invalid value: integer out of range, expected i32"))
        << line;
  }
  EXPECT_THAT(error_of("[status_bar]\nx = 1.5\n"), HasSubstr("invalid type: float, expected i32"));
  EXPECT_THAT(error_of("[status_bar]\nenabled = \"yes\"\n"),
              HasSubstr("expected a boolean for key `status_bar.enabled`"));
}

// A missing section and a section without the key both leave the model on; switching it off takes
// an explicit `false`.
TEST(ModelSection, EnabledDefaultsToTrue) {
  EXPECT_TRUE(config_of("").model.enabled);
  EXPECT_TRUE(config_of("[model]\n").model.enabled);
  EXPECT_FALSE(config_of("[model]\nenabled = false\n").model.enabled);
  // 0 is refused rather than read as false.
  EXPECT_THAT(error_of("[model]\nenabled = 0\n"),
              HasSubstr("invalid type: integer, expected a boolean for key `model.enabled`"));
}

} // namespace
} // namespace kestrune::platform
