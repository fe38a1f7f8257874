/*
 * Keeps what the user's commits teach: word choices, choices per input string, user words, English
 * words, n-gram transitions, typos and sentence records. A record call refuses text that is not
 * recordable, updates its table and marks it, and save() later writes the marked tables that
 * load_frequency_learner reads back. The user dictionary and the English lists are derived and
 * rebuilt whenever their table changes. claimed_ sums what the sentence records say they taught
 * ngram_; keeping those claims within what ngram_ holds lets a forgotten sentence take back its
 * own counts and no others.
 */
#include "kestrune/learning/frequency_learner.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "kestrune/base/file_io.h"
#include "kestrune/base/log.h"
#include "kestrune/base/path.h"
#include "kestrune/base/text.h"
#include "kestrune/format/hash_index.h"
#include "kestrune/learning/internal/record_text.h"
#include "kestrune/learning/learning_files.h"

namespace kestrune::learning {
namespace {

constexpr std::string_view kImplTarget = "kestrune_learning::frequency_learner::learner_impl";
constexpr std::string_view kTablesTarget = "kestrune_learning::frequency_learner::tables";

using internal::is_recordable;
using internal::saturating_increment;

// Asked before building costly log fields, such as a quoted syllable list, which would be thrown
// away when debug logging is off.
bool debug_enabled() {
  return base::log_enabled(base::LogLevel::Debug, kImplTarget);
}

std::string debug_optional(std::optional<std::string_view> text) {
  return text ? "Some(" + internal::debug_quoted(*text) + ")" : "None";
}

std::string debug_context(const core::Context& context) {
  return "Context { previous: " + debug_optional(context.previous) +
         ", earlier: " + debug_optional(context.earlier) + " }";
}

std::string debug_forgotten(const core::Forgotten& forgotten) {
  return std::string("Forgotten { user_word: ") + (forgotten.user_word ? "true" : "false") +
         ", learning: " + (forgotten.learning ? "true" : "false") + " }";
}

std::string debug_list(std::span<const std::string> items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += (i == 0 ? "" : ", ") + internal::debug_quoted(items[i]);
  }
  return out + "]";
}

// A missing context word passes, since it stands for the sentence start.
bool context_is_recordable(const core::Context& context) {
  return (!context.previous || is_recordable(*context.previous)) &&
         (!context.earlier || is_recordable(*context.earlier));
}

// Adds one to `table[outer][inner]`, creating what is missing; returns true when the pair is new.
bool increment_nested(NestedCounts& table, std::string_view outer, std::string_view inner) {
  // The lookup uses the view itself; a std::string key is built only when an entry has to be
  // created.
  auto words = table.find(outer);
  if (words == table.end()) {
    words = table.emplace(std::string(outer), core::TextMap<std::uint32_t>{}).first;
  }
  auto entry = words->second.find(inner);
  const bool added = entry == words->second.end();
  if (added) {
    // Starts at 0 because the shared increment below brings a new pair to 1.
    entry = words->second.emplace(std::string(inner), 0).first;
  }
  entry->second = saturating_increment(entry->second);
  return added;
}

std::uint32_t nested_count(const NestedCounts& table, std::string_view outer,
                           std::string_view inner) {
  if (table.empty()) {
    return 0; // without hashing: the query asks for thousands of words per key
  }
  const auto words = table.find(outer);
  if (words == table.end()) {
    return 0;
  }
  const auto entry = words->second.find(inner);
  return entry == words->second.end() ? 0 : entry->second;
}

// What a retraction did to a pair. Lowered leaves it in the table with a smaller count; Removed
// means it is gone, so a caller that keeps a running pair count must lower it.
enum class Retracted { Nothing, Lowered, Removed };

// One count less for the pair; an emptied outer entry goes with it.
Retracted retract_nested(NestedCounts& table, std::string_view outer, std::string_view inner) {
  const auto words = table.find(outer);
  if (words == table.end()) {
    return Retracted::Nothing;
  }
  Retracted result = Retracted::Nothing;
  if (const auto entry = words->second.find(inner); entry != words->second.end()) {
    // A count of 1 is erased instead of becoming 0. forget_what_made takes the mere presence of a
    // word under an input as proof that it was chosen, so no zero count may stay behind.
    if (entry->second > 1) {
      --entry->second;
      result = Retracted::Lowered;
    } else {
      words->second.erase(entry);
      result = Retracted::Removed;
    }
  }
  if (words->second.empty()) {
    table.erase(words);
  }
  return result;
}

// Parses `lines` with `parse`; a line that the parser rejects is dropped (with a warning) and
// the rest parsed again, so one bad entry cannot keep every other entry out. Any other failure
// is returned.
template <class Parse>
auto parse_dropping_bad_lines(std::vector<std::string>& lines, Parse parse,
                              std::string_view skipped_message)
    -> std::invoke_result_t<Parse, std::string_view> {
  // Each round joins and parses all lines again, and either returns or erases one line, so the
  // loop ends. `lines` belongs to the caller and is left holding just the accepted lines, which
  // the rebuild functions then test for emptiness.
  for (;;) {
    std::string text;
    for (const std::string& line : lines) {
      text += line;
    }
    auto parsed = parse(std::string_view(text));
    if (parsed) {
      return parsed;
    }
    const dictionary::DictionaryError& error = parsed.error();
    // An arena overflow is no fault of one line; dropping lines one by one would not end.
    if (error.kind != dictionary::DictionaryError::Kind::Parse || error.line == 0 ||
        error.line > lines.size() || error.detail == dictionary::kDictionaryTooLarge) {
      return parsed;
    }
    base::log_warn(kTablesTarget, skipped_message, {{"error", dictionary::to_string(error)}});
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(error.line - 1));
  }
}

} // namespace

