// The editing keys of the engine: letters, backspace, Escape, Enter, characters that bypass
// the composition, full-width punctuation, the end of a composition session, and the tests of
// the mode the composition is in.
#include <algorithm>
#include <array>
#include <utility>

#include "kestrune/base/text.h"
#include "kestrune/core/composition/composition_keys.h"
#include "kestrune/core/engine/commit.h"
#include "kestrune/core/engine/correcting.h"
#include "kestrune/core/engine/engine.h"
#include "kestrune/core/parser/pinyin_parser.h"
#include "kestrune/core/shuangpin/shuangpin_decoder.h"

namespace kestrune::core {

namespace {

// Passthrough characters are logged in batches of this many.
constexpr std::size_t kPassthroughBatch = 200;

// Code-point entry allows this many hexadecimal digits.
constexpr std::size_t kMaxCodePointDigits = 6;

bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool ends_with_ascii_digit(std::string_view text) {
  return !text.empty() && is_ascii_digit(static_cast<unsigned char>(text.back()));
}

// A Unicode scalar value as UTF-8; anything else as U+FFFD.
std::string char_text(char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    c = base::kReplacementCharacter;
  }
  return base::to_utf8(c);
}

// Every piece decodes as a whole syllable and nothing is left over.
bool decodes_into_complete_syllables(const ShuangpinDecoding& decoding) {
  return decoding.rest.empty() && !decoding.pieces.empty() &&
         std::all_of(decoding.pieces.begin(), decoding.pieces.end(),
                     [](const ShuangpinPiece& piece) { return piece.complete; });
}

// The keys that always have the same full-width form.
struct FullWidthForm {
  char32_t key;
  std::string_view text;
};
constexpr std::array<FullWidthForm, 16> kFixedForms = {{
    {'!', "！"},
    {'$', "￥"},
    {'(', "（"},
    {')', "）"},
    {',', "，"},
    {':', "："},
    {'~', "～"},
    {';', "；"},
    {'<', "《"},
    {'>', "》"},
    {'?', "？"},
    {'[', "【"},
    {'\\', "、"},
    {']', "】"},
    {'^', "……"},
    {'_', "——"},
}};

} // namespace

// Keys from 0x80 up are dropped, as the composition takes a single char. The first letter of a
// composition starts the clock and discards the previous one's state.
void Engine::type_letter(char32_t key) {
  if (key >= 0x80) {
    return;
  }
  if (composition.empty()) {
    typing_started = clock_->monotonic();
    page_flips = 0;
    pre_backspace_text.reset();
  }
  composition.insert_char(static_cast<char>(key));
}

// Keeps the text from before the first deletion: after two backspaces on nihap, nihap is still
// stored, not niha.
bool Engine::backspace() {
  if (!pre_backspace_text && !composition.empty()) {
    pre_backspace_text = composition.text();
  }
  return composition.delete_before_cursor();
}

void Engine::clear_composition() {
  composition.clear();
  commit_context.clear_run();
  surrounding_text.reset();
  pre_backspace_text.reset();
  typing_started.reset();
  page_flips = 0;
}

