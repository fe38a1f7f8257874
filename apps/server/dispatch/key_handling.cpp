/*
 * Turns a key event into one of three steps: handled, which may carry text to commit and needs the
 * view refreshed; navigated, which is consumed without a new query; or passed through to the
 * application. A key is sorted by modified digit shortcuts, other modifier chords, keys without a
 * printable character, and last printable ones, which follow the pinyin or the English rules. One
 * key may first commit pending text and then act itself, and combine_key_steps joins both into a
 * single step in typing order. The engine holds the live composition while the composed view holds
 * the candidates of the last refresh, so a handled step must be followed by
 * refresh_after_handled_key before the next key. The translation of selected text runs beside this
 * path and sees each key first.
 */
#include "apps/server/dispatch/key_handling.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "apps/server/dispatch/composed_view.h"
#include "apps/server/dispatch/dispatcher.h"
#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/commit.h"
#include "kestrune/core/engine/prediction.h"
#include "kestrune/core/engine/usage.h"

namespace kestrune::server {
namespace {

constexpr std::string_view kShortcutTarget = "kestrune_windows_server::dispatch::key::shortcut";
constexpr std::string_view kMessageTarget = "kestrune_windows_server::dispatch::message";
constexpr std::string_view kTranslateTarget = "kestrune_windows_server::dispatch::translate";

// Windows virtual-key codes of the keys handled here.
constexpr std::uint32_t kVkBackspace = 8;
constexpr std::uint32_t kVkTab = 9;
constexpr std::uint32_t kVkEnter = 13;
constexpr std::uint32_t kVkEscape = 27;
constexpr std::uint32_t kVkPageUp = 33;
constexpr std::uint32_t kVkPageDown = 34;
constexpr std::uint32_t kVkEnd = 35;
constexpr std::uint32_t kVkHome = 36;
constexpr std::uint32_t kVkLeft = 37;
constexpr std::uint32_t kVkUp = 38;
constexpr std::uint32_t kVkRight = 39;
constexpr std::uint32_t kVkDown = 40;
constexpr std::uint32_t kVkShift = 16;
constexpr std::uint32_t kVkControl = 17;
constexpr std::uint32_t kVkAlt = 18;
constexpr std::uint32_t kVkCapsLock = 20;
constexpr std::uint32_t kVkLeftWin = 91;
constexpr std::uint32_t kVkRightWin = 92;
// The range from here to the right Alt key covers the left and right forms of Shift, Ctrl and Alt.
constexpr std::uint32_t kVkLeftShift = 160;
constexpr std::uint32_t kVkRightAlt = 165;
// The codes of the digit row equal the ASCII digits. The shortcuts test these codes because a held
// modifier can change the character or leave none.
constexpr std::uint32_t kVkDigit1 = 0x31;
constexpr std::uint32_t kVkDigit9 = 0x39;

std::optional<char32_t> printable_character(const KeyEvent& event) {
  if (!event.character) {
    return std::nullopt;
  }
  const char32_t c = *event.character;
  // Control characters count as no character, so that a Backspace (8), Enter (13) or Escape (27)
  // that arrives with one is still handled by its virtual key. Space (0x20) is the lowest
  // printable character.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
    return std::nullopt;
  }
  return c;
}

// A key that only changes how the next one is read: it leaves the application's text and
// caret where they are.
bool is_modifier_key(std::uint32_t virtual_key) {
  return virtual_key == kVkShift || virtual_key == kVkControl || virtual_key == kVkAlt ||
         virtual_key == kVkCapsLock || virtual_key == kVkLeftWin || virtual_key == kVkRightWin ||
         (virtual_key >= kVkLeftShift && virtual_key <= kVkRightAlt);
}

// What a key that goes to the application does to the committed text before its caret, as far
// as the engine keeps track of it: Backspace erases its last character; any other key but a
// modifier or Enter (a character of its own) may move the caret or change the text around it.
void note_passed_key(core::Engine& engine, const KeyEvent& event) {
  const KeyModifiers& held = event.modifiers;
  // Shift may be held. Ctrl+Backspace and the like can erase more than one character, so they fall
  // to the branch below and count as a caret move.
  if (event.virtual_key == kVkBackspace && !held.ctrl && !held.alt && !held.win) {
    engine.erase_committed_char();
  } else if (!is_modifier_key(event.virtual_key)) {
    engine.note_caret_moved();
  }
}

// Caps Lock counts as English input, yet english_candidates_allowed refuses it, so outside a
// question letters typed under it are committed one by one and not composed.
bool is_english_input(const KeyEvent& event) {
  return event.modifiers.caps || event.modifiers.english_mode;
}

bool english_candidates_allowed(const Dispatcher& dispatcher, const KeyEvent& event) {
  if (event.modifiers.caps || !event.modifiers.english_mode ||
      !dispatcher.style.english_candidates) {
    return false;
  }
  // Without a session, a record or an application name there is nothing to look up in the
  // exclusions, so the candidates stay allowed.
  if (!dispatcher.current_session) {
    return true;
  }
  const auto record = dispatcher.sessions.find(*dispatcher.current_session);
  if (record == dispatcher.sessions.end() || !record->second.app) {
    return true;
  }
  return !dispatcher.style.apps.english_candidates_off_for(*record->second.app);
}

bool full_width_switch(const Dispatcher& dispatcher, bool english_input) {
  return english_input ? dispatcher.style.english_full_width_punctuation
                       : dispatcher.style.full_width_punctuation;
}

// An exact match: one more modifier held than the chord names and it does not fire. Caps Lock and
// the English mode are ignored.
bool modifiers_match(const KeyModifiers& held, const platform::ModifierSet& wanted) {
  return held.ctrl == wanted.ctrl && held.shift == wanted.shift && held.alt == wanted.alt &&
         held.win == wanted.win;
}

bool is_ascii_upper(char32_t c) {
  return c >= U'A' && c <= U'Z';
}
bool is_ascii_lower(char32_t c) {
  return c >= U'a' && c <= U'z';
}
bool is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

// Keeps the rule that a commit, when present, has text in it; callers test only whether it is
// there.
std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) {
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> commit_text_of(const KeyStep& step) {
  if (const auto* handled = std::get_if<KeyHandled>(&step)) {
    return handled->commit;
  }
  return std::nullopt;
}

// Null for an empty list too, so a caller that gets a pointer may subtract 1 from the size without
// wrapping below zero.
const ComposedCandidates* composed_candidates(const Dispatcher& dispatcher) {
  const auto* candidates = std::get_if<ComposedCandidates>(&dispatcher.composed);
  if (candidates == nullptr || candidates->pager.size() == 0) {
    return nullptr;
  }
  return candidates;
}

// The highlight as the frame shows it: one left beyond the list falls back to the last
// candidate.
std::uint64_t effective_highlight(const Dispatcher& dispatcher, const core::CandidatePager& pager) {
  // A highlight of 12 over 10 candidates gives 9. The pager must not be empty, or the subtraction
  // would wrap around.
  return std::min(dispatcher.highlight, pager.size() - 1);
}

// The candidate that digit `digit` (1-9) stands for: the page of the highlight, counted with
// the pager's own page size so that a page size reloaded mid-composition cannot point past it.
std::optional<core::CandidateItem> candidate_for_digit(const Dispatcher& dispatcher,
                                                       std::uint64_t digit) {
  const ComposedCandidates* composed = composed_candidates(dispatcher);
  if (composed == nullptr) {
    return std::nullopt;
  }
  const std::uint64_t page_size = composed->pager.page_size();
  const std::uint64_t highlight = effective_highlight(dispatcher, composed->pager);
  // With a page size of 5 and the highlight on 7 the page starts at 7 - 2 = 5, so digit 3 stands
  // for index 5 + 3 - 1 = 7. A digit beyond a short last page finds no candidate.
  const std::uint64_t page_start = highlight - highlight % page_size;
  const auto paged = composed->pager.candidate_at(page_start + digit - 1);
  if (!paged) {
    return std::nullopt;
  }
  // Copied out, so callers can fill in glosses and change the engine without touching the pager's
  // item.
  return *paged->candidate;
}

// A candidate about to be committed, with the glosses its page showed beside it: the
// vocabulary book counts a commit for each of them.
core::CandidateItem with_shown_glosses(const Dispatcher& dispatcher,
                                       core::CandidateItem candidate) {
  core::fill_translations(dispatcher.engine, std::span<core::CandidateItem>(&candidate, 1));
  return candidate;
}

KeyStep punctuation_rule(Dispatcher& dispatcher, char32_t p, bool english_input) {
  if (full_width_switch(dispatcher, english_input)) {
    if (auto text = dispatcher.engine.to_full_width_punctuation(p)) {
      return KeyHandled{std::move(text)};
    }
  }
  // The application inserts this character itself, so the engine is told of it here. This path is
  // also taken when the switch is on but the engine has no full-width form.
  dispatcher.engine.record_passthrough_char(p);
  return KeyPassthrough{};
}

KeyStep delete_candidate(Dispatcher& dispatcher, std::uint32_t digit) {
  const auto candidate = candidate_for_digit(dispatcher, digit);
  if (!candidate) {
    base::log_debug(kShortcutTarget, "这一格没有候选，没什么可删", {{"digit", digit}});
    // Navigated and not passed on: the chord is consumed, so the application does not act on it,
    // and the view needs no refresh.
    return KeyNavigated{};
  }
  const core::Forgotten forgotten = core::remove_candidate(dispatcher.engine, *candidate);
  // The log at the default level holds no typed text: the word goes to the debug line only.
  std::string_view summary;
  std::string notice;
  // The user word is tested first, so when both flags are set the notice speaks of the deleted
  // word only.
  if (forgotten.user_word) {
    summary = "已删除用户词";
    notice = "已删除用户词「" + candidate->text + "」";
  } else if (forgotten.learning) {
    summary = "已忘掉学习记录";
    notice = "已忘掉对「" + candidate->text + "」的学习记录";
  } else if (candidate->kind == core::CandidateKind::Chinese ||
             candidate->kind == core::CandidateKind::English) {
    summary = "是词库里的词，也没有学习记录，没什么可删";
    notice = "「" + candidate->text + "」是词库里的词，也没有学习记录，没什么可删";
  } else {
    // A sentence, a shortcut's or an emoji's text is no dictionary word.
    summary = "没有学习记录，没什么可删";
    notice = "「" + candidate->text + "」没有学习记录，没什么可删";
  }
  base::log_info(kShortcutTarget, summary, {{"digit", digit}});
  base::log_debug(kShortcutTarget, notice, {{"digit", digit}});
  // Reaches the frame of this same key, because on_key clears the old notice before the key is
  // handled.
  dispatcher.notice = std::move(notice);
  // The list shown loses a candidate, not the page the user turned to.
  return KeyHandled{.commit = std::nullopt, .keep_page = true};
}

// Up (-1) and Down (+1); the highlight never goes below the first candidate.
void move_highlight(Dispatcher& dispatcher, int step) {
  const ComposedCandidates* composed = composed_candidates(dispatcher);
  if (composed == nullptr) {
    // With no list to move in, the highlight returns to the start and the move does not count as a
    // choice.
    dispatcher.highlight = 0;
    return;
  }
  const std::uint64_t last = composed->pager.size() - 1;
  std::uint64_t target = dispatcher.highlight;
  if (step < 0) {
    // The index is unsigned, so stepping up from 0 has to stay at 0 instead of wrapping around;
    // the branch below guards the upper end in the same way.
    target = target == 0 ? 0 : target - 1;
  } else if (target < std::numeric_limits<std::uint64_t>::max()) {
    target = target + 1;
  }
  // Also brings back a highlight left beyond the list: from 12 over 10 candidates, Up gives
  // min(11, 9) = 9.
  target = std::min(target, last);
  // Up on the first or Down on the last candidate changes nothing and so is no choice. english_key
  // relies on this flag to pick between the candidate and the typed letters.
  if (target != dispatcher.highlight) {
    dispatcher.highlight_moved = true;
  }
  dispatcher.highlight = target;
}

KeyStep handle_composing_key_without_character(Dispatcher& dispatcher, const KeyEvent& event) {
  core::Engine& engine = dispatcher.engine;
  switch (event.virtual_key) {
  case kVkBackspace:
    engine.backspace();
    return KeyHandled{};
  case kVkTab:
    // In English mode Tab completes the word with the highlighted candidate; the cloud sentence
    // below is only looked at in the other mode.
    if (engine.english_mode) {
      return commit_highlighted_candidate(dispatcher);
    }
    // The exchange empties the field as it reads it, so a sentence can be accepted only once.
    if (auto sentence = std::exchange(dispatcher.cloud_sentence, std::nullopt)) {
      return KeyHandled{non_empty(core::accept_sentence_completion(engine, *sentence))};
    }
    // Passed on, Tab would move the application's focus or caret with the composition open.
    return KeyNavigated{};
  case kVkEnter:
    // Enter takes the letters as typed, whatever candidate is highlighted.
    return KeyHandled{non_empty(engine.commit_raw_text())};
  case kVkEscape:
    engine.clear_composition();
    return KeyHandled{};
  case kVkPageUp:
    turn_page(dispatcher, -1);
    return KeyNavigated{};
  case kVkPageDown:
    turn_page(dispatcher, +1);
    return KeyNavigated{};
  // The cursor keys return a handled step although no letter changes, because the view is made
  // from the cursor's position too. The refresh puts the highlight back on the first candidate.
  case kVkEnd:
    engine.composition.cursor_end();
    return KeyHandled{};
  case kVkHome:
    engine.composition.cursor_home();
    return KeyHandled{};
  case kVkLeft:
    engine.composition.cursor_left();
    return KeyHandled{};
  case kVkRight:
    engine.composition.cursor_right();
    return KeyHandled{};
  case kVkUp:
    move_highlight(dispatcher, -1);
    return KeyNavigated{};
  case kVkDown:
    move_highlight(dispatcher, +1);
    return KeyNavigated{};
  default:
    // Any other key goes to the application while the composition stays open.
    return KeyPassthrough{};
  }
}

// Commits what is still composed as Space would, the first candidate of a new query at a time,
// until nothing is left; letters that no candidate takes go as typed.
std::optional<std::string> commit_rest_of_composition(Dispatcher& dispatcher) {
  core::Engine& engine = dispatcher.engine;
  std::string text;
  while (dispatcher.composing()) {
    const std::string before = engine.composition.text();
    // Queried anew in each round: the composed view still shows the candidates from before the
    // last selection, which took letters away.
    const auto result = core::query_snapshot(engine);
    if (result && !result->candidates.empty()) {
      text += core::select_candidate(engine, result->candidates.front());
    }
    // Letters left unchanged mean that there was no candidate or that it took nothing. Committing
    // them raw and stopping here is what keeps the loop from running forever.
    if (engine.composition.text() == before) {
      text += engine.commit_raw_text();
      break;
    }
  }
  return non_empty(std::move(text));
}

// Pinyin or question input, after a pending English word was committed.
KeyStep pinyin_key(Dispatcher& dispatcher, char32_t c, char32_t c2, bool english_input) {
  core::Engine& engine = dispatcher.engine;
  // A capital ends the pinyin: the pending letters go out as typed, before it. With ni pending, A
  // gives the single commit niA; with nothing pending the key simply passes through. Capitals of a
  // question under English input arrive here already lowered in c2.
  if (is_ascii_upper(c2)) {
    std::optional<std::string> raw;
    if (dispatcher.composing()) {
      raw = non_empty(engine.commit_raw_text());
    }
    engine.record_passthrough_char(c2);
    return combine_key_steps(std::move(raw), KeyPassthrough{}, c2);
  }
  if (is_ascii_lower(c2)) {
    engine.type_letter(c2);
    return KeyHandled{};
  }
  // Past this point something is being composed. Without a composition only a lower-case letter
  // starts one here; any other character follows the punctuation rule.
  if (!dispatcher.composing()) {
    return punctuation_rule(dispatcher, c2, english_input);
  }
  // Tested before the candidate digits, so that a digit in an expression extends it and does not
  // pick a candidate.
  if (engine.in_expression_mode() &&
      (is_ascii_digit(c2) ||
       std::u32string_view(U"()*+-./^").find(c2) != std::u32string_view::npos)) {
    engine.type_letter(c2);
    return KeyHandled{};
  }
  if (engine.in_codepoint_entry() && (is_ascii_digit(c2) || c2 == U'+')) {
    engine.type_letter(c2);
    return KeyHandled{};
  }
  // Only a semicolon the engine can use is typed into the composition; any other goes on to the
  // rules below like a mark.
  if (c2 == U';' && engine.semicolon_completes_key()) {
    engine.type_letter(U';');
    return KeyHandled{};
  }
  // Without the cloud the question's letters are a word being typed: a digit that picks no
  // candidate belongs to it (utf8, usb3), as the digits of a code point do, and Space commits
  // it whole.
  const bool unanswered_question = core::question_needs_cloud(engine);
  // The digit 0 never picks, and without a list no digit does; both go on to the rules below.
  if (c >= U'1' && c <= U'9' && composed_candidates(dispatcher) != nullptr) {
    if (const auto candidate = candidate_for_digit(dispatcher, c - U'0')) {
      return KeyHandled{
          non_empty(core::select_candidate(engine, with_shown_glosses(dispatcher, *candidate)))};
    }
    // A digit for an empty slot is swallowed, with the composition kept. In an unanswered question
    // it goes on instead and is typed.
    if (!unanswered_question) {
      return KeyHandled{};
    }
  }
  if (unanswered_question && is_ascii_digit(c2)) {
    engine.type_letter(c2);
    return KeyHandled{};
  }
  // Tested before the rule for marks, so a mark set as page key turns the page instead of
  // committing. The cast keeps a negative char from widening to a huge value that no key equals.
  if (c == static_cast<unsigned char>(dispatcher.style.page_keys.previous)) {
    turn_page(dispatcher, -1);
    return KeyNavigated{};
  }
  if (c == static_cast<unsigned char>(dispatcher.style.page_keys.next)) {
    turn_page(dispatcher, +1);
    return KeyNavigated{};
  }
  if (c2 == U' ') {
    return commit_highlighted_candidate(dispatcher);
  }
  // An apostrophe joins the composition and does not end it as other marks do.
  if (c2 == U'\'') {
    engine.type_letter(c2);
    return KeyHandled{};
  }
  // Any other character ends the composition. The commit is built in three parts: the highlighted
  // candidate, the letters it left, and the character itself.
  std::optional<std::string> committed = commit_text_of(commit_highlighted_candidate(dispatcher));
  // A mark goes after everything typed before it: a candidate that covered only part of the
  // letters leaves the rest, which goes first, as Space would commit it.
  if (std::optional<std::string> rest = commit_rest_of_composition(dispatcher)) {
    committed = committed.value_or("") + *rest;
  }
  // If the candidate gave 你 for part of nihao and the rest gave 好, a comma yields 你好， when the
  // switch is on and the engine has a full-width form. Otherwise the rule passes the comma through
  // and combine_key_steps appends it as typed: 你好,
  return combine_key_steps(std::move(committed), punctuation_rule(dispatcher, c2, english_input),
                           c2);
}

// English input outside question mode.
KeyStep english_key(Dispatcher& dispatcher, char32_t c2, bool allowed) {
  core::Engine& engine = dispatcher.engine;
  const bool letter = is_ascii_upper(c2) || is_ascii_lower(c2);
  if (allowed) {
    if (letter) {
      engine.type_letter(c2);
      return KeyHandled{};
    }
    // Only letters start an English word; a digit or a hyphen with nothing composed is treated as
    // punctuation.
    if (!dispatcher.composing()) {
      return punctuation_rule(dispatcher, c2, true);
    }
    // Inside a word these belong to it, so usb3, don't and e-mail each stay one composition.
    if (is_ascii_digit(c2) || c2 == U'\'' || c2 == U'-' || c2 == U'_') {
      engine.type_letter(c2);
      return KeyHandled{};
    }
    // A word the user moved the highlight to is the one meant, whatever key ends it.
    std::optional<std::string> raw;
    if (dispatcher.highlight_moved) {
      raw = commit_text_of(commit_highlighted_candidate(dispatcher));
    } else {
      // An untouched highlight is no choice, so the word goes out as typed and the first candidate
      // does not replace it.
      raw = non_empty(engine.commit_raw_text());
    }
    return combine_key_steps(std::move(raw), punctuation_rule(dispatcher, c2, true), c2);
  }
  std::optional<std::string> raw;
  // Letters may still be pending, for example pinyin when Caps Lock is turned on halfway; they go
  // out before the new character.
  if (dispatcher.composing()) {
    raw = non_empty(engine.commit_raw_text());
  }
  if (letter) {
    engine.record_passthrough_char(c2);
    // The letter is sent as committed text even when nothing was pending, whereas a mark may still
    // pass through to the application.
    return combine_key_steps(std::move(raw), KeyHandled{base::to_utf8(c2)}, c2);
  }
  return combine_key_steps(std::move(raw), punctuation_rule(dispatcher, c2, true), c2);
}

KeyStep handle_printable_key(Dispatcher& dispatcher, const KeyEvent& event, char32_t c) {
  core::Engine& engine = dispatcher.engine;
  const bool english_input = is_english_input(event);
  // A question mark with nothing composed opens a question in either input mode. English mode must
  // be off for it, so the flag is cleared before the mark is typed.
  if (!dispatcher.composing() && c == U'?') {
    engine.english_mode = false;
    engine.type_letter(U'?');
    return KeyHandled{};
  }
  const bool question = dispatcher.composing() && engine.in_question_mode();
  // A question takes lower-case letters only: under English input Q becomes q, by 'Q' - 'A' + 'a'.
  const char32_t c2 = question && english_input && is_ascii_upper(c) ? c - U'A' + U'a' : c;
  // A question mark followed by anything but a letter was meant as a mark, not as the start of a
  // question.
  if (question && !is_ascii_lower(c2) && engine.is_lone_question_mark()) {
    KeyStep resolved = resolve_pending_question_mark(dispatcher, english_input);
    // Space only confirms the mark and is used up by that.
    if (c2 == U' ') {
      return resolved;
    }
    // The mark has left the composition, so the second call cannot come back to this branch. A
    // second question mark therefore commits the first and opens a new question.
    KeyStep again = handle_key_event(dispatcher, event);
    return combine_key_steps(commit_text_of(resolved), std::move(again), c2);
  }

  const bool allowed = english_candidates_allowed(dispatcher, event);
  std::optional<std::string> raw;
  // An English word is pending but this key no longer allows English candidates, for example after
  // a switch to Chinese. It is committed before the flag changes below and goes in front of
  // whatever this key yields.
  if (dispatcher.composing() && !allowed && engine.english_mode) {
    raw = non_empty(engine.commit_raw_text());
  }
  engine.english_mode = !question && allowed;

  KeyStep step = question || !english_input ? pinyin_key(dispatcher, c, c2, english_input)
                                            : english_key(dispatcher, c2, allowed);
  return combine_key_steps(std::move(raw), std::move(step), c2);
}

} // namespace

