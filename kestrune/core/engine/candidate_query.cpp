#include "kestrune/core/engine/candidate_query.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

#include "kestrune/base/fatal.h"
#include "kestrune/base/text.h"
#include "kestrune/core/candidate/unvouched_word.h"
#include "kestrune/core/composition/composition_keys.h"
#include "kestrune/core/correction/keyboard_typos.h"
#include "kestrune/core/correction/spelling_correction.h"
#include "kestrune/core/engine/commit.h"
#include "kestrune/core/engine/correcting.h"
#include "kestrune/core/engine/engine.h"
#include "kestrune/core/engine/english_candidates.h"
#include "kestrune/core/engine/prediction.h"
#include "kestrune/core/parser/fuzzy_pinyin.h"
#include "kestrune/core/parser/syllable_trie.h"
#include "kestrune/core/shortcut/codepoint.h"
#include "kestrune/core/shortcut/shortcut_codes.h"
#include "kestrune/core/shuangpin/shuangpin_decoder.h"

namespace kestrune::core {

namespace {

// Dictionary candidates kept after scoring.
constexpr std::uint64_t kDictionaryLimit = 500;
// What prune_and_score cuts a long list of candidates to before scoring it.
constexpr std::size_t kPrunedLength = 2 * kDictionaryLimit;
// English words offered in English mode.
constexpr std::uint64_t kEnglishModeLimit = 18;

std::string_view query_text(const Composition& composition) {
  return composition.keys_before_cursor();
}

std::string_view text_after_cursor(const Composition& composition) {
  const std::string& text = composition.text();
  const std::size_t cursor = composition.cursor();
  if (cursor == 0 || cursor >= text.size()) {
    return {};
  }
  return std::string_view(text).substr(cursor);
}

// A result of a mode that does not parse: the whole query text shown as typed.
QueryResult mode_answer(const Engine& engine, std::vector<CandidateItem> candidates,
                        std::string tail, std::string after_cursor) {
  return QueryResult{
      .candidates = std::move(candidates),
      .tail = std::move(tail),
      .composition_text = engine.composition.text(),
      .after_cursor = std::move(after_cursor),
      .cursor = engine.composition.cursor(),
  };
}

CandidateItem single_candidate(std::string text, CandidateKind kind) {
  return CandidateItem{.text = std::move(text), .kind = kind};
}

bool is_english_key(const Engine& engine, std::string_view letters) {
  const std::vector<const dictionary::WordList*> lists = english_sources(engine);
  return std::any_of(lists.begin(), lists.end(), [&](const dictionary::WordList* list) {
    return list->word_for_key(letters).has_value();
  });
}

std::vector<std::vector<dictionary::SyllableAlternative>>
variant_views(std::span<const SyllableVariants> variants, std::size_t count) {
  std::vector<std::vector<dictionary::SyllableAlternative>> positions;
  positions.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<dictionary::SyllableAlternative>& position = positions.emplace_back();
    position.reserve(variants[i].variants.size());
    for (const SyllableVariant& variant : variants[i].variants) {
      position.push_back({variant.text, variants[i].complete});
    }
  }
  return positions;
}

bool has_several_variants(std::span<const SyllableVariants> variants) {
  return std::any_of(variants.begin(), variants.end(),
                     [](const SyllableVariants& v) { return v.variants.size() > 1; });
}

std::uint64_t incomplete_before_last(std::span<const PinyinSyllable> syllables, std::size_t k) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i + 1 < k; ++i) {
    count += syllables[i].complete ? 0 : 1;
  }
  return count;
}

std::uint64_t letters_of(std::span<const PinyinSyllable> syllables, std::size_t k) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < k; ++i) {
    sum += syllables[i].text.size();
  }
  return sum;
}

// The syllable of a dictionary key at `index`, or an empty view.
std::string_view key_syllable(std::string_view key, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t space = key.find(' ', start);
    if (space == std::string_view::npos) {
      return {};
    }
    start = space + 1;
  }
  const std::size_t end = key.find(' ', start);
  return key.substr(start, end == std::string_view::npos ? key.size() - start : end - start);
}

// Leading spans whose raw candidates are kept from key to key: the last few compositions'.
constexpr std::size_t kLeadingSpanLimit = 1024;

struct LookupState {
  std::vector<RawCandidate>& raw;
  std::vector<dictionary::DictionaryMatch>& matches; // one lookup's, cleared before each
  std::unordered_set<std::string> prefix_keys;
  Engine::LeadingSpanCache* leading = nullptr;
  // A lookup handed out only the most frequent of a prefix's many longer keys: the scoring
  // must then cut the candidates as it would have cut the full list.
  bool cut = false;
};

// Over whole syllables that a word spells exactly as typed (司机 for si'ji), the words spelt
// fuzzily over them (世纪 under s_sh) cost kFuzzyOverTypedCost more, as in sentences. The
// candidates `raw` were looked up over those syllables; `prefixes_among` when words that only
// begin with them are among them.
void charge_against_exact(std::span<RawCandidate> raw, bool prefixes_among) {
  const bool exact_word = std::any_of(raw.begin(), raw.end(), [&](const RawCandidate& c) {
    return c.cost == 0.0 && c.last_exact && (!prefixes_among || c.full_match) &&
           !is_unvouched_word(c.source, c.frequency, c.text);
  });
  if (!exact_word) {
    return;
  }
  for (RawCandidate& c : raw) {
    if (c.cost != 0.0) {
      c.cost += kFuzzyOverTypedCost;
    }
  }
}

