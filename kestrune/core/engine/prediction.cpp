/*
 * Asks the predictor for completions, answers and translations, screens what comes back and
 * commits an accepted sentence. A request raises engine.generation and carries that number;
 * take_prediction hands on only a result with the current number, and picks its checks by the
 * prediction_kind stored at the request. Words for typed pinyin must fit the letters within a
 * budget of edits, while answers to a question must not echo it. Accepting a sentence logs it,
 * removes its keys and, unless learning is off, teaches its words clause by clause, then keeps a
 * commit record.
 */
#include "kestrune/core/engine/prediction.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "kestrune/base/edit_distance.h"
#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "kestrune/core/candidate/language.h"
#include "kestrune/core/composition/composition_keys.h"
#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/commit.h"
#include "kestrune/core/engine/usage.h"
#include "kestrune/core/parser/pinyin_parser.h"
#include "kestrune/core/parser/syllable_trie.h"
#include "kestrune/core/sentence/text_segmentation.h"
#include "kestrune/core/shortcut/codepoint.h"
#include "kestrune/core/shuangpin/shuangpin_decoder.h"

namespace kestrune::core {

namespace {

constexpr std::string_view kTarget = "kestrune_core::engine::prediction";

// Local candidates a request carries as hints.
constexpr std::size_t kLocalCandidates = 5;

// What marks an answer as a question asked back rather than an answer.
constexpr std::array<std::string_view, 5> kQuestionWords = {"什么", "怎么", "哪个", "是不是", "吗"};

// The letters in full-pinyin spelling: a double-pinyin scheme's keys that all decode become
// their syllables joined with "'"; anything else stays as typed.
std::string full_pinyin_letters(const Engine& engine, std::string_view letters) {
  if (const std::optional<ShuangpinScheme> layout = engine.double_pinyin_scheme()) {
    // One key left over in the decoding discards the whole of it, so the result is never part
    // spelling and part raw keys.
    ShuangpinDecoding decoding = decode_shuangpin(*layout, letters);
    if (decoding.rest.empty()) {
      return std::move(decoding.joined);
    }
  }
  return std::string(letters);
}

std::size_t letters_without_apostrophes(std::string_view letters) {
  return letters.size() -
         static_cast<std::size_t>(std::count(letters.begin(), letters.end(), '\''));
}

// The last `count` characters of `text`.
std::string last_chars(std::string_view text, std::uint64_t count) {
  // Invalid bytes are replaced first, so that the cut is counted in whole characters. Of 10
  // characters with a count of 4, the slice starts at 6; a text no longer than the count is kept
  // whole, which also keeps the unsigned subtraction from wrapping.
  const std::string valid = base::decode_utf8_lossy(text);
  const std::size_t total = base::count_code_points(valid);
  const std::size_t start = total > count ? total - static_cast<std::size_t>(count) : 0;
  return std::string(base::slice_code_points(valid, start));
}

// The first `count` characters of `text`.
std::string first_chars(std::string_view text, std::uint64_t count) {
  const std::string valid = base::decode_utf8_lossy(text);
  return std::string(base::slice_code_points(valid, 0, static_cast<std::size_t>(count)));
}

std::string join(std::span<const std::string> parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      text += separator;
    }
    text += parts[i];
  }
  return text;
}

// Levenshtein distances between `syllable` and every piece bytes[start, e) for e in
// (start, bytes.size()]: entry e - start - 1 of the result.
std::vector<std::uint64_t> distances_from(std::string_view syllable, std::string_view bytes,
                                          std::size_t start) {
  // The row's first entry, for the empty piece, is dropped, so a syllable has to take at least one
  // letter. For "hao" in "nihao" from 2, the pieces "h", "ha" and "hao" give 2, 1 and 0.
  const std::vector<std::size_t> row = base::edit_distance_row(syllable, bytes.substr(start));
  return std::vector<std::uint64_t>(row.begin() + 1, row.end());
}