// Counts a pick of `word` whatever keys led to it; record_input_choice keeps the separate count
// per input string. retract_choice takes back one such pick.
void FrequencyLearner::record_choice(std::string_view word) {
  if (!is_recordable(word)) {
    return;
  }
  auto entry = choices_.find(word);
  if (entry == choices_.end()) {
    entry = choices_.emplace(std::string(word), 0).first;
  }
  entry->second = saturating_increment(entry->second);
  mark(Table::Choices);
  base::log_debug(kImplTarget, "记录用户选择", {{"text", word}});
}

std::uint32_t FrequencyLearner::choice_count(std::string_view word) const {
  if (choices_.empty()) {
    return 0; // without hashing: the query asks for thousands of words per key
  }
  const auto entry = choices_.find(word);
  return entry == choices_.end() ? 0 : entry->second;
}

// Counts `word` as chosen for the keys `input`. input_choice_pairs_ is the number of (input, word)
// pairs over the whole nested table, so code that adds or removes a pair has to adjust it or count
// again.
void FrequencyLearner::record_input_choice(std::string_view input, std::string_view word) {
  if (!is_recordable(input) || !is_recordable(word)) {
    return;
  }
  if (increment_nested(input_choices_, input, word)) {
    ++input_choice_pairs_;
  }
  // What the user chooses for the keys now replaces an earlier refusal of their lead.
  if (word != kDeclinedLeadWord) {
    Retracted retracted = Retracted::Nothing;
    // retract_nested takes one count per call: a refusal counted three times goes through Lowered,
    // Lowered, Removed. When there was no refusal, the first call returns Nothing and ends the
    // loop.
    do {
      retracted = retract_nested(input_choices_, input, kDeclinedLeadWord);
    } while (retracted == Retracted::Lowered);
    if (retracted == Retracted::Removed) {
      --input_choice_pairs_;
    }
  }
  mark(Table::InputChoices);
  // Tested after the refusal has been taken out: at the bound, a new choice that replaces a
  // refusal adds one pair and drops one, so nothing is halved.
  if (input_choice_pairs_ > kMaxInputChoicePairs) {
    halve_input_choices();
  }
  base::log_debug(kImplTarget, "记录输入串下的选择", {{"input", input}, {"text", word}});
}

std::uint32_t FrequencyLearner::input_choice_count(std::string_view input,
                                                   std::string_view word) const {
  return nested_count(input_choices_, input, word);
}

// Raw input is stored as a pair under the reserved word kRawInputWord, so it shares the bound, the
// halving and the file of the input choices.
void FrequencyLearner::record_raw_input(std::string_view input) {
  record_input_choice(input, kRawInputWord);
}

std::uint32_t FrequencyLearner::raw_input_count(std::string_view input) const {
  return input_choice_count(input, kRawInputWord);
}

// While a refusal is on record, another one changes nothing. A refusal recorded here has the count
// 1, so halve_input_choices drops it.
void FrequencyLearner::record_declined_lead(std::string_view input) {
  if (!lead_declined(input)) {
    record_input_choice(input, kDeclinedLeadWord);
  }
}

bool FrequencyLearner::lead_declined(std::string_view input) const {
  return input_choice_count(input, kDeclinedLeadWord) != 0;
}

// Takes back one record_choice. An unknown word returns before mark(), so the table is not written
// for nothing, and the last count erases the word.
void FrequencyLearner::retract_choice(std::string_view word) {
  const auto entry = choices_.find(word);
  if (entry == choices_.end()) {
    return;
  }
  if (entry->second > 1) {
    --entry->second;
  } else {
    choices_.erase(entry);
  }
  mark(Table::Choices);
  base::log_debug(kImplTarget, "撤销用户选择", {{"text", word}});
}

// Undoes one count of record_input_choice, but does not bring back a refusal which that call
// cleared. Only Removed changes the pair count, while Lowered still leaves something to save.
void FrequencyLearner::retract_input_choice(std::string_view input, std::string_view word) {
  const Retracted retracted = retract_nested(input_choices_, input, word);
  if (retracted == Retracted::Removed) {
    --input_choice_pairs_;
  }
  if (retracted != Retracted::Nothing) {
    mark(Table::InputChoices);
  }
}

// Lowers the pair in ngram_ only; retract_sentence_transition lowers a sentence's claim on it.
// When all counts of a pair are claimed, that call has to come first: with 2 held and 2 claimed,
// taking 1 here leaves the claim too high and the record is dropped.
void FrequencyLearner::retract_transition(const core::Context& context, std::string_view word,
                                          std::uint32_t times) {
  ngram_.remove_transition(context, word, times);
  mark(Table::Ngram);
  // A pair taken below what the records claim of it (a commit taken back twice, a count that
  // had saturated) leaves those records claiming counts that another commit may now teach.
  if (claims_more_than_held(context, word)) {
    // claimed_ is recounted only after the scan, so all records that share the overclaimed pair go
    // together, whichever of them is met first.
    drop_records_naming([&](const TaughtPair& pair) { return claims_more_than_held(pair); });
  }
}

