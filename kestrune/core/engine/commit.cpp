#include "kestrune/core/engine/commit.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "kestrune/core/candidate/translation.h"
#include "kestrune/core/composition/composition_keys.h"
#include "kestrune/core/correction/keyboard_typos.h"
#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/correcting.h"
#include "kestrune/core/engine/engine.h"
#include "kestrune/core/engine/english_candidates.h"
#include "kestrune/core/engine/usage.h"
#include "kestrune/core/parser/fuzzy_pinyin.h"
#include "kestrune/core/parser/syllable.h"
#include "kestrune/core/shuangpin/shuangpin_decoder.h"

namespace kestrune::core {

namespace {

constexpr std::string_view kTarget = "kestrune_core::engine::commit";

// Whole runs longer than this never become one word.
constexpr std::uint64_t kMaxRunWordChars = 4;

// The double-pinyin decoding of the keys, when a scheme is in use and every key decodes.
std::optional<ShuangpinDecoding> full_decoding(const Engine& engine, std::string_view keys) {
  const std::optional<ShuangpinScheme> layout = engine.double_pinyin_scheme();
  if (!layout) {
    return std::nullopt;
  }
  ShuangpinDecoding decoding = decode_shuangpin(*layout, keys);
  if (!decoding.rest.empty()) {
    return std::nullopt;
  }
  return decoding;
}

// The first segmentation of the longest prefix of `keys` that parses.
std::optional<Segmentation> parse_longest_readable(const Engine& engine, std::string_view keys) {
  auto parsed = parse_longest_prefix(engine, keys);
  if (!parsed) {
    return std::nullopt;
  }
  return std::move(parsed->segmentations.front());
}

std::vector<std::string> characters_of(std::string_view text) {
  std::vector<std::string> characters;
  const std::string valid = base::decode_utf8_lossy(text);
  for (std::size_t pos = 0; pos < valid.size();) {
    const std::size_t start = pos;
    base::next_code_point(valid, pos);
    characters.push_back(valid.substr(start, pos - start));
  }
  return characters;
}

// Whether the latest query showed `text` first.
bool shown_first(const Engine& engine, std::string_view text) {
  const auto snapshot = engine.last_query.borrow();
  return *snapshot && !(*snapshot)->texts.empty() && (*snapshot)->texts.front() == text;
}

bool is_ascii_letters(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

} // namespace

std::vector<SentencePiece> sentence_words(const Engine& engine, const CandidateItem& candidate) {
  const std::string keys(engine.composition.keys_before_cursor());
  // A pinyin head followed by an English word: the head's sentence, then the word.
  if (const std::optional<EnglishTailSplit> split = english_tail_split(engine, keys)) {
    const std::string_view head = std::string_view(keys).substr(0, split->head_length);
    if (auto readings = letter_readings(engine, head)) {
      std::optional<Sentence> sentence =
          engine.rank_segment_candidates(*readings, /*typo_pass=*/true, /*keep_trailing=*/false);
      if (sentence && sentence->text + split->word == candidate.text) {
        sentence->pieces.push_back(SentencePiece{
            .text = split->word, .keys = {keys.substr(split->head_length)}, .gap = false});
        return std::move(sentence->pieces);
      }
    }
  }
  // The letters as the query read them: one decoding, one correction, or every reading of the
  // longest prefix that parses.
  SyllableGraph readings;
  bool typo_pass = true;
  if (const std::optional<ShuangpinDecoding> decoding = full_decoding(engine, keys)) {
    readings = segmentation_graph(decoded_syllables(*decoding));
  } else if (std::optional<Correction> correction = correct_spelling(engine, keys)) {
    readings = segmentation_graph(correction->syllables);
    typo_pass = false;
  } else if (std::expected<ParsedInput, PinyinError> parsed = parse_longest_prefix(engine, keys)) {
    readings = parsed_readings(*parsed, keys, /*one_reading=*/false);
  }
  if (readings.edges.empty()) {
    return {};
  }
  // The sentence read a lone letter at the end or left it out, as the words it went before
  // decided: either reading may be the one chosen. The syllables as typed may have been kept
  // over a keyboard slip's reading (天气真好 for tian'qi'zhen'hao, not 天气很好).
  for (const bool slips : {typo_pass, false}) {
    for (const bool keep_trailing : {false, true}) {
      std::optional<Sentence> sentence =
          engine.rank_segment_candidates(readings, slips, keep_trailing);
      if (sentence && sentence->text == candidate.text) {
        return std::move(sentence->pieces);
      }
    }
    if (!slips) {
      break;
    }
  }
  return {};
}

namespace {

// The pinyin of a cloud word, when its characters fit the typed syllables or its own.
std::optional<std::vector<std::string>> cloud_word_pinyin(const Engine& engine,
                                                          const CandidateItem& candidate) {
  const std::vector<std::string> characters = characters_of(candidate.text);
  std::string keys(engine.composition.keys_before_cursor());
  if (const std::optional<ShuangpinDecoding> decoding = full_decoding(engine, keys)) {
    keys = decoding->joined;
  }
  const auto fits = [&](std::span<const std::string> syllables) {
    if (syllables.size() != characters.size()) {
      return false;
    }
    for (std::size_t i = 0; i < syllables.size(); ++i) {
      if (!char_has_reading(engine, characters[i], syllables[i])) {
        return false;
      }
    }
    return true;
  };
  if (const std::optional<Segmentation> parsed = parse_longest_readable(engine, keys)) {
    std::vector<std::string> syllables;
    bool complete = true;
    for (const PinyinSyllable& syllable : *parsed) {
      syllables.push_back(syllable.text);
      complete = complete && syllable.complete;
    }
    if (complete && fits(syllables)) {
      return syllables;
    }
  }
  if (fits(candidate.syllables)) {
    return candidate.syllables;
  }
  return std::nullopt;
}

// The walk of a choice's syllables over the typed keys, one syllable at a time from the
// start. A chosen syllable may be a typed one as it stands or its beginning, a fuzzy variant or
// a keyboard typo of a typed chunk, or a typed chunk's beginning. Where the chosen syllable
// begins a longer typed chunk that it also stands for as a variant (wen in wengjian, a typo of
// weng; shan in shanghai, the fuzzy form of shang), both readings are walked on: the chunk is
// consumed whole when that lets more of the chosen syllables match, or, matching as many,
// when it stops at a syllable boundary of the keys and the plain prefix does not. Otherwise
// the plain prefix stands, so that fang in fangan or xi in xi'ang still takes only its letters.
class SelectionWalk {
public:
  struct Outcome {
    std::size_t syllables = 0; // chosen syllables matched before the walk stopped
    std::size_t end = 0;       // bytes of the keys covered
    std::vector<TypoPair> typos;
  };

