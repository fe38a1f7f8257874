// The engine's input-log events: the one gate every event passes, and the commit event with
// what it reports of the latest candidate query.
#include <algorithm>
#include <chrono>
#include <utility>

#include "kestrune/core/engine/engine.h"

namespace kestrune::core {

namespace {

// Candidate texts a commit event lists as the top of the list.
constexpr std::size_t kTopTexts = 9;

} // namespace

// With no_logging set the event is dropped here, so callers can build and push events without
// testing the flag themselves.
void Engine::push_input_event(InputEvent event) {
  if (no_logging) {
    return;
  }
  input_log_->append(std::move(event));
}

std::uint64_t Engine::log_commit_event(std::string_view keys, std::string_view text,
                                       CommitSource source) {
  // The tally starts afresh for each commit, and the exchange empties shown_glosses, so a gloss
  // shown once is not counted again by the next commit. This runs even when no_logging is set.
  commit_tally = {};
  for (ShownGloss& gloss : std::exchange(shown_glosses, {})) {
    vocabulary_tracker_->record_seen(gloss.language, gloss.word);
    commit_tally.seen.push_back(
        GlossCount{.language = gloss.language, .word = std::move(gloss.word)});
  }
  flush_passthrough_text();
  // The count advances even if the event is then dropped, so the returned id still tells this
  // commit from the others.
  const std::uint64_t id = ++commit_count;

  CommitEvent event{
      .id = id, .keys = std::string(keys), .text = std::string(text), .source = source};
  {
    const auto snapshot = last_query.borrow();
    if (*snapshot) {
      const QuerySnapshot& query = **snapshot;
      event.scope = query.scope;
      event.pinyin = query.pinyin;
      event.corrected = query.corrected;
      event.rescored = query.rescored;
      // Only the first kSnapshotTexts texts are searched: a match in third place gives index 2,
      // while a text not found among them leaves index unset.
      const std::size_t listed = std::min(query.texts.size(), kSnapshotTexts);
      const auto first = query.texts.begin();
      const auto found = std::find(first, first + static_cast<std::ptrdiff_t>(listed), text);
      if (found != first + static_cast<std::ptrdiff_t>(listed)) {
        event.index = static_cast<std::uint64_t>(found - first);
      }
      event.top.assign(first, first + static_cast<std::ptrdiff_t>(std::min(listed, kTopTexts)));
    }
  }
  event.scheme = std::string(scheme_event_name(scheme));
  event.english = english_mode;
  event.app = app_name;
  event.pages = page_flips;
  if (typing_started) {
    const auto elapsed = clock_->monotonic() - *typing_started;
    // A zero or negative span gives 0, as a negative count cast to unsigned would become huge.
    event.ms = elapsed.count() > 0
                   ? static_cast<std::uint64_t>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count())
                   : 0;
  }
  push_input_event(std::move(event));

  session_committed = true;
  page_flips = 0;
  // The exchange uses up the saved keys, so one backspacing yields at most one retype event,
  // pushed after the commit event whose id it cites. Unchanged keys yield none.
  if (std::optional<std::string> before = std::exchange(pre_backspace_text, std::nullopt)) {
    const std::string_view after = composition.keys_before_cursor();
    if (*before != after) {
      push_input_event(
          RetypeEvent{.before = std::move(*before), .after = std::string(after), .of = id});
    }
  }
  return id;
}

} // namespace kestrune::core