void look_up_segmentation(const Engine& engine,
                          std::span<const dictionary::Dictionary* const> dictionaries,
                          const Segmentation& segmentation, bool decoded, LookupState& state) {
  const std::size_t n = segmentation.size();
  if (n == 0) {
    base::fatal("a segmentation without syllables reached the dictionary lookup");
  }
  Segmentation views = segmentation;
  const bool last_complete = segmentation.back().complete;
  if (!decoded && last_complete && syllable_trie().match_prefixes(views.back().text).continues) {
    // Complete letters that go on into longer syllables (xian, xiang) are searched as a prefix.
    views.back().complete = false;
  }
  const std::vector<SyllableVariants> variants = fuzzy_alternatives(engine.fuzzy_rules, views);
  const bool any_variants = has_several_variants(variants);
  const std::uint64_t consumed = letters_of(views, n);
  const std::uint64_t partial = incomplete_before_last(views, n);
  const auto positions = variant_views(variants, n);
  const std::size_t first_whole = state.raw.size();
  for (std::size_t source = 0; source < dictionaries.size(); ++source) {
    std::vector<dictionary::DictionaryMatch>& matches = state.matches;
    matches.clear();
    dictionaries[source]->lookup_alternatives(positions, /*exact_only=*/false, matches,
                                              kPrunedLength, &state.cut);
    // A lone initial matches tens of thousands of words: grow once, not by doubling.
    state.raw.reserve(state.raw.size() + matches.size());
    for (const dictionary::DictionaryMatch& match : matches) {
      const double cost = variant_cost(variants, any_variants, match.key);
      const bool last_exact =
          last_complete && key_syllable(match.key, n - 1) == segmentation.back().text;
      const bool whole_reading = match.exact && partial == 0 && last_exact && cost == 0.0;
      state.raw.push_back(RawCandidate{
          .consumed = consumed,
          .partial = partial,
          .cost = cost,
          .text = match.text,
          .key = match.key,
          .frequency = match.frequency,
          .full_match = match.exact,
          .choice_count = engine.learner().choice_count(match.text),
          .last_exact = last_exact,
          .held_back = !whole_reading && is_unvouched_word(source, match.frequency, match.text),
          .source = static_cast<std::uint32_t>(source),
          .slot = match.slot,
      });
    }
  }
  if (n >= 2 && partial == 0 && last_complete) {
    charge_against_exact(std::span<RawCandidate>(state.raw).subspan(first_whole), true);
  }

  std::optional<std::vector<SyllableVariants>> variants2;
  for (std::size_t k = n - 1; k >= 1; --k) {
    std::string span_key;
    for (std::size_t i = 0; i < k; ++i) {
      span_key += segmentation[i].text;
      if (!segmentation[i].complete) {
        span_key += '*';
      }
      span_key += ' ';
    }
    const auto [seen, added] = state.prefix_keys.insert(std::move(span_key));
    if (!added) {
      continue;
    }
    // The same leading span was looked up for an earlier key: its matches are the same.
    if (const auto cached = state.leading->spans.find(*seen);
        cached != state.leading->spans.end()) {
      state.raw.insert(state.raw.end(), cached->second.begin(), cached->second.end());
      continue;
    }
    if (!variants2) {
      variants2 = fuzzy_alternatives(engine.fuzzy_rules, segmentation);
    }
    const bool any_variants2 = has_several_variants(*variants2);
    const std::size_t first_raw = state.raw.size();
    const auto prefix_positions = variant_views(*variants2, k);
    const std::uint64_t span_consumed = letters_of(segmentation, k);
    // The span ends before the letters do, so an unfinished last syllable of it is an
    // abbreviation too, not the syllable being typed.
    const std::uint64_t span_partial =
        incomplete_before_last(segmentation, k) + (segmentation[k - 1].complete ? 0 : 1);
    for (std::size_t source = 0; source < dictionaries.size(); ++source) {
      for (const dictionary::DictionaryMatch& match :
           dictionaries[source]->lookup_alternatives(prefix_positions, /*exact_only=*/true)) {
        const double cost = variant_cost(*variants2, any_variants2, match.key);
        state.raw.push_back(RawCandidate{
            .consumed = span_consumed,
            .partial = span_partial,
            .cost = cost,
            .text = match.text,
            .key = match.key,
            .frequency = match.frequency,
            .full_match = false,
            .choice_count = engine.learner().choice_count(match.text),
            .last_exact = true,
            .held_back = (span_partial != 0 || cost != 0.0) &&
                         is_unvouched_word(source, match.frequency, match.text),
            .source = static_cast<std::uint32_t>(source),
            .slot = match.slot,
        });
      }
    }
    if (k >= 2 && span_partial == 0) {
      charge_against_exact(std::span<RawCandidate>(state.raw).subspan(first_raw), false);
    }
    if (state.leading->spans.size() >= kLeadingSpanLimit) {
      state.leading->spans.clear();
    }
    state.leading->spans.emplace(
        *seen, std::vector<RawCandidate>(state.raw.begin() + first_raw, state.raw.end()));
  }
}

std::string without_apostrophes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\'') {
      out += c;
    }
  }
  return out;
}

bool wants_correction(const ParsedInput& parsed) {
  if (!parsed.rest.empty()) {
    return true;
  }
  if (parsed.segmentations.empty()) {
    return false;
  }
  const Segmentation& first = parsed.segmentations.front();
  if (first.size() < 2) {
    return false;
  }
  if (first.back().text.size() == 1) {
    return true;
  }
  for (std::size_t i = 0; i + 1 < first.size(); ++i) {
    if (!first[i].complete) {
      return true;
    }
  }
  return false;
}

// The letters read as a whole with a vowel struck twice (`doubles_a_vowel`). Where an English
// tail was chosen for them, only the vowel the tail begins with counts: a key struck twice made
// that tail (wo'omen as wo and omen), while a word's own double letters are its spelling
// (dakai and google, not a slip in goo).
bool reads_a_doubled_vowel(const Engine& engine, std::string_view query, const ParsedInput& parsed,
                           const EnglishTailSplit* tail) {
  if (tail == nullptr) {
    return !parsed.segmentations.empty() && doubles_a_vowel(parsed.segmentations.front());
  }
  const auto whole = engine.parse(query);
  if (!whole || whole->empty()) {
    return false;
  }
  const std::vector<std::size_t> vowels = doubled_vowels(whole->front());
  return std::find(vowels.begin(), vowels.end(), tail->head_length) != vowels.end();
}

// The letters read poorly as pinyin, so that they may as well be an English word: some are left
// unread, or a syllable before the last is unfinished (he'l'lo). Syllables that end in a lone
// letter are the common abbreviation (wo'm for 我们), not a doubt.
bool reads_doubtfully(const ParsedInput& parsed) {
  if (!parsed.rest.empty()) {
    return true;
  }
  if (parsed.segmentations.empty()) {
    return false;
  }
  const Segmentation& first = parsed.segmentations.front();
  return first.size() >= 2 && std::any_of(first.begin(), first.end() - 1,
                                          [](const PinyinSyllable& s) { return !s.complete; });
}

// How much better, as a log chance, one reading of an English tail must be than the other.
constexpr double kTailMargin = 3.0;

// Reading the letters as a pinyin head and an English word is weighed against reading them all
// as pinyin: as they parse, or as a spelling correction would mend them (the letters before an
// English word rarely read well together with it).
bool tail_split_wins(const Engine& engine, std::string_view query, const EnglishTailSplit& split) {
  const std::optional<Correction> correction = correct_spelling(engine, query);
  if (!split.whole_parses && !correction) {
    return true;
  }
  const std::optional<Sentence> head =
      rank_first_segmentation(engine, query.substr(0, split.head_length), false);
  if (!head || head->has_gap()) {
    return false;
  }
  std::optional<double> rival;
  if (correction) {
    rival = correction_score(engine, *correction);
  } else if (const std::optional<Sentence> whole = rank_first_segmentation(engine, query, true)) {
    rival = whole->score;
  }
  // The reading that guesses more must win by the margin: the English word, unless pinyin
  // reads its last letters as two bare initials or more (dakai'p'p't 打开泡泡糖, shou'jia'p'p
  // 售价匹配), or an acronym's letters with a bare initial inside them (na'ge'c'pu 那个淳朴),
  // since a user who typed whole syllables seldom types the last words by their initials alone.
  // A correction of a listed acronym's letters alone (kan'tv as kan'ta) guesses a slip where the
  // letters spell a word as listed: neither reading guesses more, and the better one wins.
  double margin = kTailMargin;
  if (correction) {
    if (is_acronym(split.word) &&
        correction->corrected.starts_with(query.substr(0, split.head_length))) {
      margin = 0.0;
    }
  } else if (split.whole_reads_initials) {
    margin = -kTailMargin;
  }
  return rival && split.score + head->score - margin > *rival;
}

// Letters that cannot be read: only the English words and shortcut codes they may spell.
std::expected<QueryResult, PinyinError> fallback(const Engine& engine, std::string_view query,
                                                 std::string after_cursor, PinyinError error) {
  std::vector<CandidateItem> candidates;
  english_extra_candidates(engine, candidates, /*doubtful=*/true);
  insert_shortcut_candidates(candidates, query,
                             shortcut_prefix(engine.scheme, engine.expression_key), engine.clock());
  if (candidates.empty()) {
    return std::unexpected(error);
  }
  return mode_answer(engine, std::move(candidates), std::string(query), std::move(after_cursor));
}

// `syllables` (the letters read, joined by "'"), then the unparsed tail.
std::string with_tail(std::string syllables, const QueryResult& result) {
  if (!result.tail.empty()) {
    if (!syllables.empty()) {
      syllables += '\'';
    }
    syllables += result.tail;
  }
  return syllables;
}

// The reading as typed: the first segmentation's syllables, then the unparsed tail.
std::string typed_reading(const QueryResult& result) {
  return with_tail(result.segmentations.empty() ? std::string()
                                                : join_syllables(result.segmentations.front(), "'"),
                   result);
}

std::string snapshot_pinyin(const QueryResult& result) {
  if (result.correction) {
    return join_syllables(result.correction->syllables, "'");
  }
  return typed_reading(result);
}