// Unicode letters and digits, as far as cloud sentences end in them: everything but white
// space, controls, punctuation and symbols (emoji among them). A final character outside this
// class ends the sentence, so the next word starts a new one.
bool is_alphanumeric(char32_t c) {
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  if (base::is_white_space(c) || (c >= 0x80 && c <= 0x9F)) {
    return false;
  }
  if (c <= 0xBF) {
    // Latin-1 punctuation and symbols, but the ordinal indicators, micro sign and superscripts.
    return c == 0xAA || c == 0xB2 || c == 0xB3 || c == 0xB5 || c == 0xB9 || c == 0xBA ||
           (c >= 0xBC && c <= 0xBE);
  }
  // The multiplication and division signs stand among the Latin-1 letters, outside the table
  // below.
  if (c == 0xD7 || c == 0xF7) {
    return false;
  }
  struct Range {
    char32_t first;
    char32_t last;
  };
  // Punctuation and symbol blocks, with the letters and numbers inside them taken out below.
  static constexpr Range kNotAlphanumeric[] = {
      {0x2000, 0x206F},   // general punctuation
      {0x20A0, 0x20CF},   // currency symbols
      {0x2190, 0x245F},   // arrows, mathematical and technical symbols
      {0x2500, 0x2775},   // box drawing, shapes, dingbats
      {0x2794, 0x2BFF},   // more arrows and symbols
      {0x2E00, 0x2E7F},   // supplemental punctuation
      {0x3000, 0x3004},   // CJK spaces and marks
      {0x3008, 0x3020},   // CJK brackets and marks
      {0x3030, 0x3030},   // wavy dash
      {0x303D, 0x303F},   // CJK marks
      {0x30FB, 0x30FB},   // katakana middle dot
      {0xFE10, 0xFE6F},   // vertical, compatibility and small punctuation forms
      {0xFF01, 0xFF0F},   // full-width punctuation
      {0xFF1A, 0xFF20},   // full-width punctuation
      {0xFF3B, 0xFF40},   // full-width punctuation
      {0xFF5B, 0xFF65},   // full-width and half-width punctuation
      {0xFFE0, 0xFFFF},   // full-width symbols, specials
      {0x1F000, 0x1FAFF}, // emoji and pictographs
  };
  // What lies in the gaps between the ranges counts as alphanumeric: the full-width digits from
  // U+FF10 to U+FF19 pass, while the full stop U+3002 and the full-width comma U+FF0C do not.
  for (const Range& range : kNotAlphanumeric) {
    if (c >= range.first && c <= range.last) {
      return false;
    }
  }
  return true;
}

// Cloud texts are shown, committed and learned: an empty one, or one holding the TAB, CR or LF
// that would break the learner's tab-separated files, never gets that far.
void drop_uncommittable_words(PredictResult& result) {
  std::erase_if(result.words,
                [](const PredictedWord& word) { return !is_learnable_word(word.text); });
}

} // namespace

bool question_needs_cloud(const Engine& engine) {
  // True when a question would have to go to the predictor but may not, because it is off or the
  // mode is private. A code point after the prefix needs no request. The mode test has to come
  // first, since substr(1) throws on empty keys.
  return engine.in_question_mode() &&
         !codepoint_char(engine.composition.keys_before_cursor().substr(1)) &&
         (!engine.predictor().is_enabled() || engine.private_mode);
}