namespace {

// Joins with single spaces, so "ni" and "hao" give "ni hao". record_user_word stores this form and
// retract_user_word compares against it.
std::string joined_pinyin(std::span<const std::string> syllables) {
  std::string pinyin;
  for (std::size_t i = 0; i < syllables.size(); ++i) {
    if (i != 0) {
      pinyin += ' ';
    }
    pinyin += syllables[i];
  }
  return pinyin;
}

} // namespace

// Keeps one reading per word: a different reading replaces the stored one, and the same reading
// returns before anything is marked or rebuilt.
void FrequencyLearner::record_user_word(std::string_view word,
                                        std::span<const std::string> syllables) {
  if (!is_recordable(word) || syllables.empty()) {
    return;
  }
  std::string pinyin = joined_pinyin(syllables);
  if (!is_recordable(pinyin)) {
    return;
  }
  // `pinyin` is passed as an lvalue and copied, so it is still intact for the comparison and the
  // move below.
  auto [entry, inserted] = user_words_.try_emplace(std::string(word), pinyin);
  if (!inserted) {
    if (entry->second == pinyin) {
      return;
    }
    entry->second = std::move(pinyin);
  }
  mark(Table::UserWords);
  rebuild_user_dictionary();
  if (debug_enabled()) {
    base::log_debug(kImplTarget, "记录用户词",
                    {{"text", word}, {"syllables", debug_list(syllables)}});
  }
}

// Removes the word only if its stored reading is the one being retracted. Once a later record has
// replaced the reading, undoing the earlier record leaves the word alone.
void FrequencyLearner::retract_user_word(std::string_view word,
                                         std::span<const std::string> syllables) {
  const auto entry = user_words_.find(word);
  if (entry == user_words_.end() || entry->second != joined_pinyin(syllables)) {
    return;
  }
  user_words_.erase(entry);
  mark(Table::UserWords);
  rebuild_user_dictionary();
  if (debug_enabled()) {
    base::log_debug(kImplTarget, "撤销用户词", {{"text", word}});
  }
}

// Null when there are no user words or no rebuild has succeeded yet. The pointer leads into this
// learner, and a later change to the user words replaces or resets what it points to.
const dictionary::Dictionary* FrequencyLearner::user_dictionary() const {
  return user_dictionary_ ? &*user_dictionary_ : nullptr;
}

void FrequencyLearner::record_english_word(std::string_view word) {
  add_english_word(word, /*english_mode=*/false);
}

void FrequencyLearner::record_english_mode_word(std::string_view word) {
  add_english_word(word, /*english_mode=*/true);
}

// Words are keyed by their ASCII lower-case form, while `written` keeps the first spelling seen:
// "Hello" and then "hello" make one entry, written "Hello", with the count 2.
void FrequencyLearner::add_english_word(std::string_view word, bool english_mode) {
  if (!is_recordable(word)) {
    return;
  }
  auto [entry, inserted] = english_.try_emplace(base::ascii_lower(word),
                                                EnglishWord{std::string(word), 0, english_mode});
  entry->second.count = saturating_increment(entry->second.count);
  // Learned in pinyin input once, the word is offered there from then on.
  entry->second.english_mode_only = entry->second.english_mode_only && english_mode;
  const std::uint32_t count = entry->second.count;
  mark(Table::English);
  rebuild_english_words();
  base::log_debug(kImplTarget, "记录个人英文词", {{"word", word}, {"count", count}});
}

const dictionary::WordList* FrequencyLearner::english_words() const {
  return english_list_ ? &*english_list_ : nullptr;
}

// There are three cases. When some words but not all belong to English mode alone, a separate list
// without them is returned; when none do, the whole list serves; when all do, the result is null.
const dictionary::WordList* FrequencyLearner::pinyin_english_words() const {
  if (pinyin_english_list_) {
    return &*pinyin_english_list_;
  }
  // Without words of English mode alone, pinyin input offers the whole list.
  return english_mode_words_ == 0 ? english_words() : nullptr;
}

void FrequencyLearner::record_transition(const core::Context& context, std::string_view word,
                                         std::uint32_t times) {
  if (times == 0 || !is_recordable(word) || !context_is_recordable(context)) {
    return;
  }
  // When adding made ngram_ halve its counts, the sentence records are halved as many times.
  // Otherwise they would go on claiming the old, larger counts.
  if (const std::uint32_t halvings = ngram_.add_transition(context, word, times); halvings != 0) {
    halve_sentence_records(halvings);
  }
  mark(Table::Ngram);
  if (debug_enabled()) {
    base::log_debug(kImplTarget, "记录词转移",
                    {{"context", debug_context(context)}, {"word", word}, {"times", times}});
  }
}

const core::PersonalNgram* FrequencyLearner::personal_ngram() const {
  return ngram_.total() != 0 ? &ngram_ : nullptr;
}