// A word the user chose for exactly these keys goes before the sentence built for them, unless
// the user took that sentence over it as often: the dictionary's candidates are ordered by
// those choices already, but the sentence is put first whatever they say (她们说, chosen for
// tamenshuo in pieces, under the sentence 他们说).
void put_choice_of_keys_before_sentence(const Engine& engine,
                                        std::vector<CandidateItem>& candidates,
                                        std::string_view keys) {
  const auto is_sentence = [](const CandidateItem& item) {
    return item.kind == CandidateKind::Sentence;
  };
  const auto sentence = std::find_if(candidates.begin(), candidates.end(), is_sentence);
  if (sentence == candidates.end()) {
    return;
  }
  const auto word = std::find_if(sentence, candidates.end(), [](const CandidateItem& item) {
    return item.kind == CandidateKind::Chinese;
  });
  // The sentence stays first when the user took it over that word as often.
  if (word != candidates.end() && engine.learner().input_choice_count(keys, word->text) >
                                      engine.learner().input_choice_count(keys, sentence->text)) {
    std::rotate(sentence, word, std::next(word));
  }
}

} // namespace

std::expected<QueryResult, PinyinError> query_snapshot(const Engine& engine) {
  engine.rescored = false;
  std::expected<QueryResult, PinyinError> result = query_candidates(engine);
  if (!result) {
    return result;
  }
  QuerySnapshot snapshot{
      .scope = std::string(query_text(engine.composition)),
      .pinyin = snapshot_pinyin(*result),
      .texts = candidate_texts(result->candidates, kSnapshotTexts),
      .corrected = result->correction.has_value(),
      .rescored = engine.rescored,
  };
  *engine.last_query.borrow() = std::move(snapshot);
  return result;
}

std::string whole_input_keys(const Engine& engine) {
  const std::string_view query = query_text(engine.composition);
  if (const std::optional<ShuangpinScheme> layout = engine.double_pinyin_scheme()) {
    return without_apostrophes(decode_shuangpin(*layout, query).joined);
  }
  return without_apostrophes(query);
}

std::expected<QueryResult, PinyinError> query_candidates(const Engine& engine) {
  const std::string_view query = query_text(engine.composition);
  std::string after_cursor = display_pinyin(engine.scheme, text_after_cursor(engine.composition));
  const bool full_pinyin = engine.scheme == kFullPinyin;

  if (engine.english_mode) {
    const std::vector<const dictionary::WordList*> sources = english_sources(engine);
    std::vector<CandidateItem> candidates =
        english_word_items(english_word_search(sources, query, engine, kEnglishModeLimit));
    engine.emoji_candidates(candidates);
    std::stable_partition(candidates.begin(), candidates.end(), [](const CandidateItem& item) {
      return item.kind != CandidateKind::Emoji;
    });
    return mode_answer(engine, std::move(candidates), std::string(query), std::move(after_cursor));
  }

  if (full_pinyin && !query.empty() && query.front() == engine.expression_key) {
    std::vector<CandidateItem> candidates = eval_shortcut(
        query, static_cast<char32_t>(engine.expression_key), current_local_time(engine.clock()));
    if (engine.english_words) {
      if (const auto word = engine.english_words->word_for_key(query)) {
        candidates.push_back(single_candidate(std::string(*word), CandidateKind::English));
      }
    }
    return mode_answer(engine, std::move(candidates), std::string(query), std::move(after_cursor));
  }

  if (!query.empty()) {
    std::optional<std::size_t> prefix;
    if (full_pinyin && query.front() == engine.question_key) {
      prefix = 1;
    } else if (query.front() == '?') {
      prefix = 1;
    }
    if (prefix) {
      const std::string_view rest = query.substr(*prefix);
      if (std::optional<std::string> character = codepoint_char(rest)) {
        std::vector<CandidateItem> candidates;
        candidates.push_back(single_candidate(std::move(*character), CandidateKind::Shortcut));
        return mode_answer(engine, std::move(candidates), std::string(query),
                           std::move(after_cursor));
      }
      if (question_needs_cloud(engine)) {
        // Unanswered, the letters are offered as what they spell otherwise (usb USB). Letters
        // that only begin words stand first as typed, so Space commits what was typed
        // (username, then usernames).
        std::vector<CandidateItem> candidates;
        english_extra_candidates(engine, candidates, /*doubtful=*/true);
        if (!candidates.empty() && !is_english_key(engine, query)) {
          candidates.insert(candidates.begin(),
                            single_candidate(std::string(query), CandidateKind::English));
        }
        if (!candidates.empty()) {
          return mode_answer(engine, std::move(candidates), std::string(query),
                             std::move(after_cursor));
        }
      }
      std::string tail(query.substr(0, *prefix));
      tail += display_pinyin(engine.scheme, rest);
      return mode_answer(engine, {}, std::move(tail), std::move(after_cursor));
    }
  }

  const std::optional<char> expression_prefix =
      full_pinyin ? std::optional<char>(engine.expression_key) : std::nullopt;
  if (has_non_pinyin_chars(query, expression_prefix, engine.active_question_key(), engine.scheme)) {
    std::vector<CandidateItem> candidates;
    candidates.push_back(single_candidate(std::string(query), CandidateKind::English));
    return mode_answer(engine, std::move(candidates), std::string(query), std::move(after_cursor));
  }

  // Reading the letters.
  ParsedInput parsed;
  std::string lookup_text;
  bool decoded = false;
  std::optional<EnglishTailSplit> split;
  bool tail_chosen = false;
  if (const std::optional<ShuangpinScheme> layout = engine.double_pinyin_scheme()) {
    ShuangpinDecoding decoding = decode_shuangpin(*layout, query);
    Segmentation syllables = decoded_syllables(decoding);
    if (syllables.empty()) {
      return fallback(engine, query, std::move(after_cursor),
                      PinyinError{.kind = PinyinErrorKind::NoSegmentation});
    }
    parsed = single_segmentation(std::move(syllables), std::move(decoding.rest));
    lookup_text = std::move(decoding.joined);
    decoded = true;
  } else {
    split = english_tail_split(engine, query);
    tail_chosen = split && tail_split_wins(engine, query, *split);
    if (tail_chosen) {
      auto head = engine.parse(query.substr(0, split->head_length));
      if (!head) {
        return fallback(engine, query, std::move(after_cursor), head.error());
      }
      parsed.segmentations = std::move(*head);
    } else {
      std::expected<ParsedInput, PinyinError> read = parse_longest_prefix(engine, query);
      if (!read) {
        return fallback(engine, query, std::move(after_cursor), read.error());
      }
      parsed = std::move(*read);
    }
    lookup_text = std::string(query);
  }

  // Typo correction.
  bool doubtful = reads_doubtfully(parsed);
  std::optional<Correction> correction;
  if (wants_correction(parsed) ||
      reads_a_doubled_vowel(engine, query, parsed, tail_chosen ? &*split : nullptr)) {
    correction = correct_spelling(engine, lookup_text);
    doubtful = doubtful || correction.has_value();
    if (correction) {
      // The correction reads all the letters, an English tail's too.
      parsed.segmentations = {correction->syllables};
      parsed.rest.clear();
      tail_chosen = false;
    }
  }

  // Dictionary lookups.
  const std::string input_key = without_apostrophes(lookup_text);
  const std::vector<const dictionary::Dictionary*> dictionaries = engine.dictionary_list();
  std::vector<CandidateItem> candidates;
  {
    auto buffers = engine.candidate_buffers.borrow();
    buffers->raw.clear();
    LookupState state{.raw = buffers->raw, .matches = buffers->matches};
    {
      auto leading = engine.leading_spans.borrow();
      if (leading->learning != engine.learning_changes()) {
        // Choice counts, and with them the raw candidates, may have changed.
        leading->spans.clear();
        leading->learning = engine.learning_changes();
      }
      state.leading = &*leading;
      for (const Segmentation& segmentation : parsed.segmentations) {
        look_up_segmentation(engine, dictionaries, segmentation, decoded, state);
      }
      state.leading = nullptr;
    }

    // Scoring.
    ScoringContext context = engine.scoring_context(correction ? &*correction : nullptr, input_key,
                                                    dictionary::ln_frequency_total(dictionaries));
    {
      // Held for the scoring only: the sentence candidates of the extras borrow it again.
      auto lm_words = engine.lm_word_cache.borrow();
      context.lm_words = &*lm_words;
      // The main and the extra dictionaries stay; the user dictionary changes as the user
      // learns.
      context.cached_sources = 1 + engine.extra_dictionaries.size();
      context.dictionaries = dictionaries;
      const std::vector<RawCandidate> ranked =
          prune_and_score(state.raw, kDictionaryLimit, context, buffers->prune, state.cut);
      candidates = dictionary_items(ranked);
      context.lm_words = nullptr;
    }
  }

  // Extras.
  english_extra_candidates(engine, candidates, doubtful);
  insert_shortcut_candidates(candidates, query,
                             shortcut_prefix(engine.scheme, engine.expression_key), engine.clock());
  const std::string_view parsed_text =
      tail_chosen ? query.substr(0, split->head_length) : std::string_view(query);
  const SyllableGraph readings =
      parsed_readings(parsed, parsed_text, /*one_reading=*/decoded || correction.has_value());
  english_tail_candidates(engine, candidates, parsed.segmentations.empty() ? nullptr : &readings,
                          /*typo_pass=*/!correction.has_value(), correction ? std::nullopt : split,
                          tail_chosen);
  put_choice_of_keys_before_sentence(engine, candidates, input_key);
  place_typed_acronym(engine, candidates);
  engine.emoji_candidates(candidates);

  return QueryResult{
      .segmentations = std::move(parsed.segmentations),
      .candidates = std::move(candidates),
      .tail = tail_chosen ? std::string(query.substr(split->head_length)) : std::move(parsed.rest),
      .composition_text = engine.composition.text(),
      .after_cursor = std::move(after_cursor),
      .correction = std::move(correction),
      .cursor = engine.composition.cursor(),
      .double_pinyin = decoded,
  };
}

