/*
 * Turns the engine's composition into the frame that the candidate window shows.
 * refresh_composed_view stores the outcome of a query in the dispatcher, build_frame renders that
 * state or a selection translation, and push_candidate_view hands the frame to the sink unless the
 * same one is already shown. take_cloud_results changes the stored state only, so its answers
 * become visible with the next frame that is built and pushed. The functions keep no state of
 * their own: it lives in the Dispatcher and its engine, and end_composition resets it.
 */
#include "apps/server/dispatch/composed_view.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "apps/server/dispatch/dispatcher.h"
#include "apps/server/dispatch/tick.h"
#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/prediction.h"
#include "kestrune/core/engine/usage.h"

namespace kestrune::server {
namespace {

constexpr std::string_view kComposedTarget = "kestrune_windows_server::dispatch::composed";
constexpr std::string_view kTranslating = "翻译中…";
constexpr std::string_view kQuestionNeedsCloud = "问字模式需要云端";

// Two absent translations are equal and an absent one never equals a present one; the contents are
// compared only when both are there.
bool translations_equal(const std::optional<core::Translation>& a,
                        const std::optional<core::Translation>& b) {
  if (!a || !b) {
    return a.has_value() == b.has_value();
  }
  return a->language == b->language && senses_equal(a->senses, b->senses);
}

// The four-iterator std::equal compares the lengths as well, so a list is not equal to a longer
// one that starts with it.
bool preedits_equal(std::span<const core::PreeditSegment> a,
                    std::span<const core::PreeditSegment> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const core::PreeditSegment& x, const core::PreeditSegment& y) {
                      return x.text == y.text && x.kind == y.kind;
                    });
}

// Called where the composition is left without a new cloud request: when it is empty, when the
// query fails, and when it ends. With prediction off the generation stays as it is.
void advance_generation_if_cloud(core::Engine& engine) {
  if (engine.prediction_enabled()) {
    ++engine.generation;
  }
}

Frame styled_frame(const Dispatcher& dispatcher) {
  Frame frame;
  frame.layout = dispatcher.style.layout;
  frame.theme = dispatcher.style.theme;
  return frame;
}

} // namespace

bool senses_equal(std::span<const core::Sense> a, std::span<const core::Sense> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const core::Sense& x, const core::Sense& y) {
                      return x.fresh == y.fresh && x.part_of_speech == y.part_of_speech &&
                             x.text == y.text && x.reading == y.reading;
                    });
}

bool candidates_equal(std::span<const core::CandidateItem> a,
                      std::span<const core::CandidateItem> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const core::CandidateItem& x, const core::CandidateItem& y) {
                      return x.text == y.text && x.kind == y.kind && x.syllables == y.syllables &&
                             x.reading == y.reading &&
                             translations_equal(x.translation, y.translation);
                    });
}

// push_candidate_view skips a frame that is equal by this test, so a field added to Frame must be
// compared here too, or a change in it alone would not reach the window.
bool frames_equal(const Frame& a, const Frame& b) {
  return preedits_equal(a.preedit, b.preedit) && a.cursor == b.cursor &&
         candidates_equal(a.candidates.items, b.candidates.items) && a.highlight == b.highlight &&
         a.page == b.page && a.page_count == b.page_count && a.layout == b.layout &&
         a.theme == b.theme && a.sentence == b.sentence && a.notice == b.notice;
}

