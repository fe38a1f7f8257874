// CommitContext: what the engine remembers of the current run of commits — the word committed
// last and the one before it, which give the n-gram Context of the next word, and the words of
// a run of partial selections that together cover one composition.
//
//   context.push_committed_word("你好", {"ni", "hao"}, /*run_open=*/false);
//   learner.record_transition(context.context(), "世界", 2);   // previous 你好
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::core {

// The two words before a word, as the learner and the personal n-gram table take them. The
// texts are borrowed for the length of one call. `previous` none is the start of a sentence.
struct Context {
  std::optional<std::string_view> previous;
  std::optional<std::string_view> earlier;

  friend bool operator==(const Context&, const Context&) = default;
};

struct CommittedWord {
  std::string text;
  std::vector<std::string> syllables;

  friend bool operator==(const CommittedWord&, const CommittedWord&) = default;
};

// The previous and the earlier word as they stood before a commit: they are the context again
// once the user has erased that commit whole.
struct PrecedingWords {
  std::optional<CommittedWord> previous;
  std::optional<std::string> earlier;

  friend bool operator==(const PrecedingWords&, const PrecedingWords&) = default;
};

struct CommitContext {
  std::vector<CommittedWord> run_words; // the words of the current run, in order
  std::string run_keys;                 // the pinyin of the keys when the run began
  std::optional<CommittedWord> previous;
  std::optional<std::string> earlier;
  bool run_open = false; // the last commit was partial and the run goes on

  // A new run over `keys`; the previous words stay.
  void start_run(std::string keys);
  // Ends the run; the previous words and `run_keys` stay.
  void clear_run();
  // Forgets the previous words and ends the run; `run_keys` stays until the next run begins.
  void reset_commit_context();
  // `text` becomes the previous word (the old previous word's text becomes the earlier one)
  // and joins the run.
  void push_committed_word(std::string text, std::vector<std::string> syllables, bool run_open);

  // The previous words as they stand now.
  PrecedingWords preceding() const;
  // The previous words become these again and the run ends: what was committed after them is
  // gone from the application.
  void restore(PrecedingWords words);

  // The n-gram context of the next word; views into this value.
  Context context() const;

  friend bool operator==(const CommitContext&, const CommitContext&) = default;
};

} // namespace kestrune::core
