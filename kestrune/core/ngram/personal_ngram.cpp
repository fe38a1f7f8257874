/*
 * Counts which words the user commits after which, and blends those counts into candidate scores.
 * The bigram and trigram maps are the source; the context, word and pair totals, the grand total
 * and the entry counts are derived from them. from_counts builds the derived values in one go, and
 * additions and removals then adjust them step by step, so a change to a count must also reach its
 * totals. adjust_score divides by those totals. The TSV form carries the counts alone, and loading
 * it rebuilds the rest.
 */
#include "kestrune/core/ngram/personal_ngram.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "kestrune/base/lines.h"
#include "kestrune/base/text.h"

namespace kestrune::core {

namespace {

constexpr std::uint32_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

// Counts saturate rather than wrap: a wrapped count would turn the user's strongest habit
// into the weakest.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  // The test subtracts because a + b could itself wrap: with b = 5, an `a` above kMaxCount - 5
  // gives kMaxCount.
  return a > kMaxCount - b ? kMaxCount : a + b;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

std::uint32_t clamp_to_u32(std::uint64_t value) {
  return value > kMaxCount ? kMaxCount : static_cast<std::uint32_t>(value);
}

// Takes `amount` off the entry of `key`, removing it when that reaches or passes 0.
template <class Map> void lower_or_remove(Map& map, std::string_view key, std::uint64_t amount) {
  const auto it = map.find(key);
  if (it == map.end()) {
    return;
  }
  if (amount >= it->second) {
    map.erase(it);
  } else {
    // `amount` is below the stored value here, so the cast loses nothing and the subtraction
    // cannot pass 0.
    it->second -= static_cast<typename Map::mapped_type>(amount);
  }
}

// Takes up to `amount` off the count of `word`, dropping its entry (and one of `entries`) when
// that reaches 0; returns what was taken.
std::uint32_t take_count(WordCounts& words, std::string_view word, std::uint32_t amount,
                         std::uint64_t& entries) {
  const auto it = words.find(word);
  if (it == words.end()) {
    return 0;
  }
  // Asked for 5 from a count of 2, this takes 2. Callers lower their totals by the returned
  // number, not by the one they asked for.
  const std::uint32_t taken = std::min(it->second, amount);
  it->second -= taken;
  if (it->second == 0) {
    words.erase(it);
    --entries;
  }
  return taken;
}

// The value under `key`, created empty when missing.
template <class Map> typename Map::mapped_type& entry(Map& map, std::string_view key) {
  // Looked up by view first, so a string is built for the key only when the entry is new.
  auto it = map.find(key);
  if (it == map.end()) {
    it = map.emplace(std::string(key), typename Map::mapped_type{}).first;
  }
  return it->second;
}

// Gives null for a missing key instead of creating it, so the const queries leave the maps as they
// are.
template <class Map>
const typename Map::mapped_type* find_value(const Map& map, std::string_view key) {
  if (map.empty()) {
    return nullptr; // without hashing the key
  }
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

std::uint32_t count_in(const WordCounts& counts, std::string_view word) {
  const std::uint32_t* value = find_value(counts, word);
  return value ? *value : 0;
}

// A row of user-ngram.tsv is split at TAB and LF, and a CR would be read as the line's end.
bool breaks_row(std::string_view text) {
  return text.find_first_of("\t\r\n") != std::string_view::npos;
}

bool breaks_row(const std::optional<std::string_view>& text) {
  return text && breaks_row(*text);
}

// Halves every count of `counts` (dropping what falls to 0) and returns how many entries were
// dropped.
std::uint64_t halve_counts(WordCounts& counts) {
  std::uint64_t dropped = 0;
  for (auto it = counts.begin(); it != counts.end();) {
    // The shift rounds down: 5 becomes 2, and 1 becomes 0 and is erased. The caller subtracts the
    // number of erased entries from its entry count.
    it->second >>= 1;
    if (it->second == 0) {
      it = counts.erase(it);
      ++dropped;
    } else {
      ++it;
    }
  }
  return dropped;
}

void append_count(std::string& out, std::uint32_t count) {
  char digits[16];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, count);
  (void)error; // ten digits always fit
  out.append(digits, end);
}

} // namespace

// Derives every total from the counts alone, which is why both loading and pruning end here. Zero
// counts and the maps they leave empty are removed first, so each entry that gets counted has a
// positive count. The entry limit is not an input; a caller that needs one sets it on the result.
PersonalNgram PersonalNgram::from_counts(BigramCounts bigrams, TrigramCounts trigrams) {
  PersonalNgram table;
  for (auto context = bigrams.begin(); context != bigrams.end();) {
    std::erase_if(context->second, [](const auto& item) { return item.second == 0; });
    if (context->second.empty()) {
      context = bigrams.erase(context);
      continue;
    }
    // If "a" is followed by "b" 3 times and by "c" 2 times, the context total of "a" grows by 5,
    // the word totals of "b" and "c" by 3 and 2, and the grand total by 5.
    std::uint32_t& context_total = entry(table.context_totals_, context->first);
    for (const auto& [word, count] : context->second) {
      context_total = saturating_add(context_total, count);
      std::uint32_t& word_total = entry(table.word_totals_, word);
      word_total = saturating_add(word_total, count);
      table.total_ = saturating_add(table.total_, std::uint64_t{count});
      ++table.bigram_entries_;
    }
    ++context;
  }
  for (auto earlier = trigrams.begin(); earlier != trigrams.end();) {
    auto& pairs = earlier->second;
    for (auto previous = pairs.begin(); previous != pairs.end();) {
      std::erase_if(previous->second, [](const auto& item) { return item.second == 0; });
      previous = previous->second.empty() ? pairs.erase(previous) : std::next(previous);
    }
    if (pairs.empty()) {
      earlier = trigrams.erase(earlier);
      continue;
    }
    // Keyed by the earlier word, then the previous one: each value is the sum over the words that
    // followed that pair. Trigram counts do not enter the word totals or the grand total, which
    // the bigrams already cover.
    WordCounts& pair_totals = entry(table.trigram_context_totals_, earlier->first);
    for (const auto& [previous, words] : pairs) {
      std::uint32_t sum = 0;
      for (const auto& [word, count] : words) {
        sum = saturating_add(sum, count);
        ++table.trigram_entries_;
      }
      pair_totals[previous] = sum;
    }
    ++earlier;
  }
  table.bigrams_ = std::move(bigrams);
  table.trigrams_ = std::move(trigrams);
  return table;
}

PersonalNgram::Parsed PersonalNgram::from_tsv(std::string_view text) {
  BigramCounts bigrams;
  TrigramCounts trigrams;
  std::vector<std::size_t> bad_lines;
  std::vector<std::string_view> fields;
  for (const base::Line& line : base::Lines(text)) {
    const std::string_view row = base::trim_white_space(line.text);
    if (row.empty() || row.front() == '#') {
      continue;
    }
    fields.clear();
    // An empty field between two TABs is kept, so a row has one field more than it has TABs.
    for (std::size_t start = 0;;) {
      const std::size_t tab = row.find('\t', start);
      fields.push_back(row.substr(start, tab == std::string_view::npos ? row.npos : tab - start));
      if (tab == std::string_view::npos) {
        break;
      }
      start = tab + 1;
    }
    // Three fields are previous, word and count; four are earlier, previous, word and count. A row
    // of another length is reported by its line number and loading goes on.
    if (fields.size() != 3 && fields.size() != 4) {
      bad_lines.push_back(line.number);
      continue;
    }
    const std::optional<std::uint32_t> count =
        base::parse_u32(base::trim_white_space(fields.back()));
    if (!count) {
      bad_lines.push_back(line.number);
      continue;
    }
    const std::string_view word = fields[fields.size() - 2];
    // A row that parses but has no word or a count of 0 teaches nothing; it is passed over without
    // being reported as bad.
    if (word.empty() || *count == 0) {
      continue;
    }
    // Rows that repeat the same words add up: counts of 2 and 3 for one pair load as 5. Zero
    // counts were skipped above, so a slot is created only for a row that fills it.
    std::uint32_t* slot = nullptr;
    if (fields.size() == 3) {
      slot = &entry(entry(bigrams, fields[0]), word);
    } else {
      slot = &entry(entry(entry(trigrams, fields[0]), fields[1]), word);
    }
    *slot = saturating_add(*slot, *count);
  }
  return Parsed{from_counts(std::move(bigrams), std::move(trigrams)), std::move(bad_lines)};
}

std::string PersonalNgram::to_tsv() const {
  std::string out;
  {
    // The rows hold views into the keys of bigrams_, so the map must not change before they are
    // written. Sorting makes equal tables give equal text, whatever order the maps are walked in.
    std::vector<std::tuple<std::string_view, std::string_view, std::uint32_t>> rows;
    rows.reserve(bigram_entries_);
    for (const auto& [context, words] : bigrams_) {
      for (const auto& [word, count] : words) {
        rows.emplace_back(context, word, count);
      }
    }
    std::sort(rows.begin(), rows.end());
    for (const auto& [context, word, count] : rows) {
      out.append(context).append("\t").append(word).append("\t");
      append_count(out, count);
      out.push_back('\n');
    }
  }
  // Trigram rows follow all the bigram rows. Reading does not depend on that order, since from_tsv
  // tells the two kinds apart by their number of fields.
  std::vector<std::tuple<std::string_view, std::string_view, std::string_view, std::uint32_t>> rows;
  rows.reserve(trigram_entries_);
  for (const auto& [earlier, pairs] : trigrams_) {
    for (const auto& [previous, words] : pairs) {
      for (const auto& [word, count] : words) {
        rows.emplace_back(earlier, previous, word, count);
      }
    }
  }
  std::sort(rows.begin(), rows.end());
  for (const auto& [earlier, previous, word, count] : rows) {
    out.append(earlier).append("\t").append(previous).append("\t").append(word).append("\t");
    append_count(out, count);
    out.push_back('\n');
  }
  return out;
}

std::uint32_t PersonalNgram::add_transition(const Context& context, std::string_view word,
                                            std::uint32_t times) {
  // Checked before anything is touched, so a refused transition leaves no empty entry behind. The
  // 0 returned here is the same as for an addition that needed no pruning.
  if (word.empty() || times == 0 || breaks_row(word) || breaks_row(context.previous) ||
      breaks_row(context.earlier)) {
    return 0;
  }
  const std::string_view c = context.previous.value_or(kSentenceStartWord);
  WordCounts& words = entry(bigrams_, c);
  const std::size_t entries_before = words.size();
  std::uint32_t& count = entry(words, word);
  // entry() may just have created the word; the difference in size is then 1, otherwise 0.
  bigram_entries_ += words.size() - entries_before;
  // What a saturated count could still take; the totals grow by exactly that.
  const std::uint32_t added = saturating_add(count, times) - count;
  // With the count at kMaxCount - 1 and `times` 5, `added` is 1, and the totals grow by 1 too.
  // Adding 5 to them would leave them above the sum of their counts.
  count += added;
  std::uint32_t& context_total = entry(context_totals_, c);
  context_total = saturating_add(context_total, added);
  std::uint32_t& word_total = entry(word_totals_, word);
  word_total = saturating_add(word_total, added);
  total_ = saturating_add(total_, std::uint64_t{added});

  // A trigram needs a real previous word. When only the earlier one is missing, the sentence start
  // takes its place, so the second word of a sentence is stored as (start, first, second).
  if (context.previous) {
    const std::string_view e = context.earlier.value_or(kSentenceStartWord);
    WordCounts& followers = entry(entry(trigrams_, e), *context.previous);
    const std::size_t followers_before = followers.size();
    std::uint32_t& trigram = entry(followers, word);
    trigram_entries_ += followers.size() - followers_before;
    const std::uint32_t trigram_added = saturating_add(trigram, times) - trigram;
    trigram += trigram_added;
    std::uint32_t& pair_total = entry(entry(trigram_context_totals_, e), *context.previous);
    pair_total = saturating_add(pair_total, trigram_added);
  }

  // A limit of 0 means no limit, and prune() must not run then: its loop would go on halving until
  // nothing was left. The result is the number of halvings, by which a caller can tell that other
  // counts changed as well.
  return max_entries_ != 0 && pair_count() > max_entries_ ? prune() : 0;
}

// One halving can leave the table over its limit (when few counts are 1); halving again right
// away keeps the table bounded instead of pruning anew at every later addition.
std::uint32_t PersonalNgram::prune() {
  std::uint32_t halvings = 0;
  while (pair_count() > max_entries_) {
    ++halvings;
    // Each pass halves every count, bigrams and trigrams alike, so a count of 5 goes to 2, 1 and
    // then 0, dropped on the third pass. Maps that become empty go in the same walk.
    for (auto context = bigrams_.begin(); context != bigrams_.end();) {
      bigram_entries_ -= halve_counts(context->second);
      context = context->second.empty() ? bigrams_.erase(context) : std::next(context);
    }
    for (auto earlier = trigrams_.begin(); earlier != trigrams_.end();) {
      auto& pairs = earlier->second;
      for (auto previous = pairs.begin(); previous != pairs.end();) {
        trigram_entries_ -= halve_counts(previous->second);
        previous = previous->second.empty() ? pairs.erase(previous) : std::next(previous);
      }
      earlier = pairs.empty() ? trigrams_.erase(earlier) : std::next(earlier);
    }
    // The assignment replaces the whole table, limit included, so the limit is carried across it.
    // The totals are recomputed rather than halved because each count rounds down by itself: 3 and
    // 5 become 1 and 2, a sum of 3, while half of 8 is 4.
    const std::uint64_t bound = max_entries_;
    *this = from_counts(std::move(bigrams_), std::move(trigrams_));
    max_entries_ = bound;
  }
  return halvings;
}

void PersonalNgram::remove_transition(const Context& context, std::string_view word,
                                      std::uint32_t times) {
  lower_bigram(context.previous.value_or(kSentenceStartWord), word, times);
  if (context.previous) {
    lower_trigram(context.earlier.value_or(kSentenceStartWord), *context.previous, word, times);
  }
}

void PersonalNgram::lower_bigram(std::string_view previous, std::string_view word,
                                 std::uint32_t amount) {
  const auto words = bigrams_.find(previous);
  if (words == bigrams_.end()) {
    return;
  }
  const std::uint32_t removed = take_count(words->second, word, amount, bigram_entries_);
  if (words->second.empty()) {
    // The outer entry goes with its last word. `previous` is read again below, so it must not be a
    // view of the key freed here.
    bigrams_.erase(words);
  }
  lower_or_remove(context_totals_, previous, removed);
  lower_or_remove(word_totals_, word, removed);
  // The grand total may have saturated below the true sum, so the subtraction is capped to keep it
  // from wrapping.
  total_ -= std::min<std::uint64_t>(total_, removed);
}

// Adjusts only the trigram side. The word, context and grand totals belong to the bigram of the
// same transition, which lower_bigram takes back.
void PersonalNgram::lower_trigram(std::string_view earlier, std::string_view previous,
                                  std::string_view word, std::uint32_t amount) {
  const auto pairs = trigrams_.find(earlier);
  if (pairs == trigrams_.end()) {
    return;
  }
  const auto followers = pairs->second.find(previous);
  if (followers == pairs->second.end()) {
    return;
  }
  const std::uint32_t removed = take_count(followers->second, word, amount, trigram_entries_);
  // Emptied maps are removed from the inside out, since erasing the followers may be what empties
  // the map around them.
  if (followers->second.empty()) {
    pairs->second.erase(followers);
  }
  if (pairs->second.empty()) {
    trigrams_.erase(pairs);
  }
  // The pair total drops by what was really taken, and its maps are cleaned up like those of the
  // counts, so that no total outlives its pair.
  if (const auto totals = trigram_context_totals_.find(earlier);
      totals != trigram_context_totals_.end()) {
    lower_or_remove(totals->second, previous, removed);
    if (totals->second.empty()) {
      trigram_context_totals_.erase(totals);
    }
  }
}

// Removes the word from every position: before or after another word in bigrams, and all three
// places in trigrams. The result sums the removed bigram counts only: with w→w 2, w→x 3 and y→w 4
// it is 9. `w` is read after entries are erased, so it must not view a key of this table.
std::uint32_t PersonalNgram::remove_word(std::string_view w) {
  std::uint64_t removed = 0;
  // The pairs that start with the word go first. A pair of the word with itself goes with them, so
  // the walk below cannot count it twice.
  if (const auto as_context = bigrams_.find(w); as_context != bigrams_.end()) {
    for (const auto& [next, n] : as_context->second) {
      lower_or_remove(word_totals_, next, n);
      removed += n;
    }
    bigram_entries_ -= as_context->second.size();
    bigrams_.erase(as_context);
  }
  if (const auto it = context_totals_.find(w); it != context_totals_.end()) {
    context_totals_.erase(it);
  }
  // Now the word as a follower: each remaining context loses its pair with it, and that context's
  // total falls by the same count.
  for (auto context = bigrams_.begin(); context != bigrams_.end();) {
    if (const auto it = context->second.find(w); it != context->second.end()) {
      const std::uint32_t n = it->second;
      context->second.erase(it);
      --bigram_entries_;
      lower_or_remove(context_totals_, context->first, n);
      removed += n;
    }
    context = context->second.empty() ? bigrams_.erase(context) : std::next(context);
  }
  // No bigram ends in the word any more, so its total is erased whole instead of being lowered
  // pair by pair.
  if (const auto it = word_totals_.find(w); it != word_totals_.end()) {
    word_totals_.erase(it);
  }
  total_ -= std::min(total_, removed);

  // Trigrams that begin with the word go as one block. Their entries are subtracted first, while
  // the block can still be walked.
  if (const auto as_earlier = trigrams_.find(w); as_earlier != trigrams_.end()) {
    for (const auto& [previous, words] : as_earlier->second) {
      trigram_entries_ -= words.size();
    }
    trigrams_.erase(as_earlier);
  }
  if (const auto it = trigram_context_totals_.find(w); it != trigram_context_totals_.end()) {
    trigram_context_totals_.erase(it);
  }
  // In the trigrams that are left, the word can only be the middle or the last one. As the middle
  // word its whole follower map goes along with its pair total; as the last word it leaves just
  // its own count, and the pair total is lowered by that.
  for (auto earlier = trigrams_.begin(); earlier != trigrams_.end();) {
    auto& pairs = earlier->second;
    WordCounts* pair_totals = nullptr;
    if (const auto it = trigram_context_totals_.find(earlier->first);
        it != trigram_context_totals_.end()) {
      pair_totals = &it->second;
    }
    if (const auto as_previous = pairs.find(w); as_previous != pairs.end()) {
      trigram_entries_ -= as_previous->second.size();
      pairs.erase(as_previous);
    }
    if (pair_totals) {
      if (const auto it = pair_totals->find(w); it != pair_totals->end()) {
        pair_totals->erase(it);
      }
    }
    for (auto previous = pairs.begin(); previous != pairs.end();) {
      if (const auto it = previous->second.find(w); it != previous->second.end()) {
        const std::uint32_t n = it->second;
        previous->second.erase(it);
        --trigram_entries_;
        if (pair_totals) {
          lower_or_remove(*pair_totals, previous->first, n);
        }
      }
      previous = previous->second.empty() ? pairs.erase(previous) : std::next(previous);
    }
    if (pairs.empty()) {
      // The key is read from the trigram entry, so the totals must be erased before that entry is.
      trigram_context_totals_.erase(earlier->first);
      earlier = trigrams_.erase(earlier);
    } else {
      ++earlier;
    }
  }
  return clamp_to_u32(removed);
}

// Takes back the learned pairs whose two words stand side by side in `text`. With `spared`, only
// what exceeds its counts goes: 5 held against 2 spared removes 3 and leaves 2.
std::uint64_t PersonalNgram::remove_pairs_within(std::string_view text,
                                                 const PersonalNgram* spared) {
  const auto within = [&](std::string_view previous, std::string_view word) {
    if (previous.empty() || word.empty() || previous == kSentenceStartWord ||
        previous.size() + word.size() > text.size()) {
      return false;
    }
    // The search moves on by one byte, so overlapping places are tried too. In "aab" with "a"
    // before "b", the place at 0 is followed by "a" and fails, and the one at 1 matches.
    for (std::size_t at = text.find(previous); at != std::string_view::npos;
         at = text.find(previous, at + 1)) {
      if (text.substr(at + previous.size()).starts_with(word)) {
        return true;
      }
    }
    return false;
  };
  // Copied out first: lowering an entry may free the keys of the maps being walked.
  struct Pair {
    std::optional<std::string> earlier; // none for a bigram
    std::string previous;
    std::string word;
    std::uint32_t amount = 0;
  };
  std::vector<Pair> pairs;
  for (const auto& [previous, words] : bigrams_) {
    for (const auto& [word, n] : words) {
      const std::uint32_t kept = spared ? spared->count(previous, word) : 0;
      if (n > kept && within(previous, word)) {
        pairs.push_back({std::nullopt, previous, word, n - kept});
      }
    }
  }
  for (const auto& [earlier, previous_words] : trigrams_) {
    for (const auto& [previous, words] : previous_words) {
      for (const auto& [word, n] : words) {
        // Only the last two words have to lie in the text; the earlier one may be any word, or the
        // sentence start.
        const std::uint32_t kept = spared ? spared->count(earlier, previous, word) : 0;
        if (n > kept && within(previous, word)) {
          pairs.push_back({earlier, previous, word, n - kept});
        }
      }
    }
  }
  // Each amount is at most the count held and each entry is listed once, so the amounts sum to
  // exactly what is taken. Bigrams and trigrams both add to it, so one transition stored in both
  // forms counts twice.
  std::uint64_t taken = 0;
  for (const Pair& pair : pairs) {
    if (pair.earlier) {
      lower_trigram(*pair.earlier, pair.previous, pair.word, pair.amount);
    } else {
      lower_bigram(pair.previous, pair.word, pair.amount);
    }
    taken += pair.amount;
  }
  return taken;
}

// Tells whether `text` can be cut from start to end into learned words. Each neighbouring pair
// must be a bigram and each word from the third on a trigram with the two before it, all counted
// above `spared`. Cut as a|b|c, "abc" needs a→b, b→c and the trigram a, b, c; the single pair a→bc
// is enough by itself.
bool PersonalNgram::holds_pairs_through(std::string_view text, const PersonalNgram* spared) const {
  // The learned pairs within the text by where they lie: a word from `from` to `at` followed
  // by one from `at` to `to`.
  struct Step {
    std::size_t from = 0;
    std::size_t at = 0;
    std::size_t to = 0;
  };
  std::vector<Step> steps;
  for (const auto& [previous, words] : bigrams_) {
    // The sentence start is not part of the text, and a previous word as long as the text leaves
    // no room for another after it.
    if (previous.empty() || previous == kSentenceStartWord || previous.size() >= text.size()) {
      continue;
    }
    for (std::size_t at = text.find(previous); at != std::string_view::npos;
         at = text.find(previous, at + 1)) {
      const std::size_t end = at + previous.size();
      for (const auto& [word, n] : words) {
        if (n > (spared ? spared->count(previous, word) : 0) && !word.empty() &&
            text.substr(end).starts_with(word)) {
          steps.push_back({at, end, end + word.size()});
        }
      }
    }
  }
  // A step can only follow one that starts further left, because previous words are not empty. In
  // this order all possible predecessors have been decided before a step is looked at.
  std::sort(steps.begin(), steps.end(),
            [](const Step& a, const Step& b) { return a.from < b.from; });
  // Whether the word from `at` to `to` was learned after the two before it, as one commit
  // after another teaches it.
  const auto learned_after = [&](const Step& before, const Step& step) {
    // The two steps overlap in the middle word: `before` spans earlier and previous, `step` spans
    // previous and word.
    const std::string_view earlier = text.substr(before.from, before.at - before.from);
    const std::string_view previous = text.substr(step.from, step.at - step.from);
    const std::string_view word = text.substr(step.at, step.to - step.at);
    return count(earlier, previous, word) > (spared ? spared->count(earlier, previous, word) : 0);
  };
  // The pairs a chain from the start of the text reaches, each learned after the two words
  // before it.
  std::vector<Step> reached;
  for (const Step& step : steps) {
    // In "abcd", the step 0-1-2 starts a chain. The step 1-2-4 joins it, since it begins where
    // that one's second word does and shares its end, provided the trigram a, b, cd was learned;
    // it ends at 4, so the answer is true.
    const bool chained =
        step.from == 0 || std::any_of(reached.begin(), reached.end(), [&](const Step& before) {
          return before.at == step.from && before.to == step.at && learned_after(before, step);
        });
    if (chained) {
      if (step.to == text.size()) {
        return true;
      }
      reached.push_back(step);
    }
  }
  return false;
}

std::uint32_t PersonalNgram::count(std::optional<std::string_view> previous,
                                   std::string_view word) const {
  // No previous word means the sentence start, the key under which add_transition stores such
  // pairs.
  const WordCounts* words = find_value(bigrams_, previous.value_or(kSentenceStartWord));
  return words ? count_in(*words, word) : 0;
}

std::uint32_t PersonalNgram::count(std::string_view earlier, std::string_view previous,
                                   std::string_view word) const {
  const auto* pairs = find_value(trigrams_, earlier);
  const WordCounts* words = pairs ? find_value(*pairs, previous) : nullptr;
  return words ? count_in(*words, word) : 0;
}

std::uint32_t PersonalNgram::word_total(std::string_view word) const {
  return count_in(word_totals_, word);
}

// Mirrors the early returns of adjust_score: when this is false, that function hands the score
// back unchanged. The two sets of conditions have to be changed together.
bool PersonalNgram::adjusts_after(const Context& context) const {
  if (context_totals_.empty() || total_ == 0 || !context.previous) {
    return false;
  }
  const std::uint32_t* context_total = find_value(context_totals_, *context.previous);
  return context_total != nullptr && *context_total != 0;
}

// Treats `score` as a natural logarithm: exp() turns it back, it is mixed with the probability
// estimated from the user's counts, and the logarithm of the mix is returned.
double PersonalNgram::adjust_score(const Context& context, std::string_view word, double score,
                                   const NgramWeights& weights) const {
  // Without a previous word the score stays as it is, although pairs with the sentence start are
  // counted.
  if (context_totals_.empty() || !context.previous) {
    return score;
  }
  const std::string_view c = *context.previous;
  const std::uint32_t* context_total = find_value(context_totals_, c);
  if (context_total == nullptr || *context_total == 0 || total_ == 0) {
    return score;
  }
  const double c1 = *context_total;
  const double n = static_cast<double>(total_);
  // A word committed once may be a slip: until it is committed again, the unigram share, which
  // reaches beyond the words it followed, counts it as unseen, so one accidental commit cannot
  // put it before every word that reads the same (or begins alike) after every word. Its pair
  // with the word before it counts from the first commit: it acts only after that word, and it
  // is what a sentence committed whole teaches.
  const bool settled = count_in(word_totals_, word) >= kSettledCount;
  const WordCounts* followers = find_value(bigrams_, c);
  const double b = followers ? count_in(*followers, word) : 0;
  const double u = settled ? count_in(word_totals_, word) : 0;
  // Lambda splits the estimate between the word's share of all transitions and its share after
  // this context. With lambda 0.5, u 4, n 100, b 3 and c1 6, p is 0.5 × 0.04 + 3 × 0.5 / 6 = 0.27.
  const double lambda = weights.lambda;
  double p = (1.0 - lambda) * (u / n) + (b * lambda) / c1;

  {
    const std::string_view e = context.earlier.value_or(kSentenceStartWord);
    const auto* pairs = find_value(trigrams_, e);
    const WordCounts* trigram_words = pairs ? find_value(*pairs, *context.previous) : nullptr;
    const WordCounts* pair_totals = find_value(trigram_context_totals_, e);
    const std::uint32_t* pair_total =
        pair_totals ? find_value(*pair_totals, *context.previous) : nullptr;
    // If this pair of words has no recorded followers, p stays the bigram estimate.
    if (trigram_words && pair_total && *pair_total > 0) {
      // Every follower gives up the discount, and the lower order shares out what was given up.
      // With discount 0.5 and followers counted 3 and 1, c2 is 4 and t is 2, so p is weighted 0.5
      // × 2 / 4 = 0.25 and the first word adds 2.5 / 4 = 0.625. A p of 0.27 becomes 0.6925. For a
      // word not seen here, max() stops the discount from going negative.
      const double c2 = *pair_total;
      const double t = static_cast<double>(trigram_words->size());
      const double c3 = count_in(*trigram_words, word);
      // Interpolated absolute discounting, with the bigram estimate as the lower order.
      p = p * (weights.discount * t / c2) + std::max(c3 - weights.discount, 0.0) / c2;
    }
  }

  // The user's share grows with how often the context was seen: with a prior of 4, 6 sightings
  // give 0.6 and 1 gives 0.2, up to max_weight. The floor in the return keeps log() from being
  // given 0.
  const double mu = std::min(c1 / (c1 + weights.prior), weights.max_weight);
  // fmax rather than max: a NaN blend falls to the floor instead of spreading.
  return std::log(
      std::fmax((1.0 - mu) * std::exp(score) + mu * p, std::numeric_limits<double>::min()));
}

} // namespace kestrune::core
