// CommitRecord: what one commit taught the learner and added to the usage statistics and the
// vocabulary book, kept for the latest commits so that a commit the user erases or regrets can
// be taken back, with its parts: the word transitions recorded (PendingTransition), the typos
// recorded (TypoPair), the counts it added (CommitTally) and what the choice covered
// (SelectionSpan).
//
//   push_commit_record(engine.commit_records, CommitRecord::plain("，"));
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrune/core/candidate/language.h"
#include "kestrune/core/engine/components/usage_counts.h"
#include "kestrune/core/history/commit_context.h"

namespace kestrune::core {

// How much of the composition keys a choice covers.
struct SelectionSpan {
  std::uint64_t consumed = 0; // bytes of the keys, counted from their start
  std::string pinyin;         // the covered pinyin (full pinyin), every "'" removed

  friend bool operator==(const SelectionSpan&, const SelectionSpan&) = default;
};

// A typing error found while matching a choice against the keys.
struct TypoPair {
  std::string typed;    // the letters as typed
  std::string intended; // the syllable chosen for them

  friend bool operator==(const TypoPair&, const TypoPair&) = default;
};

// A word transition recorded with the learner during the commit in progress.
struct PendingTransition {
  std::string word;
  std::optional<std::string> earlier;
  std::optional<std::string> previous;
  std::uint32_t times = 0;

  friend bool operator==(const PendingTransition&, const PendingTransition&) = default;
};

// A gloss word the vocabulary book counted for a commit: shown beside its candidates (a round
// seen), or in the gloss of the committed candidate (`used` when the word itself went out).
struct GlossCount {
  Language language = Language::English;
  std::string word;
  bool used = false;

  friend bool operator==(const GlossCount&, const GlossCount&) = default;
};

// What a commit added to the usage statistics and the vocabulary book.
struct CommitTally {
  UsageCounts usage;
  std::vector<GlossCount> seen;
  std::vector<GlossCount> committed;

  // Adds what another commit added: pieces of one composition erased as one.
  void merge(CommitTally other);

  friend bool operator==(const CommitTally&, const CommitTally&) = default;
};

struct CommitRecord {
  std::string text;
  std::string pinyin; // empty in plain records
  std::vector<PendingTransition> transitions;
  std::vector<TypoPair> typos;
  std::optional<std::string> chosen_word;
  std::optional<std::pair<std::string, std::string>> run_choice; // (keys, word)
  std::vector<CommittedWord> made_words; // the user words the commit made, with their pinyin
  std::uint64_t char_count = 0;          // characters of `text`
  // The sentence under whose record the learner also holds this commit's transitions: its own
  // text when it was committed whole as a sentence, the whole composition's when it was one of
  // the pieces the composition was chosen in; none otherwise.
  std::optional<std::string> sentence;
  // Characters of `text` the user erased afterwards with Backspace, while the caret stayed
  // where the commits left it. Erased whole, the commit is taken back.
  std::uint64_t erased_chars = 0;
  std::uint64_t commit_id = 0; // 0 in plain records
  CommitTally tally;
  // The commit context's words before this commit.
  PrecedingWords preceding;

  // A record of the text alone, for commits that teach the learner nothing.
  static CommitRecord plain(std::string text, PrecedingWords preceding = {});

  friend bool operator==(const CommitRecord&, const CommitRecord&) = default;
};

// The engine keeps this many records, oldest first: enough for the pieces of a long
// composition chosen one character at a time, so that erasing it takes all of them back.
inline constexpr std::size_t kMaxCommitRecords = 32;

// Appends `record`, removing the oldest first when kMaxCommitRecords are held. A record of no
// characters is dropped.
void push_commit_record(std::vector<CommitRecord>& records, CommitRecord record);

// Removes every record whose text is exactly `text`; the others keep their order.
void remove_commit_records_with_text(std::vector<CommitRecord>& records, std::string_view text);

} // namespace kestrune::core
