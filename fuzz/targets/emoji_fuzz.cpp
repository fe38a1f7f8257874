// The emoji tables on any text: refused, or a table that places its emoji among candidates.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/core/emoji/emoji_table.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Two files, as the engine reads the Chinese table and then the English one.
  const std::size_t split = std::min(text.find('\0'), text.size());
  auto table = core::parse_emoji_tsv(text.substr(0, split));
  if (!table) {
    (void)to_string(table.error());
    return 0;
  }
  if (split < text.size()) {
    if (auto more = core::parse_emoji_tsv(text.substr(split + 1))) {
      core::build_emoji_table(*table, std::move(*more));
    }
  }
  // Candidates named by the text's first words, so that lookups meet the table's own keys.
  std::vector<core::CandidateItem> candidates;
  std::size_t start = 0;
  while (candidates.size() < 6 && start < split) {
    const std::size_t end = std::min(text.find_first_of("\t\n", start), split);
    candidates.push_back({.text = std::string(text.substr(start, end - start)),
                          .kind = static_cast<core::CandidateKind>(candidates.size() % 6)});
    start = text.find('\n', end);
    start = start == std::string_view::npos ? split : start + 1;
  }
  candidates.push_back({.text = "Smile", .kind = core::CandidateKind::English});
  core::insert_emoji_candidates(*table, candidates);
  return 0;
}