  SelectionWalk(const Engine& engine, std::string_view keys, std::span<const std::string> syllables)
      : engine_(engine), keys_(keys), syllables_(syllables) {}

  // The walk of the syllables from index `i` on, starting at key byte `p`.
  Outcome from(std::size_t i, std::size_t p) {
    if (i == syllables_.size()) {
      return Outcome{.syllables = 0, .end = p, .typos = {}};
    }
    const std::pair<std::size_t, std::size_t> state{i, p};
    if (const auto known = memo_.find(state); known != memo_.end()) {
      return known->second;
    }
    Outcome outcome = step(i, p);
    memo_.emplace(state, outcome);
    return outcome;
  }

private:
  struct Chunk {
    std::size_t length = 0;
    bool typo = false;
  };

  Outcome step(std::size_t i, std::size_t p) {
    const std::string_view y = syllables_[i];
    if (p > 0 && p < keys_.size() && keys_[p] == '\'') {
      ++p;
    }
    const std::size_t stop = keys_.find('\'', p);
    const std::string_view seg =
        keys_.substr(p, (stop == std::string_view::npos ? keys_.size() : stop) - p);

    if (seg.starts_with(y)) {
      Outcome prefix = matched(from(i + 1, p + y.size()));
      const std::optional<Chunk> longer = chunk_match(seg, y, 6, y.size() + 1);
      if (!longer) {
        return prefix;
      }
      Outcome whole = advance(i, p, seg, y, *longer);
      const bool more = whole.syllables > prefix.syllables;
      // A keyboard typo of a single syllable is no reason on its own: ge begins gen just as
      // well as it is a typo of it.
      const bool fits_better = whole.syllables == prefix.syllables && !longer->typo &&
                               at_boundary(whole.end) && !at_boundary(prefix.end);
      return more || fits_better ? whole : prefix;
    }
    if (!seg.empty() && y.starts_with(seg)) {
      return matched(from(i + 1, p + seg.size()));
    }
    if (const std::optional<Chunk> chunk = chunk_match(seg, y, 6, 2)) {
      return advance(i, p, seg, y, *chunk);
    }
    if (const std::optional<Chunk> chunk = chunk_match(seg, y, 1, 1)) {
      return advance(i, p, seg, y, *chunk);
    }
    std::size_t common = 0;
    while (common < seg.size() && common < y.size() && seg[common] == y[common]) {
      ++common;
    }
    if (common == 0) {
      return Outcome{.syllables = 0, .end = p, .typos = {}};
    }
    // A typed beginning of the syllable (n for ni in ha'n'jiang) counts as matched too.
    return matched(from(i + 1, p + common));
  }