KeyStep combine_key_steps(std::optional<std::string> first, KeyStep second, char32_t c) {
  // Nothing was committed before, so the second step stands as it is and a passthrough can really
  // pass.
  if (!first) {
    return second;
  }
  std::string text = std::move(*first);
  if (const auto* handled = std::get_if<KeyHandled>(&second)) {
    if (handled->commit) {
      text += *handled->commit;
    }
  } else if (std::holds_alternative<KeyPassthrough>(second)) {
    // Once there is text to commit, the key is consumed and the application will not see it, so
    // its character has to travel in the commit. A navigated second step adds nothing.
    base::append_utf8(text, c);
  }
  return KeyHandled{std::move(text)};
}

KeyStep handle_key_event(Dispatcher& dispatcher, const KeyEvent& event) {
  core::Engine& engine = dispatcher.engine;
  const KeyModifiers& held = event.modifiers;

  // Expressions are left out because a shifted digit types an operator or a bracket there, as
  // Shift+9 does on many layouts.
  if (dispatcher.composing() && !engine.in_expression_mode() && event.virtual_key >= kVkDigit1 &&
      event.virtual_key <= kVkDigit9 && (held.ctrl || held.shift || held.alt || held.win)) {
    const std::uint32_t digit = event.virtual_key - 0x30;
    // The chords are tested in a fixed order, so when two are configured alike the earlier one
    // wins. A digit that matches none goes on below, where Shift alone is treated as ordinary
    // typing.
    if (modifiers_match(held, dispatcher.style.translation)) {
      return commit_candidate_translation(dispatcher, digit, 0);
    }
    if (modifiers_match(held, dispatcher.style.translation_second)) {
      return commit_candidate_translation(dispatcher, digit, 1);
    }
    if (modifiers_match(held, dispatcher.style.delete_candidate)) {
      return delete_candidate(dispatcher, digit);
    }
  }

  if (held.ctrl || held.alt || held.win) {
    // The application may erase text or move its caret on this chord, so the engine must hear of
    // it even though the key is not handled here.
    note_passed_key(engine, event);
    return KeyPassthrough{};
  }

  const std::optional<char32_t> character = printable_character(event);
  if (!character) {
    if (!dispatcher.composing()) {
      // Enter puts a line break into the text, so it is recorded as a character and not as a caret
      // move.
      if (event.virtual_key == kVkEnter) {
        engine.record_passthrough_char(U'\n');
      } else {
        note_passed_key(engine, event);
      }
      return KeyPassthrough{};
    }
    // A lone question mark is undecided. Backspace and Escape drop it without a commit; any other
    // key without a character turns it into text and is itself used up.
    if (engine.is_lone_question_mark()) {
      if (event.virtual_key == kVkBackspace) {
        engine.backspace();
        return KeyHandled{};
      }
      if (event.virtual_key == kVkEscape) {
        engine.clear_composition();
        return KeyHandled{};
      }
      return resolve_pending_question_mark(dispatcher, is_english_input(event));
    }
    return handle_composing_key_without_character(dispatcher, event);
  }
  return handle_printable_key(dispatcher, event, *character);
}

