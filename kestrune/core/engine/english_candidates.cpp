#include "kestrune/core/engine/english_candidates.h"

#include <algorithm>
#include <cmath>

#include "kestrune/base/text.h"
#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/engine.h"
#include "kestrune/core/shuangpin/shuangpin_decoder.h"

namespace kestrune::core {

namespace {

bool is_lower_ascii(char c) {
  return c >= 'a' && c <= 'z';
}

bool is_upper_ascii(char c) {
  return c >= 'A' && c <= 'Z';
}

std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (is_upper_ascii(c)) {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lowered;
}

bool has_key(const dictionary::WordList& list, std::string_view key) {
  return list.word_for_key(key).has_value();
}

// The upper case of one character, for the scripts English words are written in (Latin,
// Greek, Cyrillic); a few become two characters. Other characters stay as they are.
std::string upper_first(char32_t cp) {
  if (cp >= U'a' && cp <= U'z') {
    return std::string(1, static_cast<char>(cp - U'a' + U'A'));
  }
  switch (cp) {
  case 0xDF:
    return "SS"; // ß
  case 0x149:
    return "\u02BCN"; // ŉ
  case 0xB5:
    return "\u039C"; // µ
  case 0xFF:
    return "\u0178"; // ÿ
  case 0x131:
    return "I"; // dotless i
  case 0x17F:
    return "S"; // long s
  case 0x3C2:
    return "\u03A3"; // final sigma
  case 0x3AC:
    return "\u0386";
  case 0x3CC:
    return "\u038C";
  case 0x4CF:
    return "\u04C0";
  default:
    break;
  }
  char32_t upper = cp;
  if ((cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) || (cp >= 0x3B1 && cp <= 0x3CB) ||
      (cp >= 0x430 && cp <= 0x44F)) {
    upper = cp - 0x20;
  } else if (cp >= 0x3AD && cp <= 0x3AF) {
    upper = cp - 0x25;
  } else if (cp >= 0x3CD && cp <= 0x3CE) {
    upper = cp - 0x3F;
  } else if (cp >= 0x450 && cp <= 0x45F) {
    upper = cp - 0x50;
  } else if (((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177) ||
              (cp >= 0x460 && cp <= 0x481) || (cp >= 0x48A && cp <= 0x4BF) ||
              (cp >= 0x4D0 && cp <= 0x52F)) &&
             cp % 2 == 1) {
    upper = cp - 1;
  } else if (((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E) ||
              (cp >= 0x4C1 && cp <= 0x4CE)) &&
             cp % 2 == 0) {
    upper = cp - 1;
  }
  return base::to_utf8(upper);
}

// Ranks the collected words and appends them until the result holds `limit` texts.
void rank_and_append(std::vector<WordCandidate>& collected, const Engine& engine,
                     std::string_view typed, std::uint64_t limit,
                     std::vector<std::string>& result) {
  struct Ranked {
    WordCandidate candidate;
    std::uint32_t choices = 0;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(collected.size());
  for (const WordCandidate& candidate : collected) {
    ranked.push_back({candidate, engine.learner().choice_count(candidate.word)});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.choices != b.choices) {
      return a.choices > b.choices;
    }
    if (a.candidate.frequency != b.candidate.frequency) {
      return a.candidate.frequency > b.candidate.frequency;
    }
    return a.candidate.word < b.candidate.word;
  });
  for (const Ranked& entry : ranked) {
    if (result.size() >= limit) {
      return;
    }
    std::string text = apply_typed_case(entry.candidate.word, typed);
    if (std::find(result.begin(), result.end(), text) == result.end()) {
      result.push_back(std::move(text));
    }
  }
}

// The composition up to the cursor; all of it with the cursor at either end.
std::string_view extra_query_text(const Composition& composition) {
  const std::string& text = composition.text();
  const std::size_t cursor = composition.cursor();
  if (cursor == 0 || cursor >= text.size()) {
    return text;
  }
  return std::string_view(text).substr(0, cursor);
}

bool holds_english(const std::vector<CandidateItem>& candidates, std::string_view text) {
  return std::any_of(candidates.begin(), candidates.end(), [&](const CandidateItem& item) {
    return item.kind == CandidateKind::English && item.text == text;
  });
}

CandidateItem english_item(std::string_view word) {
  return CandidateItem{.text = std::string(word), .kind = CandidateKind::English};
}

// The letters read poorly as pinyin: several syllables with an unfinished one before the last,
// or a lone letter at the end.
bool reads_poorly(const Segmentation& first) {
  if (first.size() < 2) {
    return false;
  }
  if (first.back().text.size() == 1) {
    return true;
  }
  return std::any_of(first.begin(), first.end() - 1,
                     [](const PinyinSyllable& syllable) { return !syllable.complete; });
}

// The letters of the bare initials that end a reading when there are two or more (shou'jia'p'p
// ends in pp), else 0.
std::size_t trailing_initials(const Segmentation& reading) {
  std::size_t count = 0;
  std::size_t letters = 0;
  for (auto it = reading.rbegin(); it != reading.rend() && !it->complete; ++it) {
    ++count;
    letters += it->text.size();
  }
  return count >= 2 ? letters : 0;
}

// Whether `reading` reads a letter from `from` on as a bare initial with more letters after it.
bool initial_inside_from(const Segmentation& reading, std::size_t from) {
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < reading.size(); ++i) {
    if (start >= from && !reading[i].complete) {
      return true;
    }
    start += reading[i].text.size();
  }
  return false;
}