bool request_cloud_prediction(Engine& engine, const std::optional<CaretContext>& surrounding,
                              std::span<const CandidateItem> candidates) {
  if (!engine.predictor().is_enabled() || engine.private_mode) {
    return false;
  }
  // Before any further test: an answer to the previous keys is stale even when nothing is
  // asked for the new ones.
  ++engine.generation;

  // The returns from here on send nothing, but the raised generation already makes take_prediction
  // drop answers to earlier keys.
  const PredictSettings settings = engine.predictor().settings();
  std::string before;
  std::string after;
  if (surrounding) {
    before = last_chars(surrounding->before, settings.lookback);
    after = first_chars(surrounding->after, settings.lookahead);
  }

  const bool full_pinyin = engine.scheme == kFullPinyin;
  const std::string_view typed = engine.composition.keys_before_cursor();
  if (engine.english_mode ||
      (full_pinyin && !typed.empty() && typed.front() == engine.expression_key)) {
    return false;
  }
  // The expression key is passed on only for full pinyin; the other schemes get no such prefix.
  const std::optional<char> prefix_key =
      full_pinyin ? std::optional<char>(engine.expression_key) : std::nullopt;
  if (has_non_pinyin_chars(typed, prefix_key, engine.active_question_key(), engine.scheme)) {
    return false;
  }

  PromptKind kind = PromptKind::Compose;
  std::string_view letters = typed;
  if (!typed.empty() &&
      ((full_pinyin && typed.front() == engine.question_key) || typed.front() == '?')) {
    if (codepoint_char(typed.substr(1))) {
      return false;
    }
    // From here `letters` is the question without its prefix, while `typed` keeps the prefix for
    // prediction_pinyin. The text around the caret is not sent along with a question.
    letters = strip_mode_prefix(engine.active_question_key(), typed);
    kind = PromptKind::Question;
    before.clear();
    after.clear();
  }

  const std::string spelled = full_pinyin_letters(engine, letters);
  // Counted after double-pinyin keys are spelled out and without apostrophes, so "a'" is one
  // letter and asks for nothing.
  if (letters_without_apostrophes(spelled) < 2) {
    return false;
  }

  PredictRequest request{
      .before = std::move(before),
      .after = std::move(after),
      .letters = keys_without_apostrophes(spelled, spelled.size()),
      .sequence = engine.generation,
      .max_items = settings.max_items,
      .want_sentence = kind == PromptKind::Compose && settings.sentence,
      .kind = kind,
  };
  // The first segmentation supplies the syllables, and the unparsed rest of the letters stays in
  // the displayed pinyin. If nothing parses, the spelled letters go out as they are, and the
  // request has no local sentence.
  if (std::expected<ParsedInput, PinyinError> parsed = parse_longest_prefix(spelled)) {
    const Segmentation& first = parsed->segmentations.front();
    std::vector<std::string> syllables;
    syllables.reserve(first.size());
    for (const PinyinSyllable& syllable : first) {
      syllables.push_back(syllable.text);
    }
    request.pinyin = join_pinyin_display(syllables, parsed->rest);
    request.syllables = first.size();
    request.local_sentence = best_sentence_for_syllables(
        engine, parsed_readings(*parsed, spelled,
                                /*one_reading=*/engine.double_pinyin_scheme().has_value()));
  } else {
    request.pinyin = spelled;
  }
  // take_prediction compares the answers with this text to drop those that only repeat the
  // question.
  if (kind == PromptKind::Question) {
    engine.prediction_text = request.local_sentence;
  }
  // first() must not be asked for more than the span holds, hence the smaller of the two counts.
  const std::size_t shown = std::min(candidates.size(), kLocalCandidates);
  request.local_candidates.reserve(shown);
  for (const CandidateItem& candidate : candidates.first(shown)) {
    request.local_candidates.push_back(candidate.text);
  }

  // take_prediction learns the kind of an answer from the engine, not from the result, so the kind
  // has to change together with the request. The typed keys later become the scope of the
  // prediction event.
  engine.prediction_kind = kind;
  engine.prediction_pinyin = std::string(typed);
  engine.predictor().request(std::move(request));
  return true;
}

// Returns false, and leaves the generation alone, when the predictor is off, the mode is private
// or the selection is only white space. Otherwise earlier answers become stale, and the
// translation comes back through take_prediction, which spares it the pinyin checks because of its
// kind.
bool request_selection_translation(Engine& engine, std::string_view text) {
  const std::string_view trimmed = base::trim_white_space(text);
  if (!engine.predictor().is_enabled() || engine.private_mode || trimmed.empty()) {
    return false;
  }
  ++engine.generation;
  const Language target = translation_target_language(trimmed, engine.translator().language());
  engine.predictor().request(PredictRequest{
      .text = std::string(trimmed),
      .target_language = std::string(language_code(target)),
      .sequence = engine.generation,
      .max_items = 1,
      .want_sentence = true,
      .kind = PromptKind::Translate,
  });
  engine.prediction_kind = PromptKind::Translate;
  return true;
}