namespace {

// The stored form of a context word: "<s>" for none.
std::string context_word(const std::optional<std::string_view>& word) {
  return std::string(word.value_or(core::kSentenceStartWord));
}

std::optional<std::string_view> from_context_word(std::string_view word) {
  return word == core::kSentenceStartWord ? std::nullopt : std::optional(word);
}

// The pair of `pairs` that `word` after `context` taught, if any.
std::vector<TaughtPair>::iterator find_taught(std::vector<TaughtPair>& pairs,
                                              const core::Context& context, std::string_view word) {
  // The context is brought to its stored form first, so a missing word matches the "<s>" kept in a
  // pair.
  const std::string earlier = context_word(context.earlier);
  const std::string previous = context_word(context.previous);
  return std::find_if(pairs.begin(), pairs.end(), [&](const TaughtPair& pair) {
    return pair.earlier == earlier && pair.previous == previous && pair.word == word;
  });
}

// The context holds views of the pair's strings, so the pair has to stay in place while the
// context is used.
core::Context context_of(const TaughtPair& pair) {
  return core::Context{.previous = from_context_word(pair.previous),
                       .earlier = from_context_word(pair.earlier)};
}

} // namespace

// Remembers that committing `sentence` taught `word` after `context`, so that
// forget_sentence_record can take it back. record_transition has to run first: the claim is capped
// by what ngram_ already holds, and with nothing held there is nothing to record.
void FrequencyLearner::record_sentence_transition(std::string_view sentence,
                                                  const core::Context& context,
                                                  std::string_view word, std::uint32_t times) {
  if (times == 0 || !is_recordable(sentence) || !is_recordable(word) ||
      !context_is_recordable(context)) {
    return;
  }
  // A record claims no more of a pair than the pair holds beyond the other records' claims.
  const auto unclaimed = [](std::uint32_t held, std::uint32_t claimed) {
    // Taking the minimum first keeps the unsigned subtraction from wrapping: 3 held and 5 claimed
    // give 0.
    return held - std::min(held, claimed);
  };
  // With times = 2, 5 held and 4 already claimed, the claim is 1.
  std::uint32_t claim = std::min(times, unclaimed(ngram_.count(context.previous, word),
                                                  claimed_.count(context.previous, word)));
  // With a previous word the transition is also counted as a trigram. The same bigram may have
  // been taught after other earlier words, so the trigram can have fewer unclaimed counts, and the
  // lower number decides.
  if (context.previous) {
    const std::string earlier = context_word(context.earlier);
    claim = std::min(claim, unclaimed(ngram_.count(earlier, *context.previous, word),
                                      claimed_.count(earlier, *context.previous, word)));
  }
  if (claim == 0) {
    return;
  }
  auto entry = sentences_.find(sentence);
  if (entry == sentences_.end()) {
    // The loop, unlike a single test, also brings a table that is already over the bound back
    // below it.
    while (sentences_.size() >= kMaxSentenceRecords) {
      // The sentence committed least recently; a scan, once per new sentence at the bound.
      const auto oldest =
          std::min_element(sentences_.begin(), sentences_.end(), [](const auto& a, const auto& b) {
            return a.second.last_committed < b.second.last_committed;
          });
      // Only the claims of the evicted sentence are released. ngram_ keeps the counts, which from
      // now on belong to no record and can be claimed by another.
      for (const TaughtPair& pair : oldest->second.pairs) {
        claimed_.remove_transition(context_of(pair), pair.word, pair.count);
      }
      sentences_.erase(oldest);
    }
    entry = sentences_.emplace(std::string(sentence), SentenceRecord{}).first;
  }
  // A running number, not a time. It grows with each pair recorded rather than with each sentence,
  // and only its order matters when the oldest record is sought.
  entry->second.last_committed = ++sentence_commits_;
  std::vector<TaughtPair>& pairs = entry->second.pairs;
  if (const auto same = find_taught(pairs, context, word); same != pairs.end()) {
    // The limit is tested before adding, so the count stops at UINT32_MAX instead of wrapping.
    same->count = same->count > UINT32_MAX - claim ? UINT32_MAX : same->count + claim;
  } else {
    pairs.push_back(TaughtPair{context_word(context.earlier), context_word(context.previous),
                               std::string(word), claim});
  }
  // Adds the capped claim, not `times`, so that claimed_ stays the sum of the counts in the
  // records.
  claimed_.add_transition(context, word, claim);
  mark(Table::Sentences);
}

// Lowers the sentence's claim and claimed_ together, and leaves ngram_ to retract_transition. A
// record left without pairs is erased, so it takes up no place under kMaxSentenceRecords.
void FrequencyLearner::retract_sentence_transition(std::string_view sentence,
                                                   const core::Context& context,
                                                   std::string_view word, std::uint32_t times) {
  const auto entry = sentences_.find(sentence);
  if (entry == sentences_.end()) {
    return;
  }
  std::vector<TaughtPair>& pairs = entry->second.pairs;
  const auto same = find_taught(pairs, context, word);
  if (same == pairs.end()) {
    return;
  }
  // The claim may have been capped below what the commit taught, so no more than the record holds
  // is taken: 2 asked of a claim of 1 takes 1.
  const std::uint32_t taken = std::min(same->count, times);
  claimed_.remove_transition(context, word, taken);
  same->count -= taken;
  if (same->count == 0) {
    pairs.erase(same);
  }
  if (pairs.empty()) {
    sentences_.erase(entry);
  }
  mark(Table::Sentences);
}

// Takes from ngram_ exactly what this record claims, so what other commits taught stays: of 5 held
// with 2 claimed here, 3 are left. The record is erased after the loop because the contexts passed
// on are views of its strings.
bool FrequencyLearner::forget_sentence_record(std::string_view text) {
  const auto entry = sentences_.find(text);
  if (entry == sentences_.end()) {
    return false;
  }
  for (const TaughtPair& pair : entry->second.pairs) {
    ngram_.remove_transition(context_of(pair), pair.word, pair.count);
    claimed_.remove_transition(context_of(pair), pair.word, pair.count);
  }
  sentences_.erase(entry);
  mark(Table::Sentences);
  mark(Table::Ngram);
  return true;
}