std::string display_pinyin(std::uint8_t scheme, std::string_view keys) {
  if (scheme < kFullPinyin) {
    const ShuangpinDecoding decoding = decode_shuangpin(static_cast<ShuangpinScheme>(scheme), keys);
    if (decoding.rest.empty()) {
      return decoding.joined;
    }
    if (decoding.joined.empty()) {
      return decoding.rest;
    }
    return decoding.joined + "'" + decoding.rest;
  }
  if (keys.empty()) {
    return {};
  }
  const auto parsed = parse_pinyin(keys);
  if (parsed) {
    return join_syllables(parsed->front(), "'");
  }
  if (parsed.error().kind != PinyinErrorKind::NoSegmentation || keys.size() < 2) {
    return std::string(keys);
  }
  for (std::size_t length = keys.size() - 1; length >= 1; --length) {
    if (const auto prefix = parse_pinyin(keys.substr(0, length))) {
      std::string text = join_syllables(prefix->front(), "'");
      if (!text.empty()) {
        text += '\'';
      }
      text += keys.substr(length);
      return text;
    }
  }
  return std::string(keys);
}

std::expected<ParsedInput, PinyinError> parse_longest_prefix(std::string_view text) {
  return parse_longest_prefix(text, parse_pinyin(text));
}

std::expected<ParsedInput, PinyinError> parse_longest_prefix(const Engine& engine,
                                                             std::string_view text) {
  return parse_longest_prefix(text, engine.parse(text));
}

std::expected<ParsedInput, PinyinError>
parse_longest_prefix(std::string_view text,
                     std::expected<std::vector<Segmentation>, PinyinError> parsed) {
  if (parsed) {
    return ParsedInput{.segmentations = std::move(*parsed)};
  }
  if (parsed.error().kind != PinyinErrorKind::NoSegmentation || text.size() < 2) {
    return std::unexpected(parsed.error());
  }
  for (std::size_t length = text.size() - 1; length >= 1; --length) {
    if (auto prefix = parse_pinyin(text.substr(0, length))) {
      return ParsedInput{.segmentations = std::move(*prefix),
                         .rest = std::string(text.substr(length))};
    }
  }
  return std::unexpected(PinyinError{.kind = PinyinErrorKind::NoSegmentation});
}

std::optional<Sentence> rank_first_segmentation(const Engine& engine, std::string_view text,
                                                bool keep_trailing) {
  const auto readings = letter_readings(engine, text);
  if (!readings) {
    return std::nullopt;
  }
  return engine.rank_segment_candidates(*readings, /*typo_pass=*/true, keep_trailing);
}

std::expected<SyllableGraph, PinyinError> letter_readings(const Engine& engine,
                                                          std::string_view text) {
  auto parsed = engine.parse(text);
  if (!parsed) {
    return std::unexpected(parsed.error());
  }
  return syllable_graph(text, std::move(parsed->front()));
}

SyllableGraph parsed_readings(const ParsedInput& parsed, std::string_view text, bool one_reading) {
  if (parsed.segmentations.empty()) {
    return {};
  }
  if (!one_reading && parsed.rest.size() <= text.size()) {
    return syllable_graph(text.substr(0, text.size() - parsed.rest.size()),
                          parsed.segmentations.front());
  }
  return segmentation_graph(parsed.segmentations.front());
}

namespace {

// How many of the words a lone letter begins are weighed against the one a sentence reads it
// as, the most frequent first, and how many of them may be longer words.
constexpr std::size_t kLetterWords = 48;
constexpr std::size_t kLetterLongerWords = 24;

// The words `letter` begins in every dictionary, the kLetterWords most frequent, each text once
// (where it first comes), with their model ids.
std::vector<Engine::LetterWords::Word> letter_words(const Engine& engine, std::string_view letter) {
  const std::vector<std::vector<dictionary::SyllableAlternative>> positions = {
      {dictionary::SyllableAlternative{.text = letter, .complete = false}}};
  std::vector<dictionary::DictionaryMatch> matches;
  for (const dictionary::Dictionary* dictionary : engine.dictionary_list()) {
    dictionary->lookup_alternatives(positions, /*exact_only=*/false, matches, kLetterLongerWords);
  }
  const std::size_t weighed = std::min(matches.size(), kLetterWords);
  std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(weighed),
                    matches.end(),
                    [](const auto& a, const auto& b) { return a.frequency > b.frequency; });
  const NgramModel& model = engine.ngram_model();
  std::vector<Engine::LetterWords::Word> words;
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = 0; i < weighed; ++i) {
    if (seen.insert(matches[i].text).second) {
      words.push_back(
          {.text = std::string(matches[i].text), .lm_word = model.word_id(matches[i].text)});
    }
  }
  return words;
}

// Whether the model, after `previous` (empty: the sentence start), gives the one-syllable
// `word` at least half the weight of the words `letter` begins: a letter read as one character
// is then more likely right than wrong. Otherwise a word that goes on past the letter (今天天气
// for jin'tian't) or another character may as well be meant, and the letter is better left
// out. A word the model does not know cannot be weighed and stands.
bool likely_letter_word(const Engine& engine, std::string_view previous, std::string_view word,
                        std::string_view letter) {
  const NgramModel& model = engine.ngram_model();
  LmWord context = previous.empty() ? kSentenceStartLmWord : model.word_id(previous);
  // A phrase the model does not know (今天天气) is followed as the sentence follows it: as the
  // last of the words it is made of.
  for (std::size_t from = 0; context == kUnknownLmWord && from < previous.size();) {
    base::next_code_point(previous, from);
    if (from < previous.size()) {
      context = model.word_id(previous.substr(from));
    }
  }
  const std::optional<double> own = model.transition_score_id(context, model.word_id(word));
  if (!own || std::isnan(*own)) {
    return true;
  }
  auto cache = engine.letter_words.borrow();
  if (cache->learning != engine.learning_changes()) {
    // The user dictionary is among the words' sources.
    cache->by_letter.clear();
    cache->learning = engine.learning_changes();
  }
  auto found = cache->by_letter.find(letter);
  if (found == cache->by_letter.end()) {
    found = cache->by_letter.emplace(std::string(letter), letter_words(engine, letter)).first;
  }
  double total = std::exp(*own);
  for (const Engine::LetterWords::Word& other : found->second) {
    if (other.text == word) {
      continue;
    }
    const std::optional<double> score = model.transition_score_id(context, other.lm_word);
    if (score && !std::isnan(*score)) {
      total += std::exp(*score);
    }
  }
  return 2.0 * std::exp(*own) >= total;
}