KeyStep commit_candidate_translation(Dispatcher& dispatcher, std::uint32_t digit,
                                     std::uint32_t sense) {
  auto candidate = candidate_for_digit(dispatcher, digit);
  if (!candidate) {
    base::log_debug(kShortcutTarget, "这一格没有候选", {{"digit", digit}});
    return KeyNavigated{};
  }
  // Filled before the selection, which takes one of the candidate's translations by its index, 0
  // for the first chord and 1 for the second.
  core::fill_translations(dispatcher.engine, std::span<core::CandidateItem>(&*candidate, 1));
  if (auto text = core::select_translation(dispatcher.engine, *candidate, sense)) {
    return KeyHandled{std::move(text)};
  }
  base::log_debug(kShortcutTarget, "这个候选没有这条译文", {{"digit", digit}, {"sense", sense}});
  // Without such a translation the chord is still consumed and the composition stays as it was.
  return KeyNavigated{};
}

void refresh_after_handled_key(Dispatcher& dispatcher, const KeyHandled& handled) {
  // Remembered first, because refresh_composed_view expects the caller to have reset these fields.
  const std::uint64_t highlight = dispatcher.highlight;
  const bool moved = dispatcher.highlight_moved;
  dispatcher.highlight = 0;
  dispatcher.highlight_moved = false;
  dispatcher.cloud_sentence = std::nullopt;
  refresh_composed_view(dispatcher);
  if (!handled.keep_page) {
    return;
  }
  if (const ComposedCandidates* composed = composed_candidates(dispatcher)) {
    // Deleting the last of 10 candidates leaves the highlight at min(9, 8) = 8. When no list
    // remains, the reset values stand.
    dispatcher.highlight = std::min(highlight, composed->pager.size() - 1);
    dispatcher.highlight_moved = moved;
  }
}