// Builds claimed_ anew from the records. It is needed after any step that erases or shrinks
// records without adjusting claimed_ pair by pair, as drop_records_naming, halve_sentence_records
// and forget_word do.
void FrequencyLearner::count_claims() {
  claimed_ = core::PersonalNgram(/*max_entries=*/0);
  for (const auto& [sentence, record] : sentences_) {
    for (const TaughtPair& pair : record.pairs) {
      claimed_.add_transition(context_of(pair), pair.word, pair.count);
    }
  }
}

// Drops a whole record as soon as `names` accepts one of its pairs, while ngram_ keeps the counts.
// `names` may read claimed_, which does not change until the scan is over.
template <class Names> std::size_t FrequencyLearner::drop_records_naming(Names names) {
  const std::size_t dropped = std::erase_if(sentences_, [&](const auto& entry) {
    return std::any_of(entry.second.pairs.begin(), entry.second.pairs.end(), names);
  });
  if (dropped != 0) {
    count_claims();
    mark(Table::Sentences);
  }
  return dropped;
}

// Tells whether a claim exceeds what ngram_ holds, for the bigram or for the trigram; an equal
// claim is allowed. With 4 and 2 held, a claim of 3 on both is too much because of the trigram.
// Without a previous word only the bigram counts.
bool FrequencyLearner::more_than_held(const core::Context& context, std::string_view word,
                                      std::uint32_t bigram, std::uint32_t trigram) const {
  return bigram > ngram_.count(context.previous, word) ||
         (context.previous &&
          trigram > ngram_.count(context_word(context.earlier), *context.previous, word));
}

// Tests the claims of all records together, as summed in claimed_, whereas the first pass of
// drop_overclaiming_records tests the count of one pair alone.
bool FrequencyLearner::claims_more_than_held(const core::Context& context,
                                             std::string_view word) const {
  const std::uint32_t trigram =
      context.previous ? claimed_.count(context_word(context.earlier), *context.previous, word) : 0;
  return more_than_held(context, word, claimed_.count(context.previous, word), trigram);
}

bool FrequencyLearner::claims_more_than_held(const TaughtPair& pair) const {
  return claims_more_than_held(context_of(pair), pair.word);
}

// Brings the claims back within what ngram_ holds, which loading needs because the two tables come
// from separate files. Take a pair held 3 times and claimed 5 times by one record and 2 by
// another: the first pass drops the 5, the recount leaves 2, and the second pass keeps the other
// record. A single pass over the sum, 7 against 3, would drop both.
std::size_t FrequencyLearner::drop_overclaiming_records() {
  // A record that alone claims more than a pair holds is the one that fell out of step; the
  // records beside it on its other pairs may still be true.
  const std::size_t dropped = drop_records_naming([&](const TaughtPair& pair) {
    return more_than_held(context_of(pair), pair.word, pair.count, pair.count);
  });
  // Then every record naming a pair that the records left claim more of together.
  return dropped +
         drop_records_naming([&](const TaughtPair& pair) { return claims_more_than_held(pair); });
}

void FrequencyLearner::halve_sentence_records(std::uint32_t times) {
  // Shifting a 32-bit count by 32 or more is undefined, so larger values are cut to 32 and the
  // lambda below turns that into 0. A count of 6 halved twice becomes 1.
  const unsigned shift = std::min(times, 32u);
  for (auto entry = sentences_.begin(); entry != sentences_.end();) {
    std::erase_if(entry->second.pairs, [&](TaughtPair& pair) {
      pair.count = shift >= 32 ? 0 : pair.count >> shift;
      return pair.count == 0;
    });
    entry = entry->second.pairs.empty() ? sentences_.erase(entry) : std::next(entry);
  }
  // Summed again from the halved records instead of halving the old sum: claims of 3 and 3 become
  // 1 and 1, which is 2, while half of 6 would be 3.
  count_claims();
  mark(Table::Sentences);
}

void FrequencyLearner::record_typo(std::string_view typed, std::string_view intended) {
  if (!is_recordable(typed) || !is_recordable(intended)) {
    return;
  }
  // The result is ignored because no running pair count is kept for typos; save() counts them when
  // it needs the number.
  increment_nested(typos_, typed, intended);
  mark(Table::Typos);
  base::log_debug(kImplTarget, "记录敲错", {{"typed", typed}, {"intended", intended}});
}

void FrequencyLearner::retract_typo(std::string_view typed, std::string_view intended) {
  if (retract_nested(typos_, typed, intended) != Retracted::Nothing) {
    mark(Table::Typos);
  }
}

std::uint32_t FrequencyLearner::typo_count(std::string_view typed,
                                           std::string_view intended) const {
  return nested_count(typos_, typed, intended);
}