std::optional<PredictResult> take_prediction(Engine& engine) {
  std::optional<PredictResult> result;
  // Takes results until one matches: with generation 7 and results 5, 6 and 7 waiting, the first
  // two are logged and dropped. If the predictor runs out first, `result` is left empty and the
  // caller gets nothing.
  while ((result = engine.predictor().take_result())) {
    if (result->sequence == engine.generation) {
      break;
    }
    base::log_debug(kTarget, "丢弃过期的联想结果",
                    {{"sequence", result->sequence}, {"current", engine.generation}});
  }
  if (!result) {
    return std::nullopt;
  }
  // Whatever the kind, a word is shown and may be committed and learned.
  drop_uncommittable_words(*result);

  switch (engine.prediction_kind) {
  case PromptKind::Question:
    filter_cloud_words(*result, engine.prediction_text);
    return result;
  case PromptKind::Translate:
    return result;
  case PromptKind::Compose:
    break;
  }

  // The Tab key commits and learns the sentence as it stands.
  if (result->sentence && !is_learnable_word(*result->sentence)) {
    result->sentence.reset();
  }
  if (engine.in_question_mode()) {
    return result;
  }
  // With no slots for words only the sentence can remain; otherwise the words are checked against
  // the keys now before the cursor, in full-pinyin spelling.
  if (engine.predictor().settings().slots == 0) {
    result->words.clear();
  } else {
    const std::string letters =
        full_pinyin_letters(engine, engine.composition.keys_before_cursor());
    const std::uint64_t n = letters_without_apostrophes(letters);
    // Up to 3 letters must match exactly; 4 to 9 allow one edit, 10 to 15 two, and so on by sixes.
    // The test for short input also keeps n - 4 from wrapping below zero.
    const std::uint64_t tolerance = n <= 3 ? 0 : (n - 4) / 6 + 1;
    std::erase_if(result->words, [&](const PredictedWord& word) {
      return !validate_cloud_word(letters, tolerance, word);
    });
  }
  // The event is pushed only if something passed the checks, and it lists the words that remain,
  // not those that arrived.
  if (!result->words.empty() || result->sentence) {
    PredictionEvent event{.scope = engine.prediction_pinyin, .sentence = result->sentence};
    event.words.reserve(result->words.size());
    for (const PredictedWord& word : result->words) {
      event.words.push_back(word.text);
    }
    engine.push_input_event(std::move(event));
  }
  return result;
}

std::string accept_sentence_completion(Engine& engine, std::string_view sentence) {
  // The span and the preceding words are taken first because the steps below remove the keys and
  // move the context on, while the commit record needs both as they were before.
  const SelectionSpan span = engine.span_to_cursor();
  PrecedingWords preceding = engine.commit_context.preceding();
  retract_wrong_choice(engine, span.pinyin, sentence);
  // Cleared so that the record built at the end holds the transitions of this sentence only.
  engine.pending_transitions.clear();

  // A copy, because the composition it is read from loses these keys before the function ends.
  const std::string keys(engine.composition.keys_before_cursor());
  const std::uint64_t commit_id =
      engine.log_commit_event(keys, sentence, CommitSource::CloudSentence);
  record_usage(engine, sentence, CommitSource::CloudSentence);

  remove_leading_keys(engine.composition, keys.size());
  // Testing the last byte is enough for ASCII digits: the bytes of a longer UTF-8 character all
  // lie above 0x7F.
  engine.last_char_digit = !sentence.empty() && sentence.back() >= '0' && sentence.back() <= '9';
  engine.history.append(sentence);

  const std::string valid = base::decode_utf8_lossy(sentence);
  CommitContext& context = engine.commit_context;
  const std::optional<std::vector<std::vector<std::string>>> clauses =
      segment_text(valid, engine.ngram_model());
  // Without a segmentation there are no words to learn from, so the context is reset and the next
  // word does not follow on from what came before this sentence.
  if (!clauses) {
    context.reset_commit_context();
  } else {
    const bool keys_left = !engine.composition.empty();
    for (std::size_t c = 0; c < clauses->size(); ++c) {
      // The reset between clauses keeps the last word of one from being learned as the predecessor
      // of the first word of the next.
      if (c > 0) {
        context.reset_commit_context();
      }
      // True for every clause but the last, and for the last one too if keys remain after the
      // cursor.
      const bool more = keys_left || c + 1 < clauses->size();
      for (const std::string& word : (*clauses)[c]) {
        // The context has to be read before push_committed_word, which adds this word to it; the
        // other way round, the word would be recorded as following itself.
        if (!engine.no_learning) {
          engine.learner().record_transition(context.context(), word, 1);
        }
        engine.pending_transitions.push_back(PendingTransition{
            .word = word,
            .earlier = context.earlier,
            .previous = context.previous ? std::optional<std::string>(context.previous->text)
                                         : std::nullopt,
            .times = 1,
        });
        context.push_committed_word(word, {}, more);
      }
    }
    std::size_t pos = 0;
    char32_t last = 0;
    // Walks forward to the final character, with next_code_point moving `pos`. An empty sentence
    // leaves 0, which is not alphanumeric, and so resets the context as a closing full stop does.
    while (pos < valid.size()) {
      last = base::next_code_point(valid, pos);
    }
    if (!is_alphanumeric(last)) {
      context.reset_commit_context();
    }
    base::log_debug(kTarget, "整句补全已记入个人 n-gram", {{"clauses", clauses->size()}});
  }

  CommitRecord record;
  record.text = std::string(sentence);
  record.pinyin = span.pinyin;
  // The exchange moves the transitions into the record and leaves the engine's list empty for the
  // next commit.
  record.transitions = std::exchange(engine.pending_transitions, {});
  record.char_count = base::count_code_points(valid);
  record.commit_id = commit_id;
  record.preceding = std::move(preceding);
  keep_commit_record(engine, std::move(record));
  return std::string(sentence);
}