// Whether the sentence `whole`, which reads the lone letter ending `typed`, goes before
// `words`, the dictionary's candidates in their order. The letter read into a longer word
// (对不起) or as a likely character (likely_letter_word) does. A less likely character does
// only over a first word that reads the same letters one for one (柯以敏 for ke'yi'm) and that
// the model scores lower, both from the sentence start and on its own: the model's
// sentence-start row is counted over units of text that seldom open with the words of talk
// (你好 opens 2 of 662,805), so from there alone 你和 would beat 你好 for ni'h. A first word
// that goes on past the letter (今天天气 for jin'tian't) keeps its place: it says more than
// was typed, and its score is not one of the same letters.
bool letter_reading_stands(const Engine& engine, const Sentence& whole,
                           std::span<const PinyinSyllable> typed,
                           std::span<const CandidateItem> words) {
  if (whole.pieces.back().keys.size() > 1 ||
      likely_letter_word(engine, whole.pieces.size() > 1 ? whole.pieces.end()[-2].text : "",
                         whole.pieces.back().text, typed.back().text)) {
    return true;
  }
  const auto first_word = std::find_if(words.begin(), words.end(), [](const CandidateItem& c) {
    return c.kind == CandidateKind::Chinese;
  });
  if (first_word == words.end() || !reads_as_typed(typed, first_word->syllables)) {
    return false;
  }
  const NgramModel& model = engine.ngram_model();
  const LmWord word = model.word_id(first_word->text);
  const std::optional<double> word_score = model.transition_score_id(kSentenceStartLmWord, word);
  if (!word_score || std::isnan(*word_score)) {
    return true;
  }
  if (!(whole.lm > *word_score)) {
    return false;
  }
  // On their own: the sentence's first word without the sentence start before it.
  const LmWord first_piece = model.word_id(whole.pieces.front().text);
  const std::optional<double> opening =
      model.transition_score_id(kSentenceStartLmWord, first_piece);
  const std::optional<double> alone = model.transition_score_id(kUnknownLmWord, first_piece);
  const std::optional<double> word_alone = model.transition_score_id(kUnknownLmWord, word);
  if (!opening || !alone || !word_alone) {
    return true;
  }
  return whole.lm - *opening + *alone > *word_alone;
}

} // namespace

std::optional<Sentence> whole_input_sentence(const Engine& engine, const SyllableGraph& readings,
                                             bool typo_pass, std::span<const CandidateItem> words) {
  const Segmentation& first = readings.first;
  if (!first.empty() && !first.back().complete && first.back().text.size() == 1) {
    Engine::TrailingLetterSentences whole = engine.rank_keeping_trailing(readings, typo_pass);
    if (whole.kept && !whole.kept->has_gap() &&
        letter_reading_stands(engine, *whole.kept, first, words)) {
      return std::move(whole.kept);
    }
    if (whole.left_out) {
      return engine.rank_sentences(std::move(*whole.left_out));
    }
  }
  return engine.rank_segment_candidates(readings, typo_pass, /*keep_trailing=*/false);
}

namespace {

// How one syllable of a sentence reads one piece of the letters.
enum class KeyFit { None, Typed, Neighbour };

// As typed: the piece's own syllable or one of its fuzzy `spellings`, or one that goes on from
// an unfinished piece or from the letters typed last (kan for ka, still being typed). As a
// neighbour: a keyboard typo of a whole syllable of the letters as read.
KeyFit key_fit(const SyllableEdge& edge, std::span<const std::string> spellings, bool at_end,
               std::string_view key) {
  const PinyinSyllable& typed = edge.syllable;
  const bool goes_on = !typed.complete || at_end;
  for (const std::string& spelling : spellings) {
    if (key == spelling || (goes_on && key.starts_with(spelling))) {
      return KeyFit::Typed;
    }
  }
  if (edge.first_reading && typed.complete) {
    for (const KeyboardTypo& typo : lookup_syllable_typos(typed.text)) {
      if (typo.text() == key) {
        return KeyFit::Neighbour;
      }
    }
  }
  return KeyFit::None;
}

// How one syllable of a sentence reads the letters: the places of the piece it reads, and
// whether as a keyboard neighbour.
struct KeyStep {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  bool neighbour = false;
};

// For each of `keys`, a sentence's syllables, the piece of the letters it reads: the keys walk
// the readings one piece each, with as few neighbours as there can be. None when they do not
// walk the readings.
std::optional<std::vector<KeyStep>> key_steps(const Engine& engine, const SyllableGraph& readings,
                                              std::span<const std::string> keys) {
  constexpr std::size_t kNoWay = std::numeric_limits<std::size_t>::max();
  const std::span<const SyllableEdge> edges = readings.edges;
  const std::size_t nodes = readings.end + 1;
  std::vector<std::vector<std::string>> spellings;
  spellings.reserve(edges.size());
  for (const SyllableEdge& edge : edges) {
    spellings.push_back(
        expand_fuzzy(engine.fuzzy_rules, edge.syllable.text, edge.syllable.complete));
  }
  // fits[i * edges + e]: how key i reads edge e; fewest[i][node]: the fewest neighbours among
  // keys i.. from node to the end.
  std::vector<KeyFit> fits(keys.size() * edges.size(), KeyFit::None);
  std::vector<std::vector<std::size_t>> fewest(keys.size() + 1,
                                               std::vector<std::size_t>(nodes, kNoWay));
  fewest[keys.size()][readings.end] = 0;
  for (std::size_t i = keys.size(); i-- > 0;) {
    for (std::size_t e = 0; e < edges.size(); ++e) {
      const SyllableEdge& edge = edges[e];
      if (edge.from >= nodes || edge.to >= nodes || fewest[i + 1][edge.to] == kNoWay) {
        continue;
      }
      const KeyFit fit = key_fit(edge, spellings[e], edge.to == readings.end, keys[i]);
      fits[i * edges.size() + e] = fit;
      if (fit != KeyFit::None) {
        const std::size_t count = fewest[i + 1][edge.to] + (fit == KeyFit::Neighbour ? 1 : 0);
        fewest[i][edge.from] = std::min(fewest[i][edge.from], count);
      }
    }
  }
  if (fewest[0][0] == kNoWay) {
    return std::nullopt;
  }
  std::vector<KeyStep> steps;
  std::uint32_t node = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t e = 0; e < edges.size(); ++e) {
      const KeyFit fit = fits[i * edges.size() + e];
      const std::size_t here = fit == KeyFit::Neighbour ? 1 : 0;
      if (edges[e].from == node && fit != KeyFit::None &&
          fewest[i + 1][edges[e].to] + here == fewest[i][node]) {
        steps.push_back({.from = edges[e].from, .to = edges[e].to, .neighbour = here == 1});
        node = edges[e].to;
        break;
      }
    }
  }
  return steps;
}

// What a whole-input sentence does with keyboard neighbours of the letters.
struct NeighbourUse {
  bool any = false;
  // A syllable typed whole read as a neighbour that stands alone (中有 for zhong'gou). Inside a
  // word, which spells the rest of the letters as typed (中国), a neighbour is believable; alone
  // it is a guess that only the model's liking for a frequent character backs.
  bool alone = false;
  std::size_t syllables = 0; // the syllables read as neighbours
  // The places of the letters of each syllable read as a neighbour.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> slips;
  // The places of the letters of each word that reads some of them as neighbours.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
};