KeyStep commit_highlighted_candidate(Dispatcher& dispatcher) {
  if (const ComposedCandidates* composed = composed_candidates(dispatcher)) {
    // The frame shows a highlight left beyond the list on the last candidate; commit that one.
    const auto paged =
        composed->pager.candidate_at(effective_highlight(dispatcher, composed->pager));
    if (paged) {
      const core::CandidateItem candidate = with_shown_glosses(dispatcher, *paged->candidate);
      // A candidate that covers only some letters leaves the others composed; the refresh after
      // this step queries them again.
      if (auto text = non_empty(core::select_candidate(dispatcher.engine, candidate))) {
        return KeyHandled{std::move(text)};
      }
    }
  }
  // With no candidate, or one that yields no text, the typed letters are committed, so Space does
  // something in a raw text view too.
  return KeyHandled{non_empty(dispatcher.engine.commit_raw_text())};
}

KeyStep resolve_pending_question_mark(Dispatcher& dispatcher, bool english_input) {
  core::Engine& engine = dispatcher.engine;
  // Cleared first: the mark now leaves as committed text and must not stay composed, or the next
  // key would find it pending again.
  engine.clear_composition();
  if (full_width_switch(dispatcher, english_input)) {
    if (auto text = engine.to_full_width_punctuation(U'?')) {
      return KeyHandled{std::move(text)};
    }
  }
  engine.record_passthrough_char(U'?');
  // Committed as text and not passed through, because the key in hand may be another one and a
  // passthrough would deliver that key instead of the mark.
  return KeyHandled{std::string("?")};
}

