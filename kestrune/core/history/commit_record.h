// CommitRecord: what one commit taught the learner, kept for the last four commits so that a
// commit the user regrets can be taken back, with its parts: the word transitions recorded
// (PendingTransition), the typos recorded (TypoPair) and what the choice covered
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

struct CommitRecord {
  std::string text;
  std::string pinyin; // empty in plain records
  std::vector<PendingTransition> transitions;
  std::vector<TypoPair> typos;
  std::optional<std::string> chosen_word;
  std::optional<std::pair<std::string, std::string>> run_choice; // (keys, word)
  std::uint64_t char_count = 0;                                  // characters of `text`
  // Characters of `text` the user erased afterwards with Backspace, while the caret stayed
  // where the commits left it. Erased whole, the commit may be taken back by the next one.
  std::uint64_t erased_chars = 0;
  std::uint64_t commit_id = 0; // 0 in plain records
  // The commit context's words before this commit.
  PrecedingWords preceding;

  // A record of the text alone, for commits that teach the learner nothing.
  static CommitRecord plain(std::string text, PrecedingWords preceding = {});

  friend bool operator==(const CommitRecord&, const CommitRecord&) = default;
};

// The engine keeps this many records, oldest first.
inline constexpr std::size_t kMaxCommitRecords = 4;

// Appends `record`, removing the oldest first when four are held. A record of no characters is
// dropped.
void push_commit_record(std::vector<CommitRecord>& records, CommitRecord record);

// Removes every record whose text is exactly `text`; the others keep their order.
void remove_commit_records_with_text(std::vector<CommitRecord>& records, std::string_view text);

} // namespace kestrune::core
