// An installed domain dictionary as make data writes it (a container with its title and
// licence in META), loaded as the server loads it and searched by the engine beside a main
// dictionary that lacks its words.
#include "tools/data/builders/dictionary_container.h"

#include "tools/data/tests/temp_folder.h"

#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/engine.h"
#include "kestrune/platform/dictionaries_config.h"
#include "kestrune/platform/extra_dictionaries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::tools::data {
namespace {
namespace domain_dictionary_test {

// An ordinary main dictionary: single characters and everyday words, no idioms.
constexpr std::string_view kMainText = "一\tyi\t900\n"
                                       "守\tshou\t300\n"
                                       "公式\tgong shi\t800\n"
                                       "公\tgong\t300\n"
                                       "式\tshi\t200\n";

// Idioms at the low frequency a word new to the main dictionary is given.
constexpr std::string_view kIdiomsText = "# idioms\n"
                                         "一马当先\tyi ma dang xian\t3\n"
                                         "画蛇添足\thua she tian zu\t3\n"
                                         "守株待兔\tshou zhu dai tu\t3\n";
// Shares the key "gong shi" with 公式 in the main dictionary, at frequency 3 against 800, so the two
// compete for the same input.
constexpr std::string_view kLawText = "公示\tgong shi\t3\n";

// The text must parse, since the value is taken even after a failed EXPECT_TRUE; the parser's
// message is printed to show why.
dictionary::Dictionary parse(std::string_view text) {
  auto parsed = dictionary::parse_dictionary_tsv(text);
  EXPECT_TRUE(parsed.has_value()) << dictionary::to_string(parsed.error());
  return std::move(*parsed);
}

// Writes NAME.zk into `folder` as the data build does, with its Chinese title.
void install(const std::filesystem::path& folder, std::string_view name, std::string_view title,
             std::string_view text) {
  // Kept in a variable because the written file is compared with it below.
  const auto parsed = parse(text);
  auto builder = dictionary_container(
      parsed, {.name = std::string(title), .license = "CC-BY-SA-4.0 AND MIT"});
  // A failed ASSERT returns from this helper only; SetUp goes on, and the test is still marked as
  // failed.
  ASSERT_TRUE(builder.has_value()) << builder.error();
  const auto path = folder / (std::string(name) + ".zk");
  ASSERT_TRUE(builder->write(path).has_value());
  ASSERT_TRUE(check_dictionary_container(parsed, path).has_value());
}

// Types the letters into a cleared composition and returns the candidate texts in ranked order.
// Clearing first lets one engine serve several inputs without letters left from the one before.
// The query runs once, after the last letter.
std::vector<std::string> candidates_for(core::Engine& engine, std::string_view letters) {
  engine.clear_composition();
  for (char letter : letters) {
    engine.type_letter(static_cast<unsigned char>(letter));
  }
  std::vector<std::string> texts;
  // Without a query result the list stays empty.
  if (auto result = core::query_snapshot(engine)) {
    for (const auto& candidate : result->candidates) {
      texts.push_back(candidate.text);
    }
  }
  return texts;
}

// Installs both domain dictionaries before each test, so that a test chooses between them by
// configuration alone and not by which files exist.
class DomainDictionaryTest : public ::testing::Test {
protected:
  void SetUp() override {
    // TempFolder creates only its own folder; the subfolder must exist before install writes into
    // it.
    std::filesystem::create_directories(dicts_);
    install(dicts_, "idioms", "成语", kIdiomsText);
    install(dicts_, "law", "法律", kLawText);
  }

  // Builds a new engine on each call, with the same main dictionary and only the domains that the
  // configuration names. Engines made with different configurations can thus be compared side by
  // side.
  core::Engine engine_with(const platform::DictionariesConfig& config) const {
    core::Engine engine = core::new_engine(parse(kMainText));
    engine.set_dictionaries(platform::load_extra_dictionaries(dicts_, {}, config));
    return engine;
  }

  testing::TempFolder folder_;
  // Must stay declared after folder_: members are initialised in declaration order, and this path
  // is made from it.
  std::filesystem::path dicts_ = folder_ / "dicts";
};

TEST_F(DomainDictionaryTest, TheDefaultDomainsOfferIdiomsTheMainDictionaryLacks) {
  const platform::DictionariesConfig defaults;
  // The rest of the test relies on this default, so a change to it stops here instead of showing
  // up as missing candidates.
  ASSERT_THAT(defaults.domains, ::testing::ElementsAre("idioms"));
  auto loaded = platform::load_extra_dictionaries(dicts_, {}, defaults);
  // The law dictionary lies in the same folder but is not named by the defaults, so just one is
  // loaded.
  ASSERT_EQ(loaded.size(), 1u);
  ASSERT_TRUE(loaded[0].metadata().has_value());
  // The configuration selects by file name, "idioms", while the metadata carries the title given
  // to install.
  EXPECT_EQ(loaded[0].metadata()->name, "成语");
  EXPECT_EQ(loaded[0].entry_count(), 3u);

  core::Engine on = engine_with(defaults);
  // The same main dictionary without domains: it shows that the idioms come from the domain file
  // and are not composed from the main dictionary's words.
  core::Engine off = engine_with({.domains = {}});
  const struct {
    std::string_view letters;
    std::string_view idiom;
  } cases[] = {
      {"yimadangxian", "一马当先"},
      {"huashetianzu", "画蛇添足"},
      {"shouzhudaitu", "守株待兔"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letters);
    EXPECT_THAT(candidates_for(on, c.letters), ::testing::Contains(std::string(c.idiom)));
    EXPECT_THAT(candidates_for(off, c.letters),
                ::testing::Not(::testing::Contains(std::string(c.idiom))));
  }
}

// Both words match "gongshi". 公式 with frequency 800 must stay first, and 公示 with 3 must still be
// offered somewhere in the list.
TEST_F(DomainDictionaryTest, ADomainWordDoesNotPushAnOrdinaryWordDown) {
  core::Engine engine = engine_with({.domains = {"idioms", "law"}});
  const auto texts = candidates_for(engine, "gongshi");
  // Stops the test before texts[0] is read from an empty list.
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "公式");
  EXPECT_THAT(texts, ::testing::Contains(std::string("公示")));
}

} // namespace domain_dictionary_test
} // namespace
} // namespace kestrune::tools::data