NeighbourUse neighbour_use(const Engine& engine, const Sentence& sentence,
                           const SyllableGraph& readings) {
  const std::optional<std::vector<KeyStep>> steps = key_steps(engine, readings, sentence.keys);
  NeighbourUse use;
  if (!steps) {
    return use;
  }
  std::size_t key = 0;
  for (const SentencePiece& piece : sentence.pieces) {
    bool neighbour = false;
    for (std::size_t k = 0; k < piece.keys.size() && key + k < steps->size(); ++k) {
      const KeyStep& step = (*steps)[key + k];
      neighbour = neighbour || step.neighbour;
      if (step.neighbour) {
        ++use.syllables;
        use.slips.emplace_back(step.from, step.to);
      }
    }
    if (neighbour) {
      use.any = true;
      use.alone = use.alone || piece.keys.size() == 1;
      use.words.emplace_back((*steps)[key].from, (*steps)[key + piece.keys.size() - 1].to);
    }
    key += piece.keys.size();
  }
  return use;
}

// The model pairs two characters where it gives the second at least e^2 times its own chance
// after the first (吸 了, 真 没, not 中 狗).
constexpr double kPairedLift = 2.0;
// Where the letters as typed make words, how far a sentence that reads some of them as keyboard
// neighbours must lead theirs for each syllable it so reads, beyond what its neighbours cost,
// to be believed.
constexpr double kTypedWordsMargin = 3.0;

// Whether the letters read as three or more syllables, each typed whole. Such letters were
// typed as meant: where a neighbour reads better by a little (天气很好 for tian'qi'zhen'hao),
// that is the model's liking for its words, not a sign of a slip.
bool typed_whole(std::span<const PinyinSyllable> syllables) {
  return syllables.size() >= 3 &&
         std::all_of(syllables.begin(), syllables.end(),
                     [](const PinyinSyllable& syllable) { return syllable.complete; });
}

// The places of the letters that each piece of `typed`, the sentence of the letters as typed,
// reads; none when its keys do not walk the readings.
std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>>
piece_places(const Engine& engine, const SyllableGraph& readings, const Sentence& typed) {
  const std::optional<std::vector<KeyStep>> steps = key_steps(engine, readings, typed.keys);
  if (!steps) {
    return std::nullopt;
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
  places.reserve(typed.pieces.size());
  std::size_t key = 0;
  for (const SentencePiece& piece : typed.pieces) {
    const std::size_t count = piece.keys.size();
    if (count == 0 || key + count > steps->size()) {
      return std::nullopt;
    }
    places.emplace_back((*steps)[key].from, (*steps)[key + count - 1].to);
    key += count;
  }
  return places;
}

// Whether the letters from `place.first` to `place.second` overlap one of `spans`.
bool overlaps(std::pair<std::uint32_t, std::uint32_t> place,
              std::span<const std::pair<std::uint32_t, std::uint32_t>> spans) {
  return std::any_of(spans.begin(), spans.end(), [&](const auto& span) {
    return span.first < place.second && place.first < span.second;
  });
}

// How far the model lifts `word` after `previous` above its own chance; none where it does not
// know one of them.
std::optional<double> pair_lift(const NgramModel& model, std::string_view previous,
                                std::string_view word) {
  return lift_over_chance(model, model.word_id(previous), model.word_id(word));
}

// Whether `typed`, the sentence of the letters as typed, makes words over the letters of a word
// that `use` reads with a neighbour: a word of two or more syllables overlaps it, or single
// characters within it that the model pairs. The letters were then most likely typed as meant
// (吸了 for xi'le, not 死了), and the neighbour's word only follows the model's liking for it.
// Where they make only a run of single characters that the model does not pair (中狗 for
// zhong'gou), the word the neighbour makes (中国) is what was meant.
bool typed_words_under_neighbours(const Engine& engine, const SyllableGraph& readings,
                                  const Sentence& typed, const NeighbourUse& use) {
  const auto places = piece_places(engine, readings, typed);
  if (!places) {
    return false;
  }
  const auto under = [&](std::size_t i) { return overlaps((*places)[i], use.words); };
  for (std::size_t i = 0; i < typed.pieces.size(); ++i) {
    if (!under(i)) {
      continue;
    }
    if (typed.pieces[i].keys.size() >= 2) {
      return true;
    }
    if (i > 0 && under(i - 1) && typed.pieces[i - 1].keys.size() == 1) {
      const std::optional<double> lift =
          pair_lift(engine.ngram_model(), typed.pieces[i - 1].text, typed.pieces[i].text);
      if (lift && *lift >= kPairedLift) {
        return true;
      }
    }
  }
  return false;
}

// Whether the model gives piece `next` of `pieces` no lower than chance after piece `previous`.
// A built question (困不困) is entered no lower than chance, as the sentence scores it.
bool pieces_paired(const NgramModel& model, std::span<const SentencePiece> pieces,
                   std::size_t previous, std::size_t next) {
  if (pieces[previous].built || pieces[next].built) {
    return true;
  }
  const std::optional<double> lift = pair_lift(model, pieces[previous].text, pieces[next].text);
  return lift && *lift >= 0.0;
}

// Whether the characters of `typed`, the sentence of the letters as typed, read as words over
// the letters of each word that `use` reads with a neighbour. Every piece there must be a word
// of two or more syllables, or a character that the model gives no lower than chance after the
// piece before it and before the piece after it (好 热 啊 for hao're'a), or one that makes a word
// of the dictionary with a character beside it where one of the two stands on a syllable read as
// a neighbour (真 好 for zhen'hao, 您 的 for nin'de). A string of characters that no word holds
// (想 无 for xiang'wu, 拿 上 到 for na'shang'dao) is what a slip leaves behind.
bool typed_reads_as_words(const Engine& engine, const SyllableGraph& readings,
                          const Sentence& typed, const NeighbourUse& use) {
  const auto places = piece_places(engine, readings, typed);
  if (!places) {
    return false;
  }
  const std::vector<SentencePiece>& pieces = typed.pieces;
  const auto paired = [&](std::size_t previous, std::size_t next) {
    return pieces_paired(engine.ngram_model(), pieces, previous, next);
  };
  const auto word_with = [&](std::size_t first, std::size_t second) {
    if (pieces[first].keys.size() != 1 || pieces[second].keys.size() != 1 ||
        !(overlaps((*places)[first], use.slips) || overlaps((*places)[second], use.slips))) {
      return false;
    }
    const std::array<std::string, 2> keys = {pieces[first].keys.front(),
                                             pieces[second].keys.front()};
    return is_known_word(engine, pieces[first].text + pieces[second].text, keys);
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!overlaps((*places)[i], use.words) || pieces[i].keys.size() != 1) {
      continue;
    }
    const bool before = i > 0;
    const bool after = i + 1 < pieces.size();
    if (((before && !paired(i - 1, i)) || (after && !paired(i, i + 1))) &&
        !(before && word_with(i - 1, i)) && !(after && word_with(i, i + 1))) {
      return false;
    }
  }
  return true;
}

// Whether each word that `sentence` reads with a keyboard neighbour fits the words beside it:
// the model gives it no lower than chance after the piece before it, or gives the piece after it
// no lower than chance after it, or it ends the letters, where what follows is yet to be typed
// (马上 before 到, 给我 before 看看, 发给你 last). A word that fits neither side (这个 before 农业,
// 满足 before 排列) gains only on its own frequency, which backs letters typed as meant as well.
bool neighbour_words_fit(const Engine& engine, const SyllableGraph& readings,
                         const Sentence& sentence, const NeighbourUse& use) {
  const auto places = piece_places(engine, readings, sentence);
  if (!places) {
    return true;
  }
  const std::vector<SentencePiece>& pieces = sentence.pieces;
  const auto paired = [&](std::size_t previous, std::size_t next) {
    return pieces_paired(engine.ngram_model(), pieces, previous, next);
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (overlaps((*places)[i], use.words) && i + 1 < pieces.size() && !paired(i, i + 1) &&
        !(i > 0 && paired(i - 1, i))) {
      return false;
    }
  }
  return true;
}

} // namespace

