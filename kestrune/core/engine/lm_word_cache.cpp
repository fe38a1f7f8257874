#include "kestrune/core/engine/lm_word_cache.h"

namespace kestrune::core {

namespace {

constexpr std::uint32_t kStoredUnknown = 0xFFFFFFFF;

} // namespace

LmWord LmWordCache::resolve(const NgramModel& model, std::size_t source, std::uint32_t slot,
                            std::string_view text) {
  if (source >= tables_.size()) {
    tables_.resize(source + 1);
  }
  Table& table = tables_[source];
  const std::size_t page = slot / kPageEntries;
  if (page >= table.size()) {
    table.resize(page + 1);
  }
  if (!table[page]) {
    table[page] = std::make_unique<Page>(); // zero: nothing resolved
  }
  std::uint32_t& stored = (*table[page])[slot % kPageEntries];
  if (stored == 0) {
    const LmWord word = model.word_id(text);
    stored = word == kUnknownLmWord ? kStoredUnknown : word + 1;
  }
  return stored == kStoredUnknown ? kUnknownLmWord : stored - 1;
}

} // namespace kestrune::core
