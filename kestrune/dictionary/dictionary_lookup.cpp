// The multi-position lookup: the key is extended syllable by syllable in one buffer while
// binary search narrows the index range; a range of at most kLinearScanLimit records is read
// linearly instead.
#include "kestrune/dictionary/dictionary.h"

#include "kestrune/dictionary/internal/dictionary_data.h"

#include <algorithm>

namespace kestrune::dictionary {
namespace {

bool matches(const SyllableAlternative& alternative, std::string_view syllable) {
  return alternative.complete ? syllable == alternative.text
                              : syllable.starts_with(alternative.text);
}

// The syllable of `key` that starts at byte `at`: up to the next space or the end. Keys of a
// range found for a prefix of `at` bytes are never shorter than that; the check keeps keys of
// a damaged (unsorted) index harmless.
std::string_view syllable_at(std::string_view key, std::size_t at) {
  if (at > key.size()) {
    return {};
  }
  const std::string_view rest = key.substr(at);
  return rest.substr(0, rest.find(' '));
}

template <class Positions> class Matcher {
public:
  Matcher(const internal::DictionaryData& data, const Positions& positions, bool exact_only,
          std::vector<DictionaryMatch>& out, bool* longer = nullptr, std::size_t keep_longer = 0,
          bool* cut = nullptr)
      : data_(data), positions_(positions), exact_only_(exact_only), longer_out_(longer),
        keep_longer_(data.order.empty() ? 0 : keep_longer), cut_(cut), matches_(out) {
    buffer_.reserve(6 * positions_.size());
  }

  void run() && {
    match(0, IndexRange{0, data_.index.size()});
    if (longer_out_) {
      *longer_out_ = longer_;
    }
  }

private:
  // Position i within `range`; the buffer holds the key chosen so far (ending with a space
  // after the first position).
  void match(std::size_t i, IndexRange range) {
    const std::size_t base = buffer_.size();
    const bool last = i + 1 == positions_.size();
    for (const SyllableAlternative& alternative : positions_[i]) {
      buffer_.resize(base);
      buffer_.append(alternative.text);
      const IndexRange found = internal::prefix_range(data_, buffer_, range);
      if (found.empty()) {
        continue;
      }
      if (found.size() <= kLinearScanLimit) {
        scan(i, found, base, alternative);
      } else if (alternative.complete && last) {
        // Keys are unique and sorted, so the key equal to the buffer can only come first.
        if (data_.key(found.begin) == buffer_) {
          report(found.begin, true);
        }
        if (!exact_only_ || longer_out_) {
          buffer_.push_back(' ');
          const IndexRange longer = internal::prefix_range(data_, buffer_, found);
          longer_ = longer_ || !longer.empty();
          if (!exact_only_) {
            report_longer(longer, buffer_.size() - 1);
          }
        }
      } else if (alternative.complete) {
        buffer_.push_back(' ');
        const IndexRange next = internal::prefix_range(data_, buffer_, found);
        if (!next.empty()) {
          match(i + 1, next);
        }
      } else if (!last || exact_only_) {
        // Visit each distinct key syllable that begins with the unfinished text once.
        for (std::size_t j = found.begin; j < found.end;) {
          const std::string_view key = data_.key(j);
          buffer_.resize(base);
          buffer_.append(syllable_at(key, base));
          std::size_t skip_to = j + 1;
          if (last) {
            if (key == buffer_) {
              report(j, true);
            }
            buffer_.push_back(' ');
            const IndexRange longer =
                internal::prefix_range(data_, buffer_, IndexRange{j, found.end});
            longer_ = longer_ || !longer.empty();
            skip_to = longer.end;
          } else {
            buffer_.push_back(' ');
            const IndexRange next =
                internal::prefix_range(data_, buffer_, IndexRange{j, found.end});
            if (!next.empty()) {
              match(i + 1, next);
            }
            skip_to = next.end;
          }
          j = std::max(j + 1, skip_to);
        }
      } else {
        if (cuts(found.size())) {
          // Only the longer keys are cut: the keys of one syllable here are reported first.
          for (std::size_t j = found.begin; j < found.end;) {
            const std::string_view key = data_.key(j);
            buffer_.resize(base);
            buffer_.append(syllable_at(key, base));
            if (key == buffer_) {
              report(j, true);
            }
            buffer_.push_back(' ');
            j = std::max(j + 1,
                         internal::prefix_range(data_, buffer_, IndexRange{j, found.end}).end);
          }
        }
        report_longer(found, base);
      }
    }
    buffer_.resize(base);
  }

  // The records of a small range whose syllables from `base` on match `first` and the
  // alternatives of the later positions.
  void scan(std::size_t i, IndexRange range, std::size_t base, const SyllableAlternative& first) {
    for (std::size_t r = range.begin; r < range.end; ++r) {
      const std::string_view key = data_.key(r);
      if (base > key.size()) {
        continue;
      }
      const KeySyllables syllables(key.substr(base));
      KeySyllables::iterator syllable = syllables.begin();
      if (!matches(first, *syllable++) || !later_positions_match(i, syllable, syllables.end())) {
        continue;
      }
      if (syllable == syllables.end()) {
        report(r, true);
      } else {
        longer_ = true;
        if (!exact_only_) {
          report(r, false);
        }
      }
    }
  }

  // Whether a range of this many records is handed out by frequency: only when it holds far
  // more than the caller keeps, so that the caller would cut it anyway.
  bool cuts(std::size_t records) const { return keep_longer_ > 0 && records > 2 * keep_longer_; }

  // The records of `range` whose key has a space at or after byte `from` (the longer keys; the
  // others are exact): all of them, or when the range is cut the keep_longer_ longer ones whose
  // most frequent word is the most frequent, found along the frequency order.
  void report_longer(IndexRange range, std::size_t from) {
    const auto longer_key = [&](std::size_t r) {
      const std::string_view key = data_.key(r);
      // A key shorter than the bytes already matched comes only from a damaged index: it
      // counts as longer, never as exact.
      return from > key.size() || key.find(' ', from) != std::string_view::npos;
    };
    if (!cuts(range.size())) {
      for (std::size_t r = range.begin; r < range.end; ++r) {
        report(r, !longer_key(r));
      }
      return;
    }
    std::size_t kept = 0;
    for (const std::uint32_t r : data_.order) {
      if (r < range.begin || r >= range.end || !longer_key(r)) {
        continue;
      }
      if (kept == keep_longer_) {
        if (cut_) {
          *cut_ = true;
        }
        return;
      }
      report(r, false);
      ++kept;
    }
  }

  // Whether the syllables from `syllable` on match the positions after i, one each; `syllable`
  // is left after the last one matched.
  bool later_positions_match(std::size_t i, KeySyllables::iterator& syllable,
                             KeySyllables::iterator end) const {
    for (std::size_t k = i + 1; k < positions_.size(); ++k, ++syllable) {
      if (syllable == end) {
        return false;
      }
      const auto& alternatives = positions_[k];
      if (std::none_of(alternatives.begin(), alternatives.end(),
                       [&](const SyllableAlternative& a) { return matches(a, *syllable); })) {
        return false;
      }
    }
    return true;
  }

  void report(std::size_t record, bool exact) {
    longer_ = longer_ || !exact;
    const IndexRecord& index = data_.index[record];
    const std::string_view key = data_.key(record);
    std::uint32_t position = index.first_slot;
    for (const SlotRecord& slot : data_.slots.subspan(index.first_slot, index.slot_count)) {
      matches_.push_back(DictionaryMatch{data_.word(slot), key, slot.frequency, exact, position++});
    }
  }

  const internal::DictionaryData& data_;
  const Positions& positions_;
  bool exact_only_;
  bool* longer_out_; // where to say whether a longer key begins with matching syllables
  bool longer_ = false;
  std::size_t keep_longer_; // 0: every longer key
  bool* cut_;               // where to say that longer keys were left out
  std::string buffer_;
  std::vector<DictionaryMatch>& matches_;
};

template <class Positions>
void lookup_into(const internal::DictionaryData& data, const Positions& positions, bool exact_only,
                 std::vector<DictionaryMatch>& out, bool* longer = nullptr,
                 std::size_t keep_longer = 0, bool* cut = nullptr) {
  if (longer) {
    *longer = false;
  }
  if (positions.empty() ||
      std::any_of(positions.begin(), positions.end(), [](const auto& p) { return p.empty(); })) {
    return;
  }
  Matcher<Positions>(data, positions, exact_only, out, longer, keep_longer, cut).run();
}

template <class Positions>
std::vector<DictionaryMatch> lookup(const internal::DictionaryData& data,
                                    const Positions& positions, bool exact_only,
                                    bool* longer = nullptr) {
  std::vector<DictionaryMatch> matches;
  lookup_into(data, positions, exact_only, matches, longer);
  return matches;
}

} // namespace

std::vector<DictionaryMatch>
Dictionary::lookup_alternatives(std::span<const std::vector<SyllableAlternative>> positions,
                                bool exact_only) const {
  return lookup(data(), positions, exact_only);
}

std::vector<DictionaryMatch>
Dictionary::lookup_alternatives(std::span<const std::span<const SyllableAlternative>> positions,
                                bool exact_only) const {
  return lookup(data(), positions, exact_only);
}

void Dictionary::lookup_alternatives(std::span<const std::vector<SyllableAlternative>> positions,
                                     bool exact_only, std::vector<DictionaryMatch>& out,
                                     std::size_t keep_longer, bool* cut) const {
  lookup_into(data(), positions, exact_only, out, nullptr, keep_longer, cut);
}

std::vector<DictionaryMatch>
Dictionary::lookup_exact(std::span<const std::span<const SyllableAlternative>> positions,
                         bool& longer) const {
  return lookup(data(), positions, /*exact_only=*/true, &longer);
}

std::vector<DictionaryMatch>
Dictionary::lookup_single_alternatives(std::span<const SyllableAlternative> alternatives,
                                       bool exact_only) const {
  std::vector<std::span<const SyllableAlternative>> positions;
  positions.reserve(alternatives.size());
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    positions.push_back(alternatives.subspan(i, 1));
  }
  return lookup(data(), std::span<const std::span<const SyllableAlternative>>(positions),
                exact_only);
}

std::vector<DictionaryMatch>
Dictionary::lookup_syllables(std::span<const std::string_view> syllables, bool last_partial) const {
  std::vector<SyllableAlternative> alternatives;
  alternatives.reserve(syllables.size());
  for (std::string_view syllable : syllables) {
    alternatives.push_back(SyllableAlternative{syllable, true});
  }
  if (!alternatives.empty()) {
    alternatives.back().complete = !last_partial;
  }
  return lookup_single_alternatives(alternatives, false);
}

std::vector<DictionaryMatch> Dictionary::lookup_syllables(std::span<const std::string> syllables,
                                                          bool last_partial) const {
  const std::vector<std::string_view> views(syllables.begin(), syllables.end());
  return lookup_syllables(std::span<const std::string_view>(views), last_partial);
}

std::vector<DictionaryMatch>
Dictionary::lookup_flagged(std::span<const SyllableAlternative> alternatives) const {
  return lookup_single_alternatives(alternatives, true);
}

} // namespace kestrune::dictionary