// Whether the syllables of `word` read all of `letters` one for one (泡泡糖 for p'p't).
bool abbreviates_all(const Engine& engine, std::string_view letters, const CandidateItem& word) {
  const auto parsed = engine.parse(letters);
  return parsed && std::any_of(parsed->begin(), parsed->end(), [&](const Segmentation& reading) {
           return reads_as_typed(reading, word.syllables);
         });
}

// The most candidates a page shows.
constexpr std::size_t kFirstPage = 9;

bool is_complete(const PinyinSyllable& syllable) {
  return syllable.complete;
}

// The letters' first reading is complete syllables only, or bare initials only.
bool reads_as_plain_pinyin(const Engine& engine, std::string_view typed) {
  const auto parsed = engine.parse(typed);
  if (!parsed) {
    return false;
  }
  const Segmentation& first = parsed->front();
  return std::all_of(first.begin(), first.end(), is_complete) ||
         std::none_of(first.begin(), first.end(), is_complete);
}

// The letters' first reading is bare initials only (p'p't).
bool reads_as_initials(const Engine& engine, std::string_view typed) {
  const auto parsed = engine.parse(typed);
  return parsed && std::none_of(parsed->front().begin(), parsed->front().end(), is_complete);
}

// The ways the letters read as syllables: under a double-pinyin scheme the keys are codes, read
// as the scheme decodes them (no way when some do not decode); in full pinyin, as parsed.
std::vector<Segmentation> syllable_readings(const Engine& engine, std::string_view letters) {
  if (const std::optional<ShuangpinScheme> layout = engine.double_pinyin_scheme()) {
    const ShuangpinDecoding decoding = decode_shuangpin(*layout, letters);
    if (!decoding.rest.empty() || decoding.joined.empty()) {
      return {};
    }
    return {decoded_syllables(decoding)};
  }
  auto parsed = engine.parse(letters);
  return parsed ? std::move(*parsed) : std::vector<Segmentation>{};
}

// The frequency of the likeliest word some dictionary holds for all of `letters`, read wholly as
// syllables (li'ke 立刻, wo'men 我们, hang 行; xiaohe's ui as shi 是); with `begun`, syllables may
// also be only begun, as pinyin is abbreviated (bu's 不是, x'x 谢谢). 0 where no word does.
std::uint32_t likeliest_word_frequency(const Engine& engine, std::string_view letters, bool begun) {
  std::uint32_t best = 0;
  std::vector<dictionary::SyllableAlternative> positions;
  for (const Segmentation& segmentation : syllable_readings(engine, letters)) {
    positions.clear();
    for (const PinyinSyllable& s : segmentation) {
      positions.push_back({.text = s.text, .complete = s.complete});
    }
    if (!begun &&
        std::any_of(positions.begin(), positions.end(),
                    [](const dictionary::SyllableAlternative& p) { return !p.complete; })) {
      continue;
    }
    for (const dictionary::Dictionary* dictionary : engine.dictionary_list()) {
      for (const dictionary::DictionaryMatch& match : dictionary->lookup_flagged(positions)) {
        best = std::max(best, match.frequency);
      }
    }
  }
  return best;
}

bool spells_chinese_word(const Engine& engine, std::string_view letters, bool begun) {
  return likeliest_word_frequency(engine, letters, begun) > 0;
}

