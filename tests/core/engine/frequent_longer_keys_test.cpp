// A lone initial matches thousands of longer keys, of which the lookup hands out only the most
// frequent; the candidates must be those of the full lookup, the same texts in the same order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/engine.h"
#include "kestrune/dictionary/dictionary.h"
#include "tests/core/sentence/scoring_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tools/container_writer/container_writer.h"

namespace kestrune::core {
namespace {

// The dictionary as a container of a producer that writes no frequency order: looked up whole.
dictionary::Dictionary without_order(const dictionary::Dictionary& parsed,
                                     const kestrune::testing::TempDir& dir) {
  tools::ContainerBuilder builder(format::ContainerKind::Dictionary,
                                  format::Metadata{.name = "sample", .license = "CC0"});
  builder.add_section(format::section_tag("TEXT"), parsed.text().as_str());
  builder.add_section(format::section_tag("KEYS"), parsed.keys().as_str());
  builder.add_table(format::section_tag("INDX"), parsed.index().records());
  builder.add_table(format::section_tag("SLOT"), parsed.slots().records());
  auto mapped = dictionary::map_dictionary(dir.write("whole.zk", builder.bytes()));
  EXPECT_TRUE(mapped);
  EXPECT_EQ(mapped->order().size(), 0u);
  return mapped ? std::move(*mapped) : dictionary::Dictionary();
}

std::vector<std::string> candidates_for(Engine& engine, std::string_view typed) {
  engine.clear_composition();
  for (const char key : typed) {
    engine.type_letter(static_cast<unsigned char>(key));
  }
  std::vector<std::string> texts;
  if (const auto result = query_snapshot(engine)) {
    for (const CandidateItem& item : result->candidates) {
      texts.push_back(item.text);
    }
  }
  return texts;
}

TEST(FrequentLongerKeys, ALoneInitialGetsTheCandidatesOfTheWholeLookup) {
  kestrune::testing::TempDir dir;
  auto parsed = dictionary::parse_dictionary_tsv(test::sample_dictionary_tsv());
  ASSERT_TRUE(parsed);
  ASSERT_GT(parsed->order().size(), 0u);
  dictionary::Dictionary whole = without_order(*parsed, dir);
  // Thousands of keys under x, more than the lookup keeps.
  ASSERT_GT(parsed->prefix_range("x", {0, parsed->index().size()}).size(), 2000u);
  Engine cut = new_engine(std::move(*parsed));
  Engine full = new_engine(std::move(whole));
  for (const std::string_view typed : {"x", "s", "zh", "sh", "y", "j", "d", "w", "xi", "shi"}) {
    SCOPED_TRACE(std::string(typed));
    const std::vector<std::string> expected = candidates_for(full, typed);
    ASSERT_GT(expected.size(), 100u);
    EXPECT_EQ(candidates_for(cut, typed), expected);
  }
}

} // namespace
} // namespace kestrune::core
