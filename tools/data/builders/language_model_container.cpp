/*
 * Writes the tables of a bigram model into a container unchanged and checks that a written file
 * yields the same model. The check moves from stored bytes to answers: first the word arena and
 * record tables, then the totals, last the scores. The score loops take their words from the
 * expected model and put the same question to both models.
 */
#include "tools/data/builders/language_model_container.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace kestrune::tools::data {

namespace {

// Records are compared byte by byte, so any padding in R would count as well. The sizes are tested
// first because this form of std::equal reads as many records from b as a holds.
template <class R> bool same_records(std::span<const R> a, std::span<const R> b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](const R& x, const R& y) { return std::memcmp(&x, &y, sizeof(R)) == 0; });
}

// The id is not range-checked here; callers pass ids below the word count or taken from the
// successor table.
std::string_view word_of(const lm::BigramModel& model, std::uint32_t id) {
  const lm::WordRecord& record = model.entries().records()[id];
  return model.words().as_str().substr(record.text_offset, record.text_length);
}

} // namespace

ContainerBuilder language_model_container(const lm::BigramModel& model, format::Metadata metadata) {
  metadata.entries = model.word_count();
  ContainerBuilder builder(format::ContainerKind::LanguageModel, std::move(metadata));
  builder.add_section(format::section_tag("WORD"), model.words().as_str());
  builder.add_table(format::section_tag("ENTR"), model.entries().records());
  builder.add_table(format::section_tag("HASH"), model.hash().records());
  builder.add_table(format::section_tag("OFFS"), model.offsets().records());
  builder.add_table(format::section_tag("SUCC"), model.successors().records());
  return builder;
}

std::expected<void, std::string> check_language_model_container(const lm::BigramModel& expected,
                                                                const std::filesystem::path& path) {
  auto mapped = lm::map_language_model(path);
  if (!mapped) {
    return std::unexpected(lm::to_string(mapped.error()));
  }
  if (mapped->words().as_str() != expected.words().as_str() ||
      !same_records(mapped->entries().records(), expected.entries().records()) ||
      !same_records(mapped->hash().records(), expected.hash().records()) ||
      !same_records(mapped->offsets().records(), expected.offsets().records()) ||
      !same_records(mapped->successors().records(), expected.successors().records())) {
    return std::unexpected("the mapped tables differ from the text form");
  }
  if (mapped->total() != expected.total() || mapped->start_id() != expected.start_id()) {
    return std::unexpected("the mapped totals differ from the text form");
  }

  const auto offsets = expected.offsets().records();
  const auto successors = expected.successors().records();
  // The successors of a context run from its own offset up to, but not including, the next one.
  // Offsets 0, 2, 2, 5 give context 0 the rows 0 and 1, context 1 none and context 2 the rows 2 to
  // 4. Writing context + 1 also lets an empty table skip the loop.
  for (std::uint32_t context = 0; context + 1 < offsets.size(); ++context) {
    for (std::uint32_t i = offsets[context]; i < offsets[context + 1]; ++i) {
      const std::string_view previous = word_of(expected, context);
      const std::string_view word = word_of(expected, successors[i].word_id);
      if (mapped->transition_score(previous, word) != expected.transition_score(previous, word)) {
        return std::unexpected("the score of \"" + std::string(word) + "\" after \"" +
                               std::string(previous) + "\" differs");
      }
    }
  }
  for (std::uint32_t id = 0; id < expected.word_count(); ++id) {
    const std::string_view word = word_of(expected, id);
    const auto score = mapped->transition_score(std::nullopt, word);
    // Two missing scores would compare equal, so the mapped score has to be present as well as the
    // same.
    if (!score || score != expected.transition_score(std::nullopt, word)) {
      return std::unexpected("the word \"" + std::string(word) + "\" is not found as stored");
    }
  }
  return {};
}

} // namespace kestrune::tools::data