// The most a listed word is counted in any of `lists`: the personal list counts the user's
// commits, not the word's chance in running text, so a word the user chose keeps the installed
// list's frequency.
std::uint32_t listed_frequency(std::span<const dictionary::WordList* const> lists,
                               std::string_view key) {
  std::uint32_t best = 0;
  for (const dictionary::WordList* list : lists) {
    best = std::max(best, list->frequency(key).value_or(0));
  }
  return best;
}

// The log chance of the likeliest dictionary word that reads all of `letters` (complete or
// begun syllables), as its share of the dictionaries' counts; none where no word does.
std::optional<double> likeliest_word_share(const Engine& engine, std::string_view letters) {
  const std::uint32_t best = likeliest_word_frequency(engine, letters, /*begun=*/true);
  if (best == 0) {
    return std::nullopt;
  }
  return std::log(static_cast<double>(best)) -
         dictionary::ln_frequency_total(engine.dictionary_list());
}

// Whether the letters read as Chinese that a user means rather than the English word they spell.
// In full pinyin, any dictionary word they read, whole or abbreviated (wo'men 我们, bu's 不是, x'x
// 谢谢). Under a double-pinyin scheme the keys are codes, and a common English word decodes to
// something by chance: a code of one syllable reads a character, which stands (ui 是); a longer
// one stands where it reads a word that running text holds at least as often as the least
// attested English word, about once in a million words (gold 过来, bung 不能), and not where it
// reads only characters no word holds or a rare name or term (work 我绕, help 颌裂, book 博鳌).
bool chinese_reading_stands(const Engine& engine, std::string_view letters) {
  if (!engine.double_pinyin_scheme()) {
    return spells_chinese_word(engine, letters, /*begun=*/true);
  }
  const std::vector<Segmentation> readings = syllable_readings(engine, letters);
  if (std::any_of(readings.begin(), readings.end(), [](const Segmentation& reading) {
        return reading.size() == 1 && reading.front().complete;
      })) {
    return true;
  }
  const std::optional<double> share = likeliest_word_share(engine, letters);
  return share && *share >= english_word_score(0);
}

// How much likelier, as a log chance, an acronym typed alone must be than the likeliest Chinese
// reading of its letters as initials to come before it.
constexpr double kAcronymAdvantage = 1.0;

// Whether a listed acronym typed alone as bare initials comes before `first`, the Chinese reading
// of its letters. The user's choices for these keys decide first. Otherwise the acronym's chance
// in running text is weighed against the likeliest sentence of the letters (gps: GPS before
// 股票是, sdh: 说的话 before SDH). An acronym seen in Chinese text no more than about once has no
// chance worth weighing (the list gives it the floor): it comes first only where no dictionary
// word reads the letters (wdm: 我的梦, kkk: 快快快, ppt: 泡泡糖).
bool acronym_leads(const Engine& engine, std::string_view typed, std::string_view acronym,
                   std::uint32_t frequency, const CandidateItem& first) {
  const Learner& learner = engine.learner();
  const std::uint32_t chosen = learner.choice_count(acronym);
  if (chosen < learner.input_choice_count(typed, first.text)) {
    return false;
  }
  if (chosen > 0 || first.kind == CandidateKind::English) {
    return true;
  }
  const double score = english_word_score(frequency);
  if (score <= english_word_score(0)) {
    return !spells_chinese_word(engine, typed, /*begun=*/true);
  }
  const std::optional<Sentence> reading = rank_first_segmentation(engine, typed, true);
  return !reading || reading->has_gap() || score - kAcronymAdvantage > reading->score;
}

} // namespace

double english_word_score(std::uint32_t frequency) {
  constexpr double kLn10 = 2.302585092994046;
  return kLn10 * (std::max(static_cast<double>(frequency) / 1000.0, 3.0) - 9.0);
}

std::vector<const dictionary::WordList*> english_sources(const Engine& engine) {
  std::vector<const dictionary::WordList*> lists;
  // Letters typed in English mode teach English mode alone: pinyin input leaves those words
  // out, or every such text would come first for the pinyin that it begins with.
  const Learner& learner = engine.learner();
  if (const dictionary::WordList* personal =
          engine.english_mode ? learner.english_words() : learner.pinyin_english_words()) {
    lists.push_back(personal);
  }
  if (engine.english_words) {
    lists.push_back(&*engine.english_words);
  }
  return lists;
}