void turn_page(Dispatcher& dispatcher, std::int64_t step) {
  const ComposedCandidates* composed = composed_candidates(dispatcher);
  if (composed == nullptr) {
    dispatcher.highlight = 0;
    return;
  }
  const std::uint64_t count = composed->pager.size();
  const std::uint64_t page_size = composed->pager.page_size();
  // The count is rounded up to whole pages and numbered from 0: 11 candidates at 5 a page give 15
  // / 5 - 1 = 2.
  const std::uint64_t last_page = (count + page_size - 1) / page_size - 1;
  // The page the user sees, also when the highlight was left beyond a shrunken list.
  const std::uint64_t current = effective_highlight(dispatcher, composed->pager) / page_size;
  std::uint64_t target = current;
  if (step < 0) {
    // The smallest 64-bit value has no positive counterpart, so negating it would overflow; its
    // magnitude is written out as 2 to the 63rd.
    const std::uint64_t back = step == std::numeric_limits<std::int64_t>::min()
                                   ? std::uint64_t{1} << 63
                                   : static_cast<std::uint64_t>(-step);
    // Compared before subtracting, because the page numbers are unsigned and would wrap below
    // zero.
    target = back >= current ? 0 : current - back;
  } else {
    const auto forward = static_cast<std::uint64_t>(step);
    // The subtraction cannot wrap: the highlight was limited to the list, so the current page is
    // at most the last one. Comparing first also keeps the addition from overflowing.
    target = forward >= last_page - current ? last_page : current + forward;
  }
  // Turning past either end changes no page, so it counts neither as a choice nor as a page flip.
  if (target != current) {
    dispatcher.highlight_moved = true;
    if (dispatcher.engine.page_flips < std::numeric_limits<std::uint32_t>::max()) {
      ++dispatcher.engine.page_flips;
    }
  }
  // Lands on the first candidate of the page, also when the page stays the same: at the last page
  // of 8 candidates, 5 to a page, a highlight of 7 goes back to 5.
  dispatcher.highlight = std::min(target * page_size, count - 1);
}