bool validate_cloud_word(std::string_view letters, std::uint64_t tolerance,
                         const PredictedWord& word) {
  const auto reject = [&] {
    base::log_debug(kTarget, "云端词与拼音不符，丢弃",
                    {{"text", word.text}, {"syllables", join(word.syllables, " ")}});
    return false;
  };
  // One syllable per character: a two-character word with the syllables "ni" and "hao" goes on to
  // the next checks, and with three syllables it is dropped.
  if (word.syllables.empty() ||
      base::count_code_points(base::decode_utf8_lossy(word.text)) != word.syllables.size()) {
    return reject();
  }
  for (const std::string& syllable : word.syllables) {
    if (syllable.empty() || !is_whole_syllable(syllable)) {
      return reject();
    }
  }
  // Initials alone do not pass: "nh" against "ni" and "hao" costs 1 + 2 = 3 edits, and two letters
  // allow none.
  if (cloud_word_cost(letters, word.syllables) > tolerance) {
    return reject();
  }
  return true;
}

std::uint64_t cloud_word_cost(std::string_view letters, std::span<const std::string> syllables) {
  const std::string bytes = keys_without_apostrophes(letters, letters.size());
  const std::size_t m = bytes.size();
  // Each syllable takes at least one letter, so fewer letters than syllables can never be divided
  // among them.
  if (m < syllables.size()) {
    return kNoCloudWordFit;
  }
  // best[i] is the fewest edits with which the syllables handled so far cover exactly the first i
  // letters; before the first syllable only i = 0 is possible.
  std::vector<std::uint64_t> best(m + 1, kNoCloudWordFit);
  best[0] = 0;
  for (const std::string& syllable : syllables) {
    // A fresh row for each syllable, since updating `best` in place would let one syllable be used
    // twice.
    std::vector<std::uint64_t> next(m + 1, kNoCloudWordFit);
    for (std::size_t start = 0; start < m; ++start) {
      // Skipping unreachable starts also keeps the no-fit mark out of the sum below.
      if (best[start] == kNoCloudWordFit) {
        continue;
      }
      const std::vector<std::uint64_t> distances = distances_from(syllable, bytes, start);
      for (std::size_t end = start + 1; end <= m; ++end) {
        next[end] = std::min(next[end], best[start] + distances[end - start - 1]);
      }
    }
    best = std::move(next);
  }
  // The whole input has to be covered, so leftover letters cost edits too. "nihap" with "ni" and
  // "hao" gives 0 after two letters and 1 for "hap", in total 1.
  return best[m];
}

void filter_cloud_words(PredictResult& result, std::string_view question) {
  std::erase_if(result.words,
                [&](const PredictedWord& word) { return echoes_question(word.text, question); });
}

bool echoes_question(std::string_view answer, std::string_view question) {
  const std::string a = base::decode_utf8_lossy(base::trim_white_space(answer));
  const std::string q = base::decode_utf8_lossy(question);
  // An answer left empty by the trimming counts as an echo, so the filter drops it as well.
  if (a.empty() || a == q) {
    return true;
  }
  const std::size_t d = base::count_code_points(a);
  const std::size_t e = base::count_code_points(q);
  // Only questions of four or more characters are compared by length and by their first half. For
  // six characters, an answer of six or more, or one containing the first three, is dropped. The
  // limit also keeps the half from being empty, which find() would match in every answer.
  if (e > 3) {
    if (d >= e) {
      return true;
    }
    if (a.find(base::slice_code_points(q, 0, e / 2)) != std::string::npos) {
      return true;
    }
  }
  // Answers of one or two characters are kept even if they hold a question word, so a bare "什么"
  // can stand as an answer.
  if (d <= 2) {
    return false;
  }
  return std::any_of(kQuestionWords.begin(), kQuestionWords.end(),
                     [&](std::string_view marker) { return a.find(marker) != std::string::npos; });
}

} // namespace kestrune::core