  // The longest first chunk of `seg`, from `longest` bytes down to `shortest`, that `y` is a
  // fuzzy variant or a keyboard typo of.
  std::optional<Chunk> chunk_match(std::string_view seg, std::string_view y, std::size_t longest,
                                   std::size_t shortest) const {
    for (std::size_t e = std::min(seg.size(), longest); e >= shortest && e > 0; --e) {
      const std::string_view chunk = seg.substr(0, e);
      if (is_fuzzy_variant(engine_.fuzzy_rules, chunk, y)) {
        return Chunk{.length = e, .typo = false};
      }
      for (const KeyboardTypo& typo : lookup_syllable_typos(chunk)) {
        if (typo.text() == y) {
          return Chunk{.length = e, .typo = true};
        }
      }
    }
    return std::nullopt;
  }

  static Outcome matched(Outcome rest) {
    ++rest.syllables;
    return rest;
  }

  Outcome advance(std::size_t i, std::size_t p, std::string_view seg, std::string_view y,
                  const Chunk& chunk) {
    Outcome rest = matched(from(i + 1, p + chunk.length));
    if (chunk.typo) {
      rest.typos.insert(
          rest.typos.begin(),
          TypoPair{.typed = std::string(seg.substr(0, chunk.length)), .intended = std::string(y)});
    }
    return rest;
  }

  // The keys from `p` on are empty or begin with a separator or a whole syllable.
  bool at_boundary(std::size_t p) const {
    if (p >= keys_.size() || keys_[p] == '\'') {
      return true;
    }
    const auto parsed = parse_pinyin(keys_.substr(p));
    return parsed && !parsed->front().empty() && parsed->front().front().complete;
  }