std::optional<ServerMessage>
selection_translation_key_step(Dispatcher& dispatcher, SessionId session, const KeyEvent& event) {
  // Any key ends a translation that is awaited or shown, and is answered here before the
  // composition's rules see it.
  if (!std::holds_alternative<std::monostate>(dispatcher.selection_translation)) {
    std::optional<std::string> text;
    if (const auto* ready = std::get_if<SelectionReady>(&dispatcher.selection_translation)) {
      // While the translation is still awaited the text stays none, so a commit key is consumed
      // without committing anything.
      text = ready->text;
    }
    dispatcher.selection_translation = std::monostate{};
    if (dispatcher.engine.prediction_enabled()) {
      ++dispatcher.engine.generation;
    }
    dispatcher.caret.reset();
    dispatcher.shown_view.reset();
    dispatcher.candidate_sink->hide();

    ServerMessage::KeyResult result{.session = session};
    // Enter, 1 and Space take the translation and Escape drops it. Any other key drops it too, but
    // still goes to the application.
    const bool commit_key = event.virtual_key == kVkEnter ||
                            event.character == std::optional<char32_t>(U'1') ||
                            event.character == std::optional<char32_t>(U' ');
    if (commit_key) {
      result.outcome = KeyOutcome::Consumed;
      result.commit = std::move(text);
    } else if (event.virtual_key == kVkEscape) {
      result.outcome = KeyOutcome::Consumed;
    } else {
      result.outcome = KeyOutcome::Passthrough;
    }
    return ServerMessage{std::move(result)};
  }

  const platform::KeyChord& chord = dispatcher.style.translate_selection;
  // Only with nothing composed, since the chord's character could otherwise belong to the
  // composition.
  if (!dispatcher.composing() && dispatcher.engine.prediction_enabled() && event.character &&
      *event.character == static_cast<unsigned char>(chord.key) &&
      modifiers_match(event.modifiers, chord.modifiers)) {
    // The number ties the answer to this request: a newer chord replaces the pending number, so a
    // late answer to an older one no longer matches.
    ++dispatcher.selection_counter;
    dispatcher.pending_selection = dispatcher.selection_counter;
    base::log_debug(
        kMessageTarget, "翻译选中文字：请 DLL 读选区",
        {{"session", to_debug_string(session)}, {"request", dispatcher.selection_counter}});
    // The server cannot see the selection itself; the client answers with a Selection request,
    // which handle_selection_request takes up.
    return ServerMessage{ServerMessage::RequestSelection{.session = session,
                                                         .request = dispatcher.selection_counter}};
  }
  return std::nullopt;
}