// The correction test needs the keys still in the composition, so it runs before the clearing. The
// commit record likewise takes the preceding words before the commit context is reset.
std::string Engine::commit_raw_text() {
  if (!english_mode) {
    const std::string keys(composition.keys_before_cursor());
    if (correct_spelling(*this, keys)) {
      // Committing the letters as typed refuses the proposed correction for good.
      if (!no_learning) {
        learner_->record_raw_input(keys);
      }
      // The cached decision predates the count just recorded; left in place, correct_spelling
      // would keep returning the refused correction for these letters.
      correction_cache.borrow()->reset();
    }
  }
  std::string text = composition.text();
  if (text.empty()) {
    clear_composition();
    commit_context.reset_commit_context();
    return text;
  }
  log_commit_event(text, text, CommitSource::Raw);

  const bool english_word = is_raw_english_word(text);
  if (english_word && !no_learning) {
    if (english_mode) {
      learner_->record_english_mode_word(text);
    } else {
      learner_->record_english_word(text);
    }
  }
  UsageCounts counts = text_usage_counts(text);
  counts.zh_words = 0;
  // text_usage_counts looks only at runs of letters, so women typed in Chinese mode arrives as one
  // English word; is_raw_english_word refuses it as wo men, and the count returns to 0.
  if (!english_word) {
    counts.en_words = 0;
  }
  usage_sink_->add_counts(counts);
  commit_tally.usage = counts;

  composition.clear();
  keep_commit_record(*this, CommitRecord::plain(text, commit_context.preceding()));
  last_char_digit = ends_with_ascii_digit(text);
  history.append(text);
  commit_context.reset_commit_context();
  return text;
}

// Fewer than two characters, or anything but ASCII letters, fails in both modes. Outside English
// mode, letters that also read as pinyin or as complete double-pinyin syllables are not taken as
// English.
bool Engine::is_raw_english_word(std::string_view text) const {
  if (text.size() < 2 || !std::all_of(text.begin(), text.end(), is_ascii_letter)) {
    return false;
  }
  if (english_mode) {
    return true;
  }
  const std::string lower = base::ascii_lower(text);
  if (splits_into_syllables(lower)) {
    return false;
  }
  if (const auto layout = double_pinyin_scheme()) {
    return !decodes_into_complete_syllables(decode_shuangpin(*layout, lower));
  }
  return true;
}

// The record takes the preceding words before the context is reset. The batch limit counts code
// points, so a Han character weighs 1 rather than its 3 bytes.
void Engine::record_passthrough_char(char32_t c) {
  const std::string text = char_text(c);
  last_char_digit = is_ascii_digit(c);
  history.append(text);
  push_commit_record(commit_records, CommitRecord::plain(text, commit_context.preceding()));
  commit_context.reset_commit_context();
  passthrough_text += text;
  if (base::count_code_points(passthrough_text) >= kPassthroughBatch) {
    flush_passthrough_text();
  }
}

std::optional<std::string> Engine::to_full_width_punctuation(char32_t key) {
  // Reading the flag also clears it, so it covers just the next key: after 3, the first point
  // stays ASCII and a second one becomes 。.
  const bool after_digit = std::exchange(last_char_digit, false);
  std::optional<std::string_view> form;
  if (key == '"') {
    // Each press flips the flag, so from a closed state three double quotes give “, ” and “.
    // Single quotes have their own flag, which lets the two kinds nest.
    form = double_quote_open ? "”" : "“";
    double_quote_open = !double_quote_open;
  } else if (key == '\'') {
    form = single_quote_open ? "’" : "‘";
    single_quote_open = !single_quote_open;
  } else if (key == '.') {
    // After a digit the ASCII point goes through, so that decimal numbers keep it.
    if (!after_digit) {
      form = "。";
    }
  } else {
    const auto fixed = std::find_if(kFixedForms.begin(), kFixedForms.end(),
                                    [&](const FullWidthForm& f) { return f.key == key; });
    if (fixed != kFixedForms.end()) {
      form = fixed->text;
    }
  }
  if (!form) {
    commit_records.clear();
    commit_context.reset_commit_context();
    return std::nullopt;
  }
  std::string text(*form);
  history.append(text);
  push_commit_record(commit_records, CommitRecord::plain(text, commit_context.preceding()));
  passthrough_text += text;
  commit_context.reset_commit_context();
  return text;
}

