/*
 * Each commit shifts a two-word history and joins the current run. The n-gram context is read from
 * the history alone, so clearing just the run leaves that context intact.
 */
#include "kestrune/core/history/commit_context.h"

#include <utility>

namespace kestrune::core {

void CommitContext::start_run(std::string keys) {
  run_words.clear();
  run_keys = std::move(keys);
}

void CommitContext::clear_run() {
  run_words.clear();
  run_open = false;
}

void CommitContext::reset_commit_context() {
  previous.reset();
  earlier.reset();
  run_words.clear();
  run_open = false;
}

void CommitContext::push_committed_word(std::string text, std::vector<std::string> syllables,
                                        bool open) {
  // The old text must move out before `previous` is overwritten below: pushing 世界 after 你好 leaves
  // previous 世界 and earlier 你好.
  if (previous) {
    earlier = std::move(previous->text);
  } else {
    earlier.reset();
  }
  run_words.push_back(CommittedWord{text, syllables});
  previous = CommittedWord{std::move(text), std::move(syllables)};
  run_open = open;
}

PrecedingWords CommitContext::preceding() const {
  return PrecedingWords{.previous = previous, .earlier = earlier};
}

void CommitContext::restore(PrecedingWords words) {
  previous = std::move(words.previous);
  earlier = std::move(words.earlier);
  run_words.clear();
  run_open = false;
}

Context CommitContext::context() const {
  // The views point into `previous` and `earlier`, so use them before the next push, reset or
  // restore.
  Context context;
  if (previous) {
    context.previous = previous->text;
  }
  if (earlier) {
    context.earlier = *earlier;
  }
  return context;
}

} // namespace kestrune::core