// Builds a new pager on each successful query, so cloud candidates merged into the earlier one are
// gone until another answer is merged. dispatcher.highlight is left alone; build_frame clamps it
// to the new count.
void refresh_composed_view(Dispatcher& dispatcher) {
  core::Engine& engine = dispatcher.engine;
  if (!dispatcher.composing()) {
    dispatcher.composed = std::monostate{};
    advance_generation_if_cloud(engine);
    stop_rescore_timers(dispatcher);
    // The next composition starts without the old context.
    engine.set_surrounding_text(std::nullopt);
    return;
  }

  // Comes before the query so that whatever it installs already applies to this snapshot.
  install_loaded_model(dispatcher);
  if (auto result = core::query_snapshot(engine)) {
    core::CandidatePager pager(std::move(result->candidates), dispatcher.style.page_size,
                               dispatcher.style.cloud_cap);
    // The candidates now belong to the pager; clearing the moved-from list makes sure that the
    // query stored beside it carries none.
    result->candidates.clear();
    ComposedCandidates view{.query = std::move(*result), .pager = std::move(pager)};
    if (!dispatcher.notice && core::question_needs_cloud(engine)) {
      dispatcher.notice = std::string(kQuestionNeedsCloud);
    }
    if (engine.prediction_enabled()) {
      // The text before the caret helps the cloud; the protocol carries none after it.
      std::optional<core::CaretContext> context;
      if (engine.surrounding_text) {
        context = core::CaretContext{.before = *engine.surrounding_text, .after = {}};
      }
      // Must run before the view is moved into the dispatcher, since it reads the local candidates
      // from the view's pager.
      core::request_cloud_prediction(engine, context, view.pager.local());
    }
    dispatcher.composed = std::move(view);
  } else {
    // An answer for the earlier letters would no longer fit.
    advance_generation_if_cloud(engine);
    const std::string& text = engine.composition.text();
    // The engine's cursor is used as a byte offset, while the frame's counts code points: in "né",
    // 3 bytes long, cursor 3 becomes 2. The clamp keeps substr within the text.
    const std::size_t cursor = std::min(engine.composition.cursor(), text.size());
    dispatcher.composed = RawText{
        .text = text,
        .cursor = base::count_code_points(std::string_view(text).substr(0, cursor)),
    };
  }

  restart_typing_timer(dispatcher);
}

// A selection translation takes precedence over the composition. With neither, the default frame
// has no preedit and no candidates, which push_candidate_view takes as the order to hide.
Frame build_frame(const Dispatcher& dispatcher) {
  if (!std::holds_alternative<std::monostate>(dispatcher.selection_translation)) {
    Frame frame = styled_frame(dispatcher);
    std::string text(kTranslating);
    if (const auto* ready = std::get_if<SelectionReady>(&dispatcher.selection_translation)) {
      text = ready->text;
    }
    frame.candidates.items.push_back(
        core::CandidateItem{.text = std::move(text), .kind = core::CandidateKind::Cloud});
    frame.page_count = 1;
    return frame;
  }

  if (const auto* raw = std::get_if<RawText>(&dispatcher.composed)) {
    Frame frame = styled_frame(dispatcher);
    frame.preedit.push_back(
        core::PreeditSegment{.text = raw->text, .kind = core::SegmentKind::Typed});
    frame.cursor = raw->cursor;
    frame.highlight = kNoHighlight;
    frame.page_count = 1;
    frame.notice = dispatcher.notice;
    return frame;
  }

  const auto* composed = std::get_if<ComposedCandidates>(&dispatcher.composed);
  if (composed == nullptr) {
    return Frame{};
  }

  const core::CandidatePager& pager = composed->pager;
  const std::uint64_t count = pager.size();
  // The pager's own page size: the one its pages were cut with, even after a reload.
  const std::uint64_t page_size = pager.page_size();
  // A stale highlight falls back to the last candidate. With 12 candidates, a page size of 5 and a
  // highlight of 20, it becomes 11, which is row 1 of page 2, and page_count is 2 + 1 = 3. Without
  // candidates, highlight, page and page_count are all 0.
  const std::uint64_t highlight = std::min(count == 0 ? 0 : count - 1, dispatcher.highlight);

  Frame frame = styled_frame(dispatcher);
  frame.page = highlight / page_size;
  frame.highlight = highlight % page_size;
  const core::CandidateItem* highlighted = nullptr;
  for (const core::PagedCandidate& shown : pager.page(frame.page)) {
    // Before the push the size is the index of the row about to be added. The pointer is taken
    // from the pager's entry, not from the copy in the frame, because the copies move when the
    // vector grows.
    if (frame.candidates.items.size() == frame.highlight) {
      highlighted = shown.candidate;
    }
    frame.candidates.items.push_back(*shown.candidate);
  }
  // Works on the frame's copies, so only the visible page is filled in.
  core::fill_translations(dispatcher.engine, frame.candidates.items);
  // The letters as the highlighted candidate reads them.
  frame.preedit = core::preedit_segments(composed->query, highlighted);
  frame.cursor = core::preedit_cursor(composed->query, highlighted);
  frame.page_count = count / page_size + (count % page_size != 0 ? 1 : 0);
  frame.sentence = dispatcher.cloud_sentence;
  frame.notice = dispatcher.notice;
  return frame;
}