std::vector<std::string> english_word_search(std::span<const dictionary::WordList* const> lists,
                                             std::string_view typed, const Engine& engine,
                                             std::uint64_t limit) {
  std::vector<std::string> result;
  if (typed.empty() || limit == 0) {
    return result;
  }
  const std::string key = lower_ascii(typed);

  for (const dictionary::WordList* list : lists) {
    if (const auto word = list->word_for_key(key)) {
      result.push_back(apply_typed_case(*word, typed));
      break;
    }
  }

  // Keys that extend `key` follow it directly in the sorted entries.
  std::vector<WordCandidate> collected;
  for (const dictionary::WordList* list : lists) {
    const std::span<const dictionary::WordEntry> entries = list->entries();
    auto it = std::upper_bound(
        entries.begin(), entries.end(), key,
        [](const std::string& k, const dictionary::WordEntry& entry) { return k < entry.key(); });
    for (; it != entries.end() && it->key().starts_with(key); ++it) {
      collected.push_back({it->word(), it->frequency()});
    }
  }
  rank_and_append(collected, engine, typed, limit, result);

  const bool plain_letters = std::all_of(key.begin(), key.end(), is_lower_ascii);
  if (plain_letters && key.size() > 3 && result.size() < limit) {
    collected.clear();
    for (const dictionary::WordList* list : lists) {
      for (const dictionary::WordEntry& entry : list->entries()) {
        const std::string_view entry_key = entry.key();
        const std::size_t longer = std::max(entry_key.size(), key.size());
        const std::size_t shorter = std::min(entry_key.size(), key.size());
        if (longer - shorter <= 1 && !entry_key.starts_with(key) &&
            within_one_edit(entry_key, key)) {
          collected.push_back({entry.word(), entry.frequency()});
        }
      }
    }
    rank_and_append(collected, engine, typed, limit, result);
  }
  return result;
}

void english_extra_candidates(const Engine& engine, std::vector<CandidateItem>& candidates,
                              bool pinyin_doubtful) {
  const std::vector<const dictionary::WordList*> lists = english_sources(engine);
  if (lists.empty()) {
    return;
  }
  const std::string_view typed = extra_query_text(engine.composition);
  if (typed.find('\'') != std::string_view::npos) {
    return;
  }

  std::optional<std::string_view> exact;
  for (const dictionary::WordList* list : lists) {
    if ((exact = list->word_for_key(typed))) {
      break;
    }
  }

  const Learner& learner = engine.learner();
  const std::uint32_t chinese_choices =
      !candidates.empty() && candidates.front().kind == CandidateKind::Chinese
          ? learner.input_choice_count(typed, candidates.front().text)
          : 0;
  const std::uint32_t english_choices = exact ? learner.choice_count(*exact) : 0;

  // Letters that spell an English word but read as pinyin only as a run of single characters
  // (me'e'ting 么哦听) or only in part (o'k 哦) are the English word; where they read as a word
  // (wo'men 我们, hang 行, bu's 不是, x'x 谢谢) they are pinyin.
  const bool stands_as_english = exact && !chinese_reading_stands(engine, base::ascii_lower(typed));
  std::size_t position = candidates.empty() || (english_choices >= chinese_choices &&
                                                (pinyin_doubtful || stands_as_english))
                             ? 0
                             : 1;
  const bool inserts = exact || (pinyin_doubtful && typed.size() >= 3);
  if (!stands_as_english && inserts && !candidates.empty() && english_choices == 0 &&
      reads_as_plain_pinyin(engine, typed)) {
    // Letters that are whole syllables (de, shi) or initials only (xx for 谢谢) are pinyin as
    // typed; an English word the user never chose waits behind the first page.
    position = std::min(candidates.size(), kFirstPage);
  }
  if (exact) {
    candidates.insert(candidates.begin() + static_cast<std::ptrdiff_t>(position),
                      english_item(*exact));
    ++position;
  }

  if (!pinyin_doubtful || typed.size() < 3) {
    return;
  }
  std::uint64_t quota = 3;
  for (const dictionary::WordList* list : lists) {
    if (quota == 0) {
      break;
    }
    for (std::string_view word : dictionary::word_prefix_range(*list, typed, quota)) {
      if (holds_english(candidates, word)) {
        continue;
      }
      candidates.insert(candidates.begin() + static_cast<std::ptrdiff_t>(position),
                        english_item(word));
      ++position;
      --quota;
    }
  }
}