  const Engine& engine_;
  std::string_view keys_;
  std::span<const std::string> syllables_;
  std::map<std::pair<std::size_t, std::size_t>, Outcome> memo_;
};

} // namespace

void remove_leading_keys(Composition& composition, std::size_t count) {
  const std::string text = composition.text();
  const std::size_t removed = std::min(count, text.size());
  const std::size_t old_cursor = composition.cursor();
  composition.clear();
  for (char key : std::string_view(text).substr(removed)) {
    composition.insert_char(key);
  }
  composition.set_cursor(old_cursor > removed ? old_cursor - removed : text.size() - removed);
}

bool is_learnable_word(std::string_view word) {
  return !word.empty() && word.find_first_of("\t\r\n") == std::string_view::npos;
}

CommitSource commit_source_for(CandidateKind kind) {
  switch (kind) {
  case CandidateKind::Chinese:
    return CommitSource::Word;
  case CandidateKind::English:
    return CommitSource::English;
  case CandidateKind::Cloud:
    return CommitSource::Cloud;
  case CandidateKind::Shortcut:
    return CommitSource::Shortcut;
  case CandidateKind::Emoji:
    return CommitSource::Emoji;
  case CandidateKind::Sentence:
    return CommitSource::Sentence;
  }
  return CommitSource::Word;
}

std::string select_candidate(Engine& engine, const CandidateItem& candidate) {
  return commit_selection(engine, candidate, commit_source_for(candidate.kind), std::nullopt);
}

std::optional<std::string> select_translation(Engine& engine, const CandidateItem& candidate,
                                              std::uint64_t index) {
  if (!candidate.translation || index >= candidate.translation->senses.size()) {
    return std::nullopt;
  }
  // The application gets a word, not the gloss's notes and alternatives.
  std::string term = sense_term(candidate.translation->senses[index].text);
  commit_selection(engine, candidate, CommitSource::Translation, index);
  return term;
}

std::string commit_selection(Engine& engine, const CandidateItem& candidate, CommitSource source,
                             std::optional<std::uint64_t> translation_index) {
  const CandidateKind kind = candidate.kind;
  const std::string& text = candidate.text;
  // A text that cannot go into the learner's files is committed but teaches nothing.
  const bool learn = !engine.no_learning && is_learnable_word(text);
  Learner& learner = engine.learner();

  std::vector<SentencePiece> words;
  if (kind == CandidateKind::Sentence) {
    words = sentence_words(engine, candidate);
  }
  engine.span_cache.borrow()->clear();

  PrecedingWords preceding = engine.commit_context.preceding();
  const bool run_open_at_entry = engine.commit_context.run_open;
  if (!run_open_at_entry) {
    engine.commit_context.start_run(engine.span_to_cursor().pinyin);
  }

  SelectionSpan span;
  std::vector<TypoPair> typos;
  std::vector<CommittedWord> made_words;
  switch (kind) {
  case CandidateKind::Chinese:
    if (learn) {
      learner.record_choice(text);
    }
    span = selection_span(engine, candidate.syllables);
    // A choice that covered no keys has no keys to be remembered under.
    if (learn && !span.pinyin.empty()) {
      learner.record_input_choice(span.pinyin, text);
    }
    typos = selection_typos(engine, candidate.syllables);
    break;
  case CandidateKind::English:
    if (learn) {
      learner.record_choice(text);
      if (engine.english_mode) {
        learner.record_english_mode_word(text);
      } else {
        learner.record_english_word(text);
      }
    }
    span = engine.span_to_cursor();
    break;
  case CandidateKind::Cloud:
    if (learn) {
      if (const auto pinyin = cloud_word_pinyin(engine, candidate)) {
        if (!is_known_word(engine, text, *pinyin)) {
          learner.record_user_word(text, *pinyin);
          made_words.push_back(CommittedWord{text, *pinyin});
        }
      }
      learner.record_choice(text);
    }
    span = engine.span_to_cursor();
    // A choice that covered no keys has no keys to be remembered under.
    if (learn && !span.pinyin.empty()) {
      learner.record_input_choice(span.pinyin, text);
    }
    break;
  case CandidateKind::Shortcut:
    span = engine.span_to_cursor();
    break;
  case CandidateKind::Emoji:
    span = candidate.syllables.empty() ? engine.span_to_cursor()
                                       : selection_span(engine, candidate.syllables);
    break;
  case CandidateKind::Sentence:
    span = selection_span(engine, candidate.syllables);
    typos = selection_typos(engine, candidate.syllables);
    break;
  }

  retract_wrong_choice(engine, span.pinyin, text);
  engine.pending_transitions.clear();
  engine.pending_user_words.clear();

  for (const TypoPair& typo : typos) {
    base::log_debug(kTarget, "记录敲错", {{"typed", typo.typed}, {"intended", typo.intended}});
    if (!engine.no_learning) {
      learner.record_typo(typo.typed, typo.intended);
    }
  }

  const std::string_view before_cursor = engine.composition.keys_before_cursor();
  const std::string keys(
      before_cursor.substr(0, std::min<std::uint64_t>(span.consumed, before_cursor.size())));
  const std::uint64_t commit_id = engine.log_commit_event(keys, text, source);
  record_usage(engine, text, source);

  if (kind != CandidateKind::English) {
    if (candidate.translation) {
      const Translation& translation = *candidate.translation;
      for (std::size_t i = 0; i < translation.senses.size(); ++i) {
        const bool used = translation_index == i;
        engine.vocabulary_tracker().record_committed(translation.language,
                                                     translation.senses[i].text, used);
        engine.commit_tally.committed.push_back(GlossCount{
            .language = translation.language, .word = translation.senses[i].text, .used = used});
      }
    }
    if (kind == CandidateKind::Chinese || kind == CandidateKind::Cloud) {
      const Translator& translator = engine.translator();
      if (engine.gloss_fallback().is_enabled() && !engine.private_mode &&
          translator.language() != Language::Chinese && !translator.lookup_gloss(text)) {
        engine.gloss_fallback().request(translator.language(), text);
      }
    }
  }

  remove_leading_keys(engine.composition, span.consumed);
  const bool keys_left = !engine.composition.empty();
  std::optional<std::pair<std::string, std::string>> whole_pick; // (keys, sentence)

  switch (kind) {
  case CandidateKind::English:
  case CandidateKind::Shortcut:
  case CandidateKind::Emoji:
    engine.commit_context.reset_commit_context();
    break;
  case CandidateKind::Chinese:
  case CandidateKind::Cloud:
    learn_from_commit(engine, text, candidate.syllables, kChoiceTimes, /*auto_word=*/true,
                      keys_left);
    break;
  case CandidateKind::Sentence:
    // A sentence taken over the one shown first, for the whole keys, is what the user chose for
    // them: it counts against the words chosen for the same keys.
    if (learn && !run_open_at_entry && !keys_left && !span.pinyin.empty() &&
        !shown_first(engine, text)) {
      learner.record_input_choice(span.pinyin, text);
      whole_pick.emplace(span.pinyin, text);
    }
    if (words.empty()) {
      engine.commit_context.reset_commit_context();
      break;
    }
    if (const SentencePiece& last = words.back();
        !last.gap && is_ascii_letters(last.text) && !engine.no_learning) {
      learner.record_english_word(last.text);
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::uint32_t times =
          i == 0 && engine.commit_context.previous && engine.commit_context.run_open ? kChoiceTimes
                                                                                     : 1;
      const bool more = i + 1 < words.size() || keys_left;
      learn_from_commit(engine, words[i].text, words[i].keys, times, /*auto_word=*/false, more);
    }
    break;
  }

  // A whole composition chosen in pieces, short enough to be one word.
  struct WholeRun {
    std::string keys;
    std::string text;
    std::vector<std::string> syllables;
  };
  std::optional<WholeRun> whole_run;
  // The text of a whole composition chosen in pieces that is too long to be a word.
  std::optional<std::string> long_run;
  const CommitContext& run = engine.commit_context;
  if (run_open_at_entry && engine.composition.empty() && run.run_words.size() >= 2) {
    std::string run_text;
    std::vector<std::string> run_syllables;
    for (const CommittedWord& word : run.run_words) {
      run_text += word.text;
      run_syllables.insert(run_syllables.end(), word.syllables.begin(), word.syllables.end());
    }
    const std::uint64_t chars = base::count_code_points(base::decode_utf8_lossy(run_text));
    if (!run.run_keys.empty() && chars <= kMaxRunWordChars && chars == run_syllables.size() &&
        is_learnable_word(run_text)) {
      if (!engine.no_learning) {
        learner.record_input_choice(run.run_keys, run_text);
      }
      if (!is_known_word(engine, run_text, run_syllables) &&
          learner.input_choice_count(run.run_keys, run_text) > 1) {
        base::log_debug(kTarget, "整段拼音分次选完，自动造词", {{"text", run_text}});
        if (!engine.no_learning) {
          learner.record_user_word(run_text, run_syllables);
          made_words.push_back(CommittedWord{run_text, run_syllables});
        }
      }
      whole_run = WholeRun{
          .keys = run.run_keys, .text = std::move(run_text), .syllables = std::move(run_syllables)};
    } else if (chars > kMaxRunWordChars) {
      // Chosen in pieces for keys whose sentence the user deleted: a choice for the keys, which
      // gives them back what the learner taught.
      if (!engine.no_learning && !run.run_keys.empty() && learner.lead_declined(run.run_keys)) {
        learner.record_input_choice(run.run_keys, run_text);
      }
      long_run = std::move(run_text);
    }
  }

  engine.last_char_digit = !text.empty() && text.back() >= '0' && text.back() <= '9';
  engine.history.append(text);

  CommitRecord record;
  if (kind == CandidateKind::Chinese || kind == CandidateKind::Cloud ||
      kind == CandidateKind::Sentence) {
    record.text = text;
    record.pinyin = span.pinyin;
    record.transitions = std::exchange(engine.pending_transitions, {});
    record.typos = std::move(typos);
    if (kind != CandidateKind::Sentence) {
      record.chosen_word = text;
    }
    record.char_count = base::count_code_points(base::decode_utf8_lossy(text));
    record.commit_id = commit_id;
    record.preceding = std::move(preceding);
    record.made_words = std::move(made_words);
    record.made_words.insert(record.made_words.end(),
                             std::make_move_iterator(engine.pending_user_words.begin()),
                             std::make_move_iterator(engine.pending_user_words.end()));
    if (kind == CandidateKind::Sentence && learn) {
      record_sentence_taught(engine, record);
    }
    if (whole_run) {
      record.run_choice.emplace(whole_run->keys, whole_run->text);
      record = learn_run_as_one(engine, std::move(record), whole_run->keys, whole_run->text,
                                std::move(whole_run->syllables));
    } else if (long_run) {
      keep_only_pairs_of_pieces(engine, record, *long_run);
    } else if (whole_pick) {
      record.run_choice = std::move(whole_pick);
    }
  } else {
    record = CommitRecord::plain(text, std::move(preceding));
  }
  keep_commit_record(engine, std::move(record));
  engine.pending_transitions.clear();
  engine.pending_user_words.clear();
  return text;
}

void keep_commit_record(Engine& engine, CommitRecord record) {
  record.tally.merge(std::exchange(engine.commit_tally, {}));
  push_commit_record(engine.commit_records, std::move(record));
}

SelectionSpan selection_span(const Engine& engine, std::span<const std::string> syllables) {
  const std::string_view keys = engine.composition.keys_before_cursor();
  if (const std::optional<ShuangpinDecoding> decoding = full_decoding(engine, keys)) {
    const std::string& spelling = decoding->joined;
    const std::uint64_t m = match_selection_syllables(engine, spelling, syllables).matched;
    std::uint64_t counted = 0;
    std::uint64_t held = 0;
    std::uint64_t end = 0;
    bool first = true;
    for (const ShuangpinPiece& piece : decoding->pieces) {
      if (piece.syllable.empty()) {
        held += piece.keys.size();
        continue;
      }
      end = first ? piece.syllable.size() : end + 1 + piece.syllable.size();
      first = false;
      if (end > m) {
        break;
      }
      counted += held + piece.keys.size();
      held = 0;
    }
    if (counted > 0) {
      counted += held;
    }
    return SelectionSpan{
        .consumed = counted,
        .pinyin = keys_without_apostrophes(spelling, std::min<std::uint64_t>(m, spelling.size())),
    };
  }
  std::uint64_t consumed = 0;
  if (const std::optional<Correction> correction = correct_spelling(engine, keys)) {
    std::uint64_t m = match_selection_syllables(engine, correction->corrected, syllables).matched;
    const Edit& edit = correction->edit;
    if (edit.kind == EditKind::Delete && m >= edit.position) {
      ++m;
    } else if (edit.kind == EditKind::Insert && m > edit.position) {
      --m;
    }
    consumed = std::min<std::uint64_t>(m, keys.size());
  } else {
    consumed = match_selection_syllables(engine, keys, syllables).matched;
  }
  return SelectionSpan{.consumed = consumed, .pinyin = keys_without_apostrophes(keys, consumed)};
}

std::vector<TypoPair> selection_typos(const Engine& engine,
                                      std::span<const std::string> syllables) {
  const std::string_view keys = engine.composition.keys_before_cursor();
  if (full_decoding(engine, keys)) {
    return {};
  }
  const std::optional<Correction> correction = correct_spelling(engine, keys);
  if (!correction) {
    return match_selection_syllables(engine, keys, syllables).typos;
  }
  SyllableMatch match = match_selection_syllables(engine, correction->corrected, syllables);
  if (const std::optional<CorrectionTypo> pair = typo_pair(*correction)) {
    if (typo_probe_position(correction->edit) < match.matched) {
      match.typos.push_back(TypoPair{.typed = pair->typed, .intended = pair->intended});
    }
  }
  return std::move(match.typos);
}

SyllableMatch match_selection_syllables(const Engine& engine, std::string_view keys,
                                        std::span<const std::string> syllables) {
  SelectionWalk walk(engine, keys, syllables);
  SelectionWalk::Outcome outcome = walk.from(0, 0);
  return SyllableMatch{.typos = std::move(outcome.typos), .matched = outcome.end};
}

bool char_has_reading(const Engine& engine, std::string_view character, std::string_view syllable) {
  const std::vector<const dictionary::Dictionary*> dictionaries = engine.dictionary_list();
  const auto found_under = [&](std::string_view reading) {
    const dictionary::SyllableAlternative alternative{reading, true};
    for (const dictionary::Dictionary* dictionary : dictionaries) {
      for (const dictionary::DictionaryMatch& match :
           dictionary->lookup_flagged(std::span(&alternative, 1))) {
        if (match.text == character) {
          return true;
        }
      }
    }
    return false;
  };
  if (found_under(syllable)) {
    return true;
  }
  for (std::string_view other : syllable_table()) {
    if (found_under(other)) {
      return false;
    }
  }
  return true;
}

bool is_known_word(const Engine& engine, std::string_view text,
                   std::span<const std::string> syllables) {
  if (syllables.empty()) {
    return true;
  }
  for (const dictionary::Dictionary* dictionary : engine.dictionary_list()) {
    for (const dictionary::DictionaryMatch& match :
         dictionary->lookup_syllables(syllables, /*last_partial=*/false)) {
      if (match.exact && match.text == text) {
        return true;
      }
    }
  }
  return false;
}

} // namespace kestrune::core