ServerMessage handle_selection_request(Dispatcher& dispatcher,
                                       const request::Selection& selection) {
  // An answer counts only for the current session and the latest number. Clearing the number then
  // makes a repeated answer count as stale.
  if (dispatcher.current_session == selection.session &&
      dispatcher.pending_selection == selection.request) {
    dispatcher.pending_selection.reset();
    const std::string_view trimmed = base::trim_white_space(selection.text);
    // The engine refuses a private field, a disabled cloud and an empty text; then nothing is
    // marked as waiting for a translation.
    if (!trimmed.empty() && dispatcher.engine.prediction_enabled() &&
        core::request_selection_translation(dispatcher.engine, trimmed)) {
      // The place and the waiting state are set before the frame is built, so the window can show
      // at the selection while the translation is on its way.
      dispatcher.caret = selection.rect;
      dispatcher.selection_translation = SelectionPending{};
      base::log_debug(kTranslateTarget, "翻译选中文字：已发翻译请求",
                      {{"chars", base::count_code_points(trimmed)}});
      const Frame frame = build_frame(dispatcher);
      push_candidate_view(dispatcher, frame);
    } else {
      base::log_info(kTranslateTarget, "翻译选中文字：没有可读的选区（或云服务已关）");
    }
  }
  // Sent in every case, also for a stale answer or a refused request; the translation itself does
  // not travel in this reply.
  return ServerMessage{ServerMessage::KeyResult{.session = selection.session,
                                                .outcome = KeyOutcome::Consumed,
                                                .commit = std::nullopt,
                                                .frame = Frame{}}};
}

} // namespace kestrune::server