std::optional<EnglishTailSplit> english_tail_split(const Engine& engine, std::string_view typed) {
  if (engine.scheme != kFullPinyin || typed.size() < 4 ||
      !std::all_of(typed.begin(), typed.end(), is_lower_ascii)) {
    return std::nullopt;
  }
  const std::vector<const dictionary::WordList*> lists = english_sources(engine);
  if (lists.empty()) {
    return std::nullopt;
  }
  if (std::any_of(lists.begin(), lists.end(),
                  [&](const dictionary::WordList* list) { return has_key(*list, typed); })) {
    return std::nullopt;
  }

  const auto parsed = engine.parse(typed);
  const bool whole_parses = parsed.has_value();
  if (!whole_parses || reads_poorly(parsed->front())) {
    // Letters that are doubtful pinyin may be an English word still being typed. A misspelling
    // is weighed against the split by the query.
    if (std::any_of(lists.begin(), lists.end(), [&](const dictionary::WordList* list) {
          return !dictionary::word_prefix_range(*list, typed, 1).empty();
        })) {
      return std::nullopt;
    }
  }

  const dictionary::WordList* personal = engine.learner().pinyin_english_words();
  for (std::size_t k = typed.size() - 2; k >= 3; --k) {
    if (auto split = try_english_tail(typed, lists, personal, whole_parses, k)) {
      // Letters typed as pinyin spell such words by chance: 你们立刻 is meant far more often
      // than 你们like, which the user can still teach by choosing it.
      const std::string_view tail = typed.substr(typed.size() - k);
      if (!spells_chinese_word(engine, tail, /*begun=*/false) ||
          (personal && has_key(*personal, tail))) {
        const std::size_t initials = whole_parses ? trailing_initials(parsed->front()) : 0;
        split->whole_reads_initials = (initials > 0 && initials <= k) ||
                                      (whole_parses && is_acronym(split->word) &&
                                       initial_inside_from(parsed->front(), split->head_length));
        return split;
      }
    }
  }
  return try_english_tail(typed, lists, personal, whole_parses, 2);
}

std::optional<EnglishTailSplit> try_english_tail(std::string_view typed,
                                                 std::span<const dictionary::WordList* const> lists,
                                                 const dictionary::WordList* personal,
                                                 bool whole_parses, std::size_t k) {
  if (k > typed.size() || typed.size() - k < 2) {
    return std::nullopt;
  }
  const std::string_view tail = typed.substr(typed.size() - k);
  const std::string_view head = typed.substr(0, typed.size() - k);

  const auto source =
      std::find_if(lists.begin(), lists.end(),
                   [&](const dictionary::WordList* list) { return has_key(*list, tail); });
  if (source == lists.end()) {
    return std::nullopt;
  }
  const dictionary::WordList& list = **source;
  const std::string_view word = *list.word_for_key(tail);

  // A two-letter lower-case tail is too often chance; only a capital (an acronym) or the
  // user's own word makes it English.
  if (k == 2 && std::none_of(word.begin(), word.end(), is_upper_ascii) &&
      !(personal && has_key(*personal, tail))) {
    return std::nullopt;
  }
  if (k <= 3 && splits_into_syllables(tail)) {
    return std::nullopt;
  }
  if (!splits_into_syllables(head)) {
    return std::nullopt;
  }

  return EnglishTailSplit{
      .word = std::string(word),
      .head_length = typed.size() - k,
      .score = english_word_score(listed_frequency(lists, tail)),
      .whole_parses = whole_parses,
  };
}

void english_tail_candidates(const Engine& engine, std::vector<CandidateItem>& candidates,
                             const SyllableGraph* readings, bool typo_pass,
                             const std::optional<EnglishTailSplit>& split, bool tail_chosen) {
  if (readings == nullptr || readings->first.empty()) {
    return;
  }
  if (tail_chosen && split) {
    const std::optional<Sentence> head =
        engine.rank_segment_candidates(*readings, typo_pass, false);
    if (head && !head->has_gap()) {
      const std::string_view typed = engine.composition.keys_before_cursor();
      std::string tail(typed.substr(std::min<std::size_t>(split->head_length, typed.size())));
      CandidateItem combined{.text = head->text + split->word, .kind = CandidateKind::Sentence};
      combined.syllables = head->keys;
      combined.syllables.push_back(std::move(tail));
      candidates.insert(candidates.begin(), std::move(combined));
    }
    if (split->whole_parses) {
      const auto whole = letter_readings(engine, engine.composition.keys_before_cursor());
      if (whole) {
        if (std::optional<CandidateItem> sentence =
                sentence_candidate(engine, candidates, *whole, typo_pass)) {
          const std::size_t position = candidates.empty() ? 0 : 1;
          candidates.insert(candidates.begin() + static_cast<std::ptrdiff_t>(position),
                            std::move(*sentence));
        }
      }
    }
    return;
  }

  std::optional<CandidateItem> sentence =
      sentence_candidate(engine, candidates, *readings, typo_pass);
  if (!sentence) {
    return;
  }
  const auto after_english =
      std::find_if(candidates.begin(), candidates.end(),
                   [](const CandidateItem& item) { return item.kind != CandidateKind::English; });
  candidates.insert(after_english, std::move(*sentence));
}