// Forgets the word as a user word, as a choice, in the transitions and in the pairs of sentence
// records. English words and typos are not touched, and a record filed under this very text is
// left to forget_sentence.
core::Forgotten FrequencyLearner::forget_word(std::string_view word) {
  core::Forgotten forgotten;
  if (const auto entry = user_words_.find(word); entry != user_words_.end()) {
    user_words_.erase(entry);
    mark(Table::UserWords);
    rebuild_user_dictionary();
    forgotten.user_word = true;
  }
  if (forget_choices(word)) {
    forgotten.learning = true;
  }
  if (ngram_.remove_word(word) != 0) {
    mark(Table::Ngram);
    forgotten.learning = true;
  }
  // The word's transitions are gone: no sentence's record may take them back again later.
  const auto names_word = [&](const TaughtPair& pair) {
    return pair.word == word || pair.previous == word || pair.earlier == word;
  };
  bool erased = false;
  // Only the pairs naming the word are erased, not the whole record as in drop_records_naming, so
  // the sentence's other pairs can still be taken back later.
  for (auto entry = sentences_.begin(); entry != sentences_.end();) {
    if (std::erase_if(entry->second.pairs, names_word) != 0) {
      erased = true;
    }
    entry = entry->second.pairs.empty() ? sentences_.erase(entry) : std::next(entry);
  }
  if (erased) {
    count_claims();
    mark(Table::Sentences);
  }
  // A word that learning made goes with what made it, or its pieces' next joint commit would
  // make it again at once.
  if (forgotten.user_word && forget_what_made(word)) {
    forgotten.learning = true;
  }
  if (debug_enabled()) {
    base::log_debug(kImplTarget, "删除词",
                    {{"text", word}, {"forgotten", debug_forgotten(forgotten)}});
  }
  return forgotten;
}

// input_choices_ is keyed by input string, so finding a word under all of them means walking the
// whole table. Both erase calls on the outer and inner maps keep to the iterators in hand, and
// inputs left empty are removed.
bool FrequencyLearner::forget_choices(std::string_view word) {
  bool removed = false;
  if (const auto entry = choices_.find(word); entry != choices_.end()) {
    choices_.erase(entry);
    mark(Table::Choices);
    removed = true;
  }
  for (auto words = input_choices_.begin(); words != input_choices_.end();) {
    if (const auto entry = words->second.find(word); entry != words->second.end()) {
      words->second.erase(entry);
      --input_choice_pairs_;
      mark(Table::InputChoices);
      removed = true;
    }
    words = words->second.empty() ? input_choices_.erase(words) : std::next(words);
  }
  return removed;
}

// Works from the narrowest claim outwards: first the text as a word, then the record of its whole
// commits, then the pairs chained through it. The result reports a user word separately from the
// other learning.
core::Forgotten FrequencyLearner::forget_sentence(std::string_view text) {
  core::Forgotten forgotten = forget_word(text);
  // A text that was a user word has lost what made it with it. What its words were chosen
  // for, each on its own, was taught by other commits and stays: the user deleted this
  // sentence, not those picks. Committed whole, it takes back what those commits recorded.
  // It may also have been committed in words, one after another (尼 then 号, or picked in
  // pieces): then its pairs chain through it, each after the two words before it, and go too.
  // A chain of pairs from different commits (我在 写 of 我在写报告, 写 文档 of 明天写文档,
  // through 我在写文档) is no commit of it, and what other sentences' records claim of a pair
  // always stays.
  if (forget_sentence_record(text)) {
    forgotten.learning = true;
  }
  // Tested after the record's counts are gone, so pairs that only this record taught no longer
  // look like a commit in pieces. A text that was a user word is skipped because forget_word has
  // already run forget_what_made on it.
  if (!forgotten.user_word && ngram_.holds_pairs_through(text, &claimed_) &&
      forget_what_made(text)) {
    forgotten.learning = true;
  }
  if (debug_enabled()) {
    base::log_debug(kImplTarget, "删除整句的学习",
                    {{"text", text}, {"forgotten", debug_forgotten(forgotten)}});
  }
  return forgotten;
}

bool FrequencyLearner::forget_what_made(std::string_view text) {
  bool removed = false;
  // claimed_ is passed along so that counts claimed by sentence records stay. Taking them would
  // leave those records claiming more than ngram_ holds.
  if (ngram_.remove_pairs_within(text, &claimed_) != 0) {
    mark(Table::Ngram);
    removed = true;
  }
  // The user words inside the text were made from those pairs (pieces that kept following
  // each other), unless the user also committed one on its own: as a candidate (a choice
  // count) or as the whole of a composition (a choice under its keys). Those stay.
  const auto committed_on_its_own = [&](const std::string& word) {
    return choice_count(word) != 0 ||
           std::any_of(input_choices_.begin(), input_choices_.end(),
                       [&](const auto& entry) { return entry.second.contains(word); });
  };
  // The words are copied out first because forget_word erases from user_words_, which would break
  // the loop over it, and goes on using its argument after the table's own string is gone.
  std::vector<std::string> made_inside;
  for (const auto& [word, pinyin] : user_words_) {
    // Strictly shorter, so the text itself is not taken. A byte search is enough, since in valid
    // UTF-8 a word cannot match from the middle of a character.
    if (word.size() < text.size() && text.find(word) != std::string_view::npos &&
        !committed_on_its_own(word)) {
      made_inside.push_back(word);
    }
  }
  for (const std::string& word : made_inside) {
    // An earlier word's own forgetting may have taken this one already.
    if (user_words_.contains(word)) {
      // Calls back into forget_what_made for the inner word. Each level works on a strictly
      // shorter text, so the recursion ends.
      forget_word(word);
      removed = true;
    }
  }
  return removed;
}