std::optional<CandidateItem> sentence_candidate(const Engine& engine,
                                                std::vector<CandidateItem>& candidates,
                                                const SyllableGraph& readings, bool typo_pass) {
  // A single syllable as read (xian) is offered by the words alone.
  const std::span<const PinyinSyllable> syllables = readings.first;
  if (syllables.size() < 2) {
    return std::nullopt;
  }
  std::optional<Sentence> sentence = whole_input_sentence(engine, readings, typo_pass, candidates);
  if (!sentence) {
    return std::nullopt;
  }
  if (sentence->cost > 0.0) {
    // A sentence that leans on keyboard typos is not needed when a word already covers the
    // letters as typed, nor believed when it swaps a syllable for a lone neighbour, nor when it
    // swaps one of letters that make words as typed, unless it reads far better.
    std::string typed;
    for (const PinyinSyllable& syllable : syllables) {
      typed += syllable.text;
    }
    const bool covered =
        std::any_of(candidates.begin(), candidates.end(), [&](const CandidateItem& item) {
          if (item.kind != CandidateKind::Chinese) {
            return false;
          }
          std::string joined;
          for (const std::string& s : item.syllables) {
            joined += s;
          }
          return joined == typed;
        });
    const NeighbourUse use = neighbour_use(engine, *sentence, readings);
    if (covered || use.alone) {
      sentence = whole_input_sentence(engine, readings, false, candidates);
      if (!sentence) {
        return std::nullopt;
      }
    } else if (std::optional<Sentence> typed =
                   whole_input_sentence(engine, readings, false, candidates);
               typed && !typed->has_gap() &&
               sentence->score - typed->score <
                   kTypedWordsMargin *
                       static_cast<double>(std::max<std::size_t>(use.syllables, 1)) &&
               ((typed_whole(syllables) &&
                 (typed_reads_as_words(engine, readings, *typed, use) ||
                  !neighbour_words_fit(engine, readings, *sentence, use))) ||
                typed_words_under_neighbours(engine, readings, *typed, use))) {
      sentence = std::move(typed);
    }
  }
  if (sentence->has_gap()) {
    return std::nullopt;
  }
  CandidateKind kind = CandidateKind::Sentence;
  if (sentence->pieces.size() <= 1) {
    // One piece is a word the list holds already, unless the phrase was built.
    if (sentence->cost > 0.0 && sentence->keys.size() == syllables.size()) {
      kind = CandidateKind::Chinese;
    } else if (sentence->pieces.empty() || !sentence->pieces.front().built) {
      return std::nullopt;
    }
  }
  const auto same_text =
      std::find_if(candidates.begin(), candidates.end(),
                   [&](const CandidateItem& item) { return item.text == sentence->text; });
  if (same_text != candidates.end()) {
    if (same_text->syllables == sentence->keys) {
      if (sentence->cost == 0.0 || !neighbour_use(engine, *sentence, readings).any) {
        return std::nullopt;
      }
      // A slip read as a word that the list holds further down, found there through another
      // reading of the letters (中国 for zhong'gou): it is what was meant, and goes where the
      // sentence would.
      CandidateItem word = std::move(*same_text);
      candidates.erase(same_text);
      return word;
    }
    candidates.erase(same_text);
  }
  CandidateItem made{
      .text = std::move(sentence->text), .kind = kind, .syllables = std::move(sentence->keys)};
  return made;
}

std::string best_sentence_for_syllables(const Engine& engine,
                                        std::span<const PinyinSyllable> syllables) {
  return best_sentence_for_syllables(engine, segmentation_graph(syllables));
}

std::string best_sentence_for_syllables(const Engine& engine, const SyllableGraph& readings) {
  if (readings.edges.empty()) {
    return {};
  }
  std::optional<Sentence> sentence = engine.rank_segment_candidates(readings, true, false);
  if (!sentence || sentence->has_gap()) {
    return {};
  }
  return std::move(sentence->text);
}

bool reads_as_typed(std::span<const PinyinSyllable> typed, std::span<const std::string> word) {
  if (word.size() != typed.size()) {
    return false;
  }
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (typed[i].complete ? word[i] != typed[i].text : !word[i].starts_with(typed[i].text)) {
      return false;
    }
  }
  return true;
}

ParsedInput single_segmentation(Segmentation syllables, std::string rest) {
  ParsedInput parsed{.rest = std::move(rest)};
  parsed.segmentations.push_back(std::move(syllables));
  return parsed;
}

std::string join_syllables(std::span<const PinyinSyllable> syllables, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < syllables.size(); ++i) {
    if (i > 0) {
      text += separator;
    }
    text += syllables[i].text;
  }
  return text;
}

std::vector<CandidateItem> dictionary_items(std::span<const RawCandidate> candidates) {
  std::vector<CandidateItem> items;
  items.reserve(candidates.size());
  for (const RawCandidate& raw : candidates) {
    CandidateItem& item = items.emplace_back();
    item.text = std::string(raw.text);
    const dictionary::KeySyllables syllables(raw.key);
    item.syllables.reserve(syllables.size());
    for (std::string_view syllable : syllables) {
      item.syllables.emplace_back(syllable);
    }
  }
  return items;
}

std::vector<CandidateItem> english_word_items(std::span<const std::string> words) {
  std::vector<CandidateItem> items;
  items.reserve(words.size());
  for (const std::string& word : words) {
    items.push_back(single_candidate(word, CandidateKind::English));
  }
  return items;
}

double variant_cost(std::span<const SyllableVariants> variants, bool any_variants,
                    std::string_view key) {
  if (!any_variants) {
    return 0.0;
  }
  return key_variant_cost(key, variants.size(),
                          [&](std::size_t i) -> const SyllableVariants& { return variants[i]; });
}