void place_typed_acronym(const Engine& engine, std::vector<CandidateItem>& candidates) {
  const std::string_view typed = extra_query_text(engine.composition);
  if (engine.scheme != kFullPinyin || typed.size() < 3 ||
      !std::all_of(typed.begin(), typed.end(), is_lower_ascii) ||
      !reads_as_initials(engine, typed)) {
    return;
  }
  const std::vector<const dictionary::WordList*> lists = english_sources(engine);
  std::optional<std::string_view> word;
  for (const dictionary::WordList* list : lists) {
    if ((word = list->word_for_key(typed))) {
      break;
    }
  }
  if (!word || !is_acronym(*word)) {
    return;
  }
  const auto acronym = std::find_if(candidates.begin(), candidates.end(), [&](const auto& item) {
    return item.kind == CandidateKind::English && item.text == *word;
  });
  if (acronym == candidates.end()) {
    return;
  }
  CandidateItem item = std::move(*acronym);
  candidates.erase(acronym);
  std::size_t position = 0;
  if (!candidates.empty() && !acronym_leads(engine, typed, item.text,
                                            listed_frequency(lists, typed), candidates.front())) {
    // Behind the Chinese reading, and behind a word of all the letters that follows a sentence
    // (很多的, then 很大的 for hdd), where it stood before the acronym came.
    position = 1;
    if (candidates.front().kind != CandidateKind::Chinese && candidates.size() > 1 &&
        candidates[1].kind == CandidateKind::Chinese &&
        engine.learner().choice_count(item.text) == 0 &&
        abbreviates_all(engine, typed, candidates[1])) {
      position = 2;
    }
  }
  candidates.insert(candidates.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
}

bool is_acronym(std::string_view word) {
  const auto capitals = std::count_if(word.begin(), word.end(), is_upper_ascii);
  return capitals >= 2 && std::all_of(word.begin(), word.end(), [](char c) {
           return is_upper_ascii(c) || (c >= '0' && c <= '9');
         });
}

std::string apply_typed_case(std::string_view word, std::string_view typed) {
  if (typed.empty() || !is_upper_ascii(typed.front())) {
    return std::string(word);
  }
  const bool has_small = std::any_of(typed.begin(), typed.end(), is_lower_ascii);
  if (base::count_code_points(typed) == 1 || has_small) {
    if (word.empty()) {
      return {};
    }
    if (!base::is_valid_utf8(word)) {
      std::string text(word);
      if (is_lower_ascii(text.front())) {
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
      }
      return text;
    }
    std::size_t pos = 0;
    const char32_t first = base::next_code_point(word, pos);
    return upper_first(first) + std::string(word.substr(pos));
  }
  std::string text(word);
  for (char& c : text) {
    if (is_lower_ascii(c)) {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

bool within_one_edit(std::string_view a, std::string_view b) {
  if (a.size() == b.size()) {
    std::size_t first = 0;
    while (first < a.size() && a[first] == b[first]) {
      ++first;
    }
    if (first == a.size()) {
      return true;
    }
    if (a.substr(first + 1) == b.substr(first + 1)) {
      return true;
    }
    return first + 1 < a.size() && a[first] == b[first + 1] && a[first + 1] == b[first] &&
           a.substr(first + 2) == b.substr(first + 2);
  }
  const std::string_view& longer = a.size() > b.size() ? a : b;
  const std::string_view& shorter = a.size() > b.size() ? b : a;
  if (longer.size() - shorter.size() != 1) {
    return false;
  }
  std::size_t first = 0;
  while (first < shorter.size() && longer[first] == shorter[first]) {
    ++first;
  }
  return longer.substr(first + 1) == shorter.substr(first);
}

} // namespace kestrune::core