// Looks up the same lower-case key that add_english_word stores, so "HELLO" also removes an entry
// written "Hello".
bool FrequencyLearner::forget_english_word(std::string_view word) {
  const auto entry = english_.find(base::ascii_lower(word));
  if (entry == english_.end()) {
    return false;
  }
  english_.erase(entry);
  mark(Table::English);
  rebuild_english_words();
  return true;
}

// Makes room by ageing: a count of 5 becomes 2, and a count of 1 becomes 0 and is dropped. If
// every count was above 1, no pair goes, and the next recorded choice halves the table again.
void FrequencyLearner::halve_input_choices() {
  for (auto words = input_choices_.begin(); words != input_choices_.end();) {
    for (auto entry = words->second.begin(); entry != words->second.end();) {
      entry->second >>= 1;
      entry = entry->second == 0 ? words->second.erase(entry) : std::next(entry);
    }
    words = words->second.empty() ? input_choices_.erase(words) : std::next(words);
  }
  input_choice_pairs_ = nested_pair_count(input_choices_);
}

// Writes the user words as dictionary lines of word, pinyin and one fixed frequency, and parses
// them into the dictionary that lookups use. A line the parser refuses is missing from the
// dictionary but stays in user_words_.
void FrequencyLearner::rebuild_user_dictionary() {
  if (user_words_.empty()) {
    user_dictionary_.reset();
    return;
  }
  std::vector<std::string> lines;
  lines.reserve(user_words_.size());
  for (const auto& [word, pinyin] : user_words_) {
    lines.push_back(word + "\t" + pinyin + "\t" + std::to_string(kUserWordFrequency) + "\n");
  }
  auto rebuilt = parse_dropping_bad_lines(lines, dictionary::parse_dictionary_tsv,
                                          "用户词库里有一个词读不了，已跳过");
  // A failed rebuild keeps the previous dictionary, so until a later one succeeds it can lack the
  // newest word or still hold a removed one.
  if (!rebuilt) {
    base::log_warn(kTablesTarget, "用户词库重建失败",
                   {{"error", dictionary::to_string(rebuilt.error())}});
    return;
  }
  // Tested after parsing, because refused lines have been erased by then. With none left,
  // user_dictionary() answers null instead of pointing to an empty dictionary.
  if (lines.empty()) {
    user_dictionary_.reset();
  } else {
    user_dictionary_ = std::move(*rebuilt);
  }
}

namespace {

// The word list of the English words that `take` accepts; none when it accepts none. A failed
// rebuild keeps `list` as it was.
template <class Take>
void rebuild_word_list(const EnglishWords& words, std::optional<dictionary::WordList>& list,
                       Take take) {
  std::vector<std::string> lines;
  lines.reserve(words.size());
  for (const auto& [key, word] : words) {
    if (take(word)) {
      // One line holds the written form, the lower-case key and the count, for example Hello,
      // hello and 2 with tabs between them.
      lines.push_back(word.written + "\t" + key + "\t" + std::to_string(word.count) + "\n");
    }
  }
  auto rebuilt = parse_dropping_bad_lines(lines, dictionary::parse_word_list,
                                          "个人英文词表里有一个词读不了，已跳过");
  if (!rebuilt) {
    base::log_warn(kTablesTarget, "个人英文词表重建失败",
                   {{"error", dictionary::to_string(rebuilt.error())}});
    return;
  }
  if (lines.empty()) {
    list.reset();
  } else {
    list = std::move(*rebuilt);
  }
}

} // namespace

// Refreshes the whole list, the number of words known from English mode alone and the list without
// those words. pinyin_english_words chooses by the last two, so this has to follow every change to
// english_.
void FrequencyLearner::rebuild_english_words() {
  rebuild_word_list(english_, english_list_, [](const EnglishWord&) { return true; });
  english_mode_words_ = static_cast<std::size_t>(
      std::count_if(english_.begin(), english_.end(),
                    [](const auto& entry) { return entry.second.english_mode_only; }));
  if (english_mode_words_ == 0) {
    pinyin_english_list_.reset(); // the whole list serves pinyin input too
    return;
  }
  rebuild_word_list(english_, pinyin_english_list_,
                    [](const EnglishWord& word) { return !word.english_mode_only; });
}

