// The parser against a literal transcription of its algorithm: every position's list copied and
// ranked with rank_segmentations, every part's list multiplied out before one final ranking.
// The parser itself ranks without copying and keeps eight readings per part; both must agree.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kestrune/base/text.h"
#include "kestrune/core/parser/initial.h"
#include "kestrune/core/parser/pinyin_parser.h"
#include "kestrune/core/parser/syllable_trie.h"
#include "tests/core/parser/segmentation_text.h"

namespace kestrune::core {
namespace {

using test::segmentations_text;

struct Edge {
  std::size_t length;
  bool complete;
};

// lists[j] holds the readings of the first j letters, so the result is lists[n], empty when the
// part cannot be read to its end. Each edge is at least one letter long and leads forward, so
// lists[j] is complete by the time the loop reaches j.
std::vector<Segmentation> part_as_written(const std::string& part, bool last) {
  const std::size_t n = part.size();
  std::vector<std::vector<Segmentation>> lists(n + 1);
  // One empty reading of no letters starts the walk; with lists[0] empty the loop would skip every
  // position.
  lists[0].push_back({});
  for (std::size_t j = 0; j < n; ++j) {
    if (lists[j].empty()) {
      continue;
    }
    // Ranking cuts the list to eight before it is extended, which keeps the copying bounded on
    // long parts.
    rank_segmentations(lists[j]);
    const std::string rest = part.substr(j);
    const PrefixMatch match = syllable_trie().match_prefixes(rest);
    std::vector<Edge> edges;
    for (const std::uint8_t length : match.found()) {
      edges.push_back({length, true});
    }
    const auto has = [&](std::size_t length, bool complete) {
      for (const Edge& e : edges) {
        if (e.length == length && e.complete == complete) {
          return true;
        }
      }
      return false;
    };
    for (const Initial initial : kInitials) {
      const std::string_view text = initial_text(initial);
      // At the start of zh both z and zh match, which leads to [zh] and [z]'[h].
      if (rest.starts_with(text) && !has(text.size(), true)) {
        edges.push_back({text.size(), false});
      }
    }
    // The unfinished end: zhon starts zhong and begins with no syllable, so the whole rest goes in
    // as [zhon]. For xian the walk could go on to xiang, but the longest match is already the
    // whole rest; for zh the initial has already given the same edge.
    if (last && match.continues && rest.size() != match.longest() && !has(rest.size(), false)) {
      edges.push_back({rest.size(), false});
    }
    for (const Edge& edge : edges) {
      for (const Segmentation& segmentation : lists[j]) {
        Segmentation extended = segmentation;
        extended.push_back({part.substr(j, edge.length), edge.complete});
        lists[j + edge.length].push_back(std::move(extended));
      }
    }
  }
  rank_segmentations(lists[n]);
  return lists[n];
}

// Characters are not checked here, so the result can be compared with parse_pinyin only for
// lower-case letters and apostrophes, with or without white space around them.
std::expected<std::vector<Segmentation>, PinyinError> parse_as_written(const std::string& text) {
  const std::string trimmed(base::trim_white_space(text));
  if (trimmed.empty()) {
    return std::unexpected(PinyinError{PinyinErrorKind::Empty});
  }
  std::vector<std::string> parts;
  std::string part;
  // The added apostrophe closes the last part. Empty parts are dropped, so n' has the single part
  // n, which counts as the last one.
  for (const char c : trimmed + "'") {
    if (c == '\'') {
      if (!part.empty()) {
        parts.push_back(part);
      }
      part.clear();
    } else {
      part += c;
    }
  }
  if (parts.empty()) {
    return std::unexpected(PinyinError{PinyinErrorKind::NoSegmentation});
  }
  // One empty segmentation, so that the first part's readings pass through the product unchanged.
  std::vector<Segmentation> result{{}};
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::vector<Segmentation> readings = part_as_written(parts[k], k + 1 == parts.size());
    if (readings.empty()) {
      return std::unexpected(PinyinError{PinyinErrorKind::NoSegmentation});
    }
    std::vector<Segmentation> product;
    for (const Segmentation& head : result) {
      for (const Segmentation& tail : readings) {
        Segmentation joined = head;
        joined.insert(joined.end(), tail.begin(), tail.end());
        product.push_back(std::move(joined));
      }
    }
    result = std::move(product);
  }
  rank_segmentations(result);
  return result;
}

// The fixed seed gives the same 600 inputs on each run, and a failure prints the text that caused
// it.
TEST(ParsePinyin, AgreesWithTheAlgorithmAsWritten) {
  // Letters drawn mostly from syllables, with stray letters and apostrophes mixed in.
  std::mt19937 random(20240611);
  const auto table = syllable_table();
  const std::string stray = "abcdefghijklmnopqrstuvwxyz'";
  for (int round = 0; round < 600; ++round) {
    std::string typed;
    const int pieces = 1 + static_cast<int>(random() % 7);
    for (int i = 0; i < pieces; ++i) {
      if (random() % 5 == 0) {
        typed += stray[random() % stray.size()];
      } else {
        typed += table[random() % table.size()];
      }
    }
    const auto expected = parse_as_written(typed);
    const auto parsed = parse_pinyin(typed);
    ASSERT_EQ(parsed.has_value(), expected.has_value()) << typed;
    if (parsed) {
      EXPECT_EQ(segmentations_text(*parsed), segmentations_text(*expected)) << typed;
    } else {
      EXPECT_EQ(parsed.error(), expected.error()) << typed;
    }
  }
}

} // namespace
} // namespace kestrune::core