// Call once per erased character. The newest record with characters left takes the erasure, and
// its commit is undone only with the last of them: with records of 2 and 1 characters, the first
// call undoes the newer, the second only counts and the third undoes the older.
void Engine::erase_committed_char() {
  for (auto record = commit_records.rbegin(); record != commit_records.rend(); ++record) {
    if (record->erased_chars < record->char_count) {
      // Erased from the end, so every newer commit is gone already: the words before this one
      // are what the next commit follows, and what this one taught goes, whatever comes next.
      if (++record->erased_chars == record->char_count) {
        commit_context.restore(record->preceding);
        take_back_commit(*this, *record);
      }
      return;
    }
  }
}

void Engine::note_caret_moved() {
  commit_records.clear();
}

// Buffered passthrough text is pushed ahead of the break event, so it stays on the earlier side of
// the break. Clearing session_committed keeps a repeated call from pushing a second break.
void Engine::finish_composition_session() {
  commit_context.reset_commit_context();
  commit_records.clear();
  flush_passthrough_text();
  if (session_committed) {
    session_committed = false;
    push_input_event(BreakEvent{.app = app_name});
  }
}

void Engine::flush_passthrough_text() {
  if (passthrough_text.empty()) {
    return;
  }
  push_input_event(PassthroughEvent{.text = std::exchange(passthrough_text, {})});
}

bool Engine::is_lone_question_mark() const {
  return composition.text() == "?";
}

// A leading ? works under every scheme, but the letter key only in full pinyin, since
// double-pinyin layouts use letters such as u as ordinary keys.
bool Engine::in_question_mode() const {
  const std::string& text = composition.text();
  if (text.empty()) {
    return false;
  }
  return text.front() == '?' || (scheme == kFullPinyin && text.front() == question_key);
}

bool Engine::in_expression_mode() const {
  const std::string& text = composition.text();
  return scheme == kFullPinyin && !text.empty() && text.front() == expression_key;
}

// Accepts an optional + and up to 6 hexadecimal digits after the prefix. With u as the key, u+4e00
// passes and u4e00g does not; a bare prefix passes too, because all_of accepts an empty range.
bool Engine::in_codepoint_entry() const {
  if (!in_question_mode()) {
    return false;
  }
  std::string_view rest = strip_mode_prefix(active_question_key(), composition.text());
  if (!rest.empty() && rest.front() == '+') {
    rest.remove_prefix(1);
  }
  return rest.size() <= kMaxCodePointDigits && std::all_of(rest.begin(), rest.end(), is_hex_digit);
}

// An empty layout differs from both names, so the first return also covers full pinyin and makes
// *layout valid below. The semicolon counts as a key only while the last piece has begun a
// syllable without completing it.
bool Engine::semicolon_completes_key() const {
  const auto layout = double_pinyin_scheme();
  if (layout != ShuangpinScheme::Microsoft && layout != ShuangpinScheme::Sogou) {
    return false;
  }
  std::string_view keys = composition.keys_before_cursor();
  if (!keys.empty() && keys.front() == '?') {
    keys.remove_prefix(1);
  }
  const ShuangpinDecoding decoding = decode_shuangpin(*layout, keys);
  if (!decoding.rest.empty() || decoding.pieces.empty()) {
    return false;
  }
  const ShuangpinPiece& last = decoding.pieces.back();
  return !last.complete && !last.syllable.empty();
}

// consumed counts keys as typed while pinyin drops the apostrophes: xi'an gives 5 and xian. Under
// double pinyin the decoded spelling is used only if no key is left over; otherwise the raw keys
// serve.
SelectionSpan Engine::span_to_cursor() const {
  const std::string_view keys = composition.keys_before_cursor();
  SelectionSpan span{.consumed = keys.size()};
  if (const auto layout = double_pinyin_scheme()) {
    const ShuangpinDecoding decoding = decode_shuangpin(*layout, keys);
    if (decoding.rest.empty()) {
      span.pinyin = keys_without_apostrophes(decoding.joined, decoding.joined.size());
      return span;
    }
  }
  span.pinyin = keys_without_apostrophes(keys, keys.size());
  return span;
}

} // namespace kestrune::core