namespace {

// The letters read, split as `reading` splits them: the syllables of a candidate, which may
// read the letters otherwise than the first segmentation does (ke'neng, not ken'eng, for 可能).
// The syllable that the letters end in may be one still being typed (its letters so far), and
// a longer word (可能性) shows only its syllables that spell letters; a reading of the first
// letters only goes on with the first segmentation's syllables, where it ends between two of
// them. None where the reading spells other letters (a fuzzy or abbreviated match), runs
// across a typed apostrophe, or cannot go on as said.
std::optional<std::string> letters_as_read(const QueryResult& result,
                                           std::span<const std::string> reading) {
  if (result.correction || result.double_pinyin || result.segmentations.empty() ||
      reading.empty()) {
    return std::nullopt;
  }
  const Segmentation& first = result.segmentations.front();
  std::string letters;
  std::vector<std::size_t> first_ends; // the letters up to the end of each syllable of `first`
  for (const PinyinSyllable& syllable : first) {
    letters += syllable.text;
    first_ends.push_back(letters.size());
  }
  // Where the user typed an apostrophe, counted in letters; only when the letters typed before
  // the cursor are the letters read and the tail.
  std::vector<std::size_t> apostrophes;
  std::size_t typed = 0;
  const std::string_view before_cursor =
      std::string_view(result.composition_text)
          .substr(0, std::min<std::size_t>(result.cursor, result.composition_text.size()));
  for (char c : before_cursor) {
    if (c == '\'') {
      apostrophes.push_back(typed);
    } else {
      ++typed;
    }
  }
  if (typed != letters.size() + result.tail.size()) {
    return std::nullopt;
  }

  std::string text;
  std::vector<std::size_t> ends;
  std::size_t at = 0;
  for (std::size_t k = 0; k < reading.size(); ++k) {
    const std::string& syllable = reading[k];
    const std::string_view rest = std::string_view(letters).substr(at);
    if (rest.empty()) {
      break; // a longer word: the syllables beyond the letters are not shown
    }
    std::string_view shown;
    if (!syllable.empty() && rest.starts_with(syllable)) {
      shown = std::string_view(letters).substr(at, syllable.size());
    } else if (!rest.empty() && syllable.starts_with(rest)) {
      shown = rest; // the syllable being typed, in the last letters
    } else {
      return std::nullopt;
    }
    if (!text.empty()) {
      text += '\'';
    }
    text += shown;
    at += shown.size();
    ends.push_back(at);
  }
  if (at < letters.size()) {
    Segmentation after;
    if (const auto boundary = std::find(first_ends.begin(), first_ends.end(), at);
        boundary != first_ends.end()) {
      after.assign(first.begin() + (boundary - first_ends.begin()) + 1, first.end());
    } else {
      // The word ends inside a syllable of the first segmentation: the letters after it, read
      // on their own.
      auto parsed = parse_longest_prefix(std::string_view(letters).substr(at));
      if (!parsed || parsed->segmentations.empty() || !parsed->rest.empty()) {
        return std::nullopt;
      }
      after = std::move(parsed->segmentations.front());
    }
    for (const PinyinSyllable& syllable : after) {
      text += '\'';
      text += syllable.text;
      at += syllable.text.size();
      ends.push_back(at);
    }
    if (at != letters.size()) {
      return std::nullopt;
    }
  }
  for (std::size_t apostrophe : apostrophes) {
    if (apostrophe > 0 && apostrophe < letters.size() &&
        std::find(ends.begin(), ends.end(), apostrophe) == ends.end()) {
      return std::nullopt;
    }
  }
  return text;
}

// Appends `text` of `kind` to `segments`, joining it to a last segment of the same kind.
void push_segment(std::vector<PreeditSegment>& segments, std::string text, SegmentKind kind) {
  if (text.empty()) {
    return;
  }
  if (!segments.empty() && segments.back().kind == kind) {
    segments.back().text += text;
  } else {
    segments.push_back({std::move(text), kind});
  }
}

// The letters `typed` of one syllable that a sentence reads as its keyboard neighbour `read`,
// with the typed letters the slip changed struck (Corrected): swapped letters, then the two in
// the order read; a letter typed in place of another or typed too many. A letter left out has
// no typed letter to strike, and the one read in its place was never typed: the letters stay as
// typed.
void push_neighbour(std::vector<PreeditSegment>& segments, std::string_view typed,
                    std::string_view read) {
  std::size_t p = 0;
  while (p < typed.size() && p < read.size() && typed[p] == read[p]) {
    ++p;
  }
  std::size_t changed = 0;   // typed letters struck from p
  std::size_t resumed = p;   // where the typed letters go on after them
  std::string_view put_back; // typed letters shown again after them, in the order read
  if (typed.size() == read.size() && p + 1 < typed.size() && typed[p] == read[p + 1] &&
      typed[p + 1] == read[p] && typed.substr(p + 2) == read.substr(p + 2)) {
    changed = 2;
    resumed = p + 2;
    put_back = read.substr(p, 2);
  } else if (typed.size() >= read.size() && p < typed.size()) {
    changed = 1;
    resumed = p + 1;
  }
  push_segment(segments, std::string(typed.substr(0, p)), SegmentKind::Typed);
  push_segment(segments, std::string(typed.substr(p, changed)), SegmentKind::Corrected);
  push_segment(segments, std::string(put_back), SegmentKind::Typed);
  push_segment(segments, std::string(typed.substr(resumed)), SegmentKind::Typed);
}

// The preedit of a highlighted candidate that reads some syllables of the letters' first
// reading as their keyboard neighbours (中国 for zhong'gou), one for one: the letters as typed,
// with what the slips changed marked. None when it reads no neighbour or does not go one for
// one with the first reading.
std::optional<std::vector<PreeditSegment>> neighbour_preedit(const QueryResult& result,
                                                             std::span<const std::string> reading) {
  if (result.correction || result.double_pinyin || result.segmentations.empty()) {
    return std::nullopt;
  }
  const Segmentation& first = result.segmentations.front();
  if (reading.size() != first.size()) {
    return std::nullopt;
  }
  std::vector<PreeditSegment> segments;
  bool any = false;
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (i > 0) {
      push_segment(segments, "'", SegmentKind::Typed);
    }
    const PinyinSyllable& typed = first[i];
    const std::span<const KeyboardTypo> typos =
        typed.complete ? lookup_syllable_typos(typed.text) : std::span<const KeyboardTypo>();
    const bool neighbour = reading[i] != typed.text &&
                           std::any_of(typos.begin(), typos.end(),
                                       [&](const auto& t) { return t.text() == reading[i]; });
    if (neighbour) {
      push_neighbour(segments, typed.text, reading[i]);
      any = true;
    } else {
      push_segment(segments, typed.text, SegmentKind::Typed);
    }
  }
  if (!any) {
    return std::nullopt;
  }
  if (!result.tail.empty()) {
    push_segment(segments, "'" + result.tail, SegmentKind::Typed);
  }
  return segments;
}

} // namespace

std::vector<PreeditSegment> preedit_segments(const QueryResult& result) {
  return preedit_segments(result, result.candidates.empty() ? nullptr : &result.candidates.front());
}

std::vector<PreeditSegment> preedit_segments(const QueryResult& result,
                                             const CandidateItem* highlighted) {
  std::vector<PreeditSegment> segments;
  if (result.correction) {
    segments = correction_preedit(*result.correction);
  } else {
    std::optional<std::string> read;
    if (highlighted) {
      read = letters_as_read(result, highlighted->syllables);
    }
    std::optional<std::vector<PreeditSegment>> slips;
    if (!read && highlighted) {
      slips = neighbour_preedit(result, highlighted->syllables);
    }
    if (slips) {
      segments = std::move(*slips);
    } else if (std::string text =
                   read ? with_tail(std::move(*read), result) : typed_reading(result);
               !text.empty()) {
      segments.push_back({std::move(text), SegmentKind::Typed});
    }
  }
  if (!result.after_cursor.empty()) {
    std::string rest = segments.empty() ? result.after_cursor : "'" + result.after_cursor;
    segments.push_back({std::move(rest), SegmentKind::Rest});
  }
  return segments;
}

std::uint64_t preedit_cursor(const QueryResult& result) {
  return preedit_cursor(result, result.candidates.empty() ? nullptr : &result.candidates.front());
}

std::uint64_t preedit_cursor(const QueryResult& result, const CandidateItem* highlighted) {
  const std::vector<PreeditSegment> segments = preedit_segments(result, highlighted);
  if (result.double_pinyin && result.cursor == 0) {
    return 0;
  }
  // Struck letters stand beside the letters read in their place, so letters can no longer be
  // counted to the caret: it goes before the letters after the cursor, as after a correction.
  const bool struck = std::any_of(segments.begin(), segments.end(), [](const PreeditSegment& s) {
    return s.kind == SegmentKind::Corrected;
  });
  if (result.double_pinyin || result.correction || struck) {
    std::uint64_t position = 0;
    for (const PreeditSegment& segment : segments) {
      if (segment.kind != SegmentKind::Rest) {
        position += base::count_code_points(segment.text);
      }
    }
    return position;
  }
  const std::string& text = result.composition_text;
  const std::size_t m = std::min<std::size_t>(result.cursor, text.size());
  std::uint64_t letters = 0;
  for (std::size_t i = 0; i < m; ++i) {
    // Keys are ASCII; a continuation byte would not start a character.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c != '\'' && (c & 0xC0) != 0x80) {
      ++letters;
    }
  }
  const bool apostrophe_before = m > 0 && text[m - 1] == '\'';
  std::u32string display;
  for (const PreeditSegment& segment : segments) {
    const std::string valid = base::decode_utf8_lossy(segment.text);
    for (std::size_t pos = 0; pos < valid.size();) {
      display += base::next_code_point(valid, pos);
    }
  }
  if (display.empty() || letters == 0) {
    return 0;
  }
  std::size_t position = display.size();
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < display.size(); ++i) {
    if (display[i] != U'\'') {
      if (++seen == letters) {
        position = i + 1;
        break;
      }
    }
  }
  if (apostrophe_before && position < display.size() && display[position] == U'\'') {
    ++position;
  }
  return position;
}

} // namespace kestrune::core