void push_candidate_view(Dispatcher& dispatcher, const Frame& frame) {
  if (frame.preedit.empty() && frame.candidates.items.empty()) {
    dispatcher.engine.shown_glosses.clear();
    dispatcher.caret.reset();
    dispatcher.shown_view.reset();
    dispatcher.candidate_sink->hide();
    return;
  }
  // Without a caret there is no place to show the frame; it is dropped here, and shown_view stays
  // unchanged so that a later push is still compared with what was really shown.
  if (!dispatcher.caret) {
    return;
  }
  const ScreenRect caret = *dispatcher.caret;
  if (dispatcher.shown_view && dispatcher.shown_view->second == caret &&
      frames_equal(dispatcher.shown_view->first, frame)) {
    return;
  }
  // Placed after the checks above, so only frames that go to the sink replace the recorded
  // glosses.
  record_shown_glosses(dispatcher, frame.candidates.items);
  dispatcher.candidate_sink->show(frame, caret);
  dispatcher.shown_view.emplace(frame, caret);
}

void record_shown_glosses(Dispatcher& dispatcher, std::span<const core::CandidateItem> candidates) {
  std::vector<core::ShownGloss>& shown = dispatcher.engine.shown_glosses;
  shown.clear();
  for (const core::CandidateItem& candidate : candidates) {
    // English candidates carry Chinese meanings, which are not vocabulary to learn.
    if (candidate.kind == core::CandidateKind::English || !candidate.translation) {
      continue;
    }
    for (const core::Sense& sense : candidate.translation->senses) {
      core::ShownGloss gloss{.language = candidate.translation->language, .word = sense.text};
      // Candidates can share a meaning; each gloss is kept once, in the order of first appearance.
      if (std::find(shown.begin(), shown.end(), gloss) == shown.end()) {
        shown.push_back(std::move(gloss));
      }
    }
  }
}

void take_cloud_results(Dispatcher& dispatcher) {
  core::Engine& engine = dispatcher.engine;
  if (!engine.prediction_enabled()) {
    return;
  }
  std::optional<core::PredictResult> result = core::take_prediction(engine);
  if (!result) {
    return;
  }

  // Predictions and selection translations arrive through the same call, and the selection state
  // tells them apart. Without a selection the words join the candidates; if the composition has no
  // candidate view by then, the answer is dropped.
  if (std::holds_alternative<std::monostate>(dispatcher.selection_translation)) {
    auto* composed = std::get_if<ComposedCandidates>(&dispatcher.composed);
    if (composed == nullptr) {
      return;
    }
    std::vector<core::CandidateItem> items;
    items.reserve(result->words.size());
    for (core::PredictedWord& word : result->words) {
      items.push_back(core::CandidateItem{.text = std::move(word.text),
                                          .kind = core::CandidateKind::Cloud,
                                          .syllables = std::move(word.syllables),
                                          .reading = std::move(word.reading),
                                          .translation = std::nullopt});
    }
    composed->pager.merge_cloud_candidates(std::move(items));
    // Assigned even when the answer has no sentence, which removes the one shown before.
    dispatcher.cloud_sentence = std::move(result->sentence);
    return;
  }

  if (!result->sentence) {
    base::log_info(kComposedTarget, "翻译选中文字：云端没有给出译文");
    // Without this reset build_frame would go on showing the waiting text.
    dispatcher.selection_translation = std::monostate{};
    return;
  }
  dispatcher.selection_translation = SelectionReady{std::move(*result->sentence)};
}

void end_composition(Dispatcher& dispatcher) {
  core::Engine& engine = dispatcher.engine;
  // The session is finished while the engine still holds the composition, which the next call
  // clears.
  engine.finish_composition_session();
  engine.clear_composition();
  advance_generation_if_cloud(engine);
  stop_rescore_timers(dispatcher);
  engine.set_surrounding_text(std::nullopt);
  dispatcher.composed = std::monostate{};
  dispatcher.selection_translation = std::monostate{};
  dispatcher.pending_selection.reset();
  dispatcher.cloud_sentence.reset();
  dispatcher.notice.reset();
  dispatcher.highlight = 0;
  dispatcher.highlight_moved = false;
  dispatcher.caret.reset();
  // Forgotten together with the hiding; otherwise an identical frame at the same caret would count
  // as already shown and the window would stay hidden.
  dispatcher.shown_view.reset();
  dispatcher.candidate_sink->hide();
}

} // namespace kestrune::server