// Writes each marked table to its own file beside path_; without a path nothing is written. The
// files do not depend on each other: one that fails is logged, and the rest are still tried.
void FrequencyLearner::save() {
  if (!path_) {
    return;
  }
  // `text` is a function so that a table without changes is never turned into text. The counts,
  // used for the log line only, are taken when the array is built.
  struct Step {
    Table table;
    std::filesystem::path path;
    std::string_view saved;
    std::string_view failed;
    std::string_view count_field;
    std::uint64_t count;
    std::function<std::string()> text;
  };
  const Step steps[] = {
      {Table::Choices, *path_, "用户词频已保存", "用户词频保存失败", "entries", choices_.size(),
       [&] { return choice_counts_text(choices_); }},
      {Table::UserWords, sibling_path(*path_, kUserWordsFile), "用户词已保存", "用户词保存失败",
       "entries", user_words_.size(), [&] { return user_words_text(user_words_); }},
      {Table::English, sibling_path(*path_, kEnglishFile), "个人英文词已保存", "个人英文词保存失败",
       "entries", english_.size(), [&] { return english_text(english_); }},
      {Table::Ngram, sibling_path(*path_, kNgramFile), "个人 n-gram 已保存", "个人 n-gram 保存失败",
       "transitions", ngram_.pair_count(), [&] { return ngram_text(ngram_.to_tsv()); }},
      {Table::InputChoices, sibling_path(*path_, kInputChoicesFile), "输入串选择已保存",
       "输入串选择保存失败", "entries", input_choice_pairs_,
       [&] { return input_choices_text(input_choices_); }},
      {Table::Typos, sibling_path(*path_, kTyposFile), "个人敲错表已保存", "个人敲错表保存失败",
       "entries", nested_pair_count(typos_), [&] { return typos_text(typos_); }},
      {Table::Sentences, sibling_path(*path_, kSentencesFile), "整句记录已保存", "整句记录保存失败",
       "sentences", sentences_.size(), [&] { return sentences_text(sentences_); }},
  };
  for (const Step& step : steps) {
    if (!is_dirty(step.table)) {
      continue;
    }
    const auto index = static_cast<std::size_t>(step.table);
    const std::string text = step.text();
    // A change undone before the save (a regretted commit retracted) leaves the file as it is.
    const std::uint64_t digest = format::fnv1a64(text);
    // saved_digests_ holds the digest of each file's text as it was last read or written, so an
    // equal digest means the file already says the same.
    if (saved_digests_[index] == digest) {
      dirty_[index] = false;
      continue;
    }
    const std::string shown = base::path_to_utf8(step.path);
    // The mark and the digest change only once the write has succeeded, so a failed table stays
    // marked and the next save tries it again.
    if (auto written = write_learning_file(step.path, text); written) {
      dirty_[index] = false;
      saved_digests_[index] = digest;
      base::log_info(kImplTarget, step.saved, {{"path", shown}, {step.count_field, step.count}});
    } else {
      base::log_warn(kImplTarget, step.failed,
                     {{"path", shown}, {"error", to_string(written.error())}});
    }
  }
}

FrequencyLearner empty_frequency_learner() {
  return FrequencyLearner();
}

// A file that does not exist leaves its table empty, and lines that cannot be read are counted and
// reported, but a file that fails to be read ends the whole load with an error. Tables with
// derived lists rebuild them as soon as they are filled.
std::expected<FrequencyLearner, LearningFileError>
load_frequency_learner(const std::filesystem::path& user_tsv) {
  FrequencyLearner learner;
  using Table = FrequencyLearner::Table;
  struct File {
    Table table;
    std::filesystem::path path;
    std::function<std::size_t(std::string_view)> read;
  };
  const File files[] = {
      {Table::Choices, user_tsv,
       [&](std::string_view text) { return parse_choice_counts(learner.choices_, text); }},
      {Table::UserWords, sibling_path(user_tsv, kUserWordsFile),
       [&](std::string_view text) {
         const std::size_t bad = parse_user_words(learner.user_words_, text);
         learner.rebuild_user_dictionary();
         return bad;
       }},
      {Table::Ngram, sibling_path(user_tsv, kNgramFile),
       [&](std::string_view text) {
         auto parsed = core::PersonalNgram::from_tsv(text);
         learner.ngram_ = std::move(parsed.table);
         return parsed.bad_lines.size();
       }},
      {Table::InputChoices, sibling_path(user_tsv, kInputChoicesFile),
       [&](std::string_view text) {
         const std::size_t bad = parse_input_choices(learner.input_choices_, text);
         learner.input_choice_pairs_ = nested_pair_count(learner.input_choices_);
         return bad;
       }},
      {Table::English, sibling_path(user_tsv, kEnglishFile),
       [&](std::string_view text) {
         const std::size_t bad = parse_english_words(learner.english_, text);
         learner.rebuild_english_words();
         return bad;
       }},
      {Table::Typos, sibling_path(user_tsv, kTyposFile),
       [&](std::string_view text) { return parse_typos(learner.typos_, text); }},
      {Table::Sentences, sibling_path(user_tsv, kSentencesFile),
       [&](std::string_view text) { return parse_sentences(learner.sentences_, text); }},
  };
  for (const File& file : files) {
    auto text = base::read_text_if_exists(file.path);
    if (!text) {
      return std::unexpected(LearningFileError{text.error()});
    }
    if (!*text) {
      continue;
    }
    // Taken from the file's own text, before parsing, so a table that is changed and changed back
    // can be recognised by save() as already written.
    learner.saved_digests_[static_cast<std::size_t>(file.table)] = format::fnv1a64(**text);
    report_skipped_learning_lines(file.path, file.read(**text));
  }
  // Numbering goes on from the number of records loaded: after 40 records the next commit gets 41.
  learner.sentence_commits_ = learner.sentences_.size();
  // Needed even though drop_overclaiming_records can recount: it does so only after dropping
  // something, and its second pass reads claimed_ in any case. Both steps wait until the n-gram
  // and sentence files have been read.
  learner.count_claims();
  // The records dropped leave the file dirty: the next save writes it without them.
  if (const std::size_t dropped = learner.drop_overclaiming_records(); dropped != 0) {
    base::log_info(kTablesTarget, "有整句记录与个人 n-gram 对不上，已不再用它们",
                   {{"sentences", static_cast<std::uint64_t>(dropped)}});
  }
  learner.path_ = user_tsv;
  return learner;
}

} // namespace kestrune::learning
