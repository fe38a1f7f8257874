#include "kestrune/core/sentence/sentence_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "kestrune/base/text.h"
#include "kestrune/core/candidate/unvouched_word.h"
#include "kestrune/core/parser/fuzzy_pinyin.h"
#include "kestrune/core/parser/internal/edge_paths.h"
#include "kestrune/core/sentence/internal/sentence_lattice.h"

namespace kestrune::core {

namespace {

using internal::LatticeColumn;
using internal::SentencePath;

constexpr double kNegativeInfinity = -std::numeric_limits<double>::infinity();
constexpr double kPositiveInfinity = std::numeric_limits<double>::infinity();

// Picks of a word for its keys, over the dictionaries' most frequent word, after which it leads
// where those keys come inside a sentence: one pick is not yet a habit, and must not bend the
// sentences around it.
constexpr std::uint32_t kLeadingPicks = 3;
// How far the context around a piece may favour it over the word the user chose most for its
// keys, beyond what the model does without context, before that word no longer takes its
// place; and how much less likely than without context the model may find that word after the
// previous one (never seen there: a fifth as likely, with the installed model's smoothing).
constexpr double kLeadMargin = 2.0;
constexpr double kLeadContextFloor = -1.2;
// Above this, the model has seen a word after the previous one at all: a pair it never saw
// scores ln 0.2 ≈ -1.61 below the word alone, a pair seen a few times a little above that.
constexpr double kPairSeenFloor = -1.55;

// The score of a word the model does not know, from its dictionary frequency (`ln_total` as
// dictionary::ln_frequency_total gives it): well below the model's words.
double unmodelled_score(std::uint32_t frequency, double ln_total) {
  return std::log(static_cast<double>(frequency) + 1.0) - ln_total - 4.0;
}

// The word's chosen-count bonus: 0.5 × ln(min(count, 20) + 1).
double choice_bonus(std::uint32_t choices) {
  return 0.5 * std::log(static_cast<double>(std::min<std::uint32_t>(choices, 20)) + 1.0);
}

// Words of this many syllables or more are also read as the words they are made of: two
// syllables are as often two words (他是) as one (踏实), and the model knows most words of two.
constexpr std::size_t kPieceSyllables = 3;
// What a phrase of such words adds to the pieces' own scores: the phrase is evidence that they
// go together, the more so the more pairs of them it holds (喝 了 酒), and most where the model
// gives one of those pairs less than chance (抢 红包); where it knows them all (搭车 去), the
// phrase says little that the model does not.
constexpr double kPhraseBonus = 2.0;
constexpr double kVouchedPairBonus = 1.0;
// A phrase the dictionary counts more often than this is a word the model knows of its own
// (it counts the phrase as a word, not as its pieces), so a pair of its pieces below chance
// says nothing the word does not: read across words (选择地 一个 for 选择 第一个, 没 当地人 for
// 每当 敌人), it must not gain on that pair.
constexpr std::uint32_t kLiftedPhraseFrequency = 150;
// A phrase cut across a word: where a lone character next to it and the phrase's syllable at
// that edge spell a word (全部打 印 for 全部 打印, 环 型电脑 for 唤醒 电脑) that the dictionary
// counts this many times the phrase and at least `kCrossingCount` times, the phrase says less
// than that word that the syllables go its way, and it gains nothing.
constexpr double kCrossingFactor = 100.0;
constexpr std::uint32_t kCrossingCount = 500;

// `text` split into the words of the model it is made of, two or more, the split whose first
// word and vouched pairs the model scores best; none without such a split. A vouched pair
// scores no lower than its second word on its own, where an unseen pair would be.
std::optional<SpanEntry::Pieces> pieces_of(std::string_view text, const NgramModel& model) {
  std::vector<std::size_t> bounds; // the byte offset of each character, then the end
  for (std::size_t pos = 0; pos < text.size();) {
    bounds.push_back(pos);
    base::next_code_point(text, pos);
  }
  bounds.push_back(text.size());
  const std::size_t n = bounds.size() - 1;
  // best[j]: the best split of the first j characters; none while its score is -infinity.
  struct Split {
    double score = kNegativeInfinity;
    SpanEntry::Pieces pieces;
  };
  std::vector<Split> best(n + 1);
  for (std::size_t j = 1; j <= n; ++j) {
    // The whole text is the word itself, not a split.
    for (std::size_t i = j == n ? 1 : 0; i < j; ++i) {
      if (i > 0 && best[i].score == kNegativeInfinity) {
        continue;
      }
      const LmWord word = model.word_id(text.substr(bounds[i], bounds[j] - bounds[i]));
      if (word == kUnknownLmWord) {
        continue;
      }
      const std::optional<double> alone = model.transition_score_id(kUnknownLmWord, word);
      if (!alone || std::isnan(*alone)) {
        continue;
      }
      Split split{.score = *alone, .pieces = {.first = word, .last = word}};
      if (i > 0) {
        const SpanEntry::Pieces& before = best[i].pieces;
        const std::optional<double> paired = model.transition_score_id(before.last, word);
        const bool lifted = !paired || !(*paired >= *alone);
        const double step = lifted ? *alone : *paired;
        split = {.score = best[i].score + step,
                 .pieces = {.first = before.first,
                            .last = word,
                            .inner = before.inner + step,
                            .pairs = before.pairs + 1,
                            .lifted = before.lifted || lifted}};
      }
      if (split.score > best[j].score) {
        best[j] = split;
      }
    }
  }
  if (best[n].pieces.pairs == 0) {
    return std::nullopt;
  }
  return best[n].pieces;
}

// What a phrase read as these pieces, with this dictionary frequency, adds to their scores.
double phrase_bonus(const SpanEntry::Pieces& pieces, std::uint32_t frequency) {
  const bool lifted = pieces.lifted && frequency <= kLiftedPhraseFrequency;
  return (lifted ? kPhraseBonus : 0.0) + kVouchedPairBonus * static_cast<double>(pieces.pairs);
}

// What a phrase of these pieces, typed whole and alone, weighs against the sentence the model
// builds without it (那 不住 for 拿不住, 为 内核 for 微内核): the more the dictionary counts it,
// the more. A function character before a word opens far more units of text than the phrase's
// first piece does, which is no sign that the letters mean it.
double whole_phrase_weight(std::uint32_t frequency) {
  return 1.0 + 0.25 * std::log(static_cast<double>(frequency) + 1.0);
}

// The syllables of particles that end a clause, and their characters.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kParticles = {
    {{"guo", "过"},
     {"le", "了"},
     {"ma", "吗"},
     {"ma", "嘛"},
     {"ne", "呢"},
     {"ba", "吧"},
     {"la", "啦"},
     {"a", "啊"},
     {"ya", "呀"}}};

// Whether `text`, whose last syllable is `syllable`, ends on the syllable of a particle that
// ends a clause, in another character (现在押 for xian'zai'ya, 伊斯玛 for yi'si'ma, 关心国 for
// guan'xin'guo).
bool ends_off_particle(std::string_view text, std::string_view syllable) {
  bool on_particle = false;
  for (const auto& [reading, particle] : kParticles) {
    if (reading == syllable) {
      if (text.ends_with(particle)) {
        return false;
      }
      on_particle = true;
    }
  }
  return on_particle;
}

// Whether `text` ends on a particle: a word that does (完了, 买了) joins a character to the
// particle that follows it anyway, and says nothing of how the words before are cut.
bool ends_on_particle(std::string_view text) {
  return std::any_of(kParticles.begin(), kParticles.end(),
                     [&](const auto& particle) { return text.ends_with(particle.second); });
}

// An either-or question repeats one character around 不 or 没 (贵不贵, 去没去). The dictionary
// keeps only the commonest (会不会), so the others are built from the repeated syllable's
// likeliest characters.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kEitherOrNegations = {
    {{"bu", "不"}, {"mei", "没"}}};
constexpr std::size_t kEitherOrCharacters = 6;

// The syllable typed whole at a position; none where it is unfinished.
std::optional<std::string_view> typed_syllable(const SyllableVariants& position) {
  if (!position.complete) {
    return std::nullopt;
  }
  const auto typed = std::find_if(position.variants.begin(), position.variants.end(),
                                  [](const SyllableVariant& v) { return v.cost == 0.0; });
  return typed == position.variants.end() ? std::nullopt
                                          : std::optional<std::string_view>(typed->text);
}

// The negation that an either-or question turns on where its first two syllables are these
// (gui'bu); none elsewhere.
std::optional<std::string_view> either_or_negation(std::string_view first,
                                                   std::string_view second) {
  for (const auto& [reading, negation] : kEitherOrNegations) {
    if (second == reading && first != reading) {
      return negation;
    }
  }
  return std::nullopt;
}

// Whether `text` is an either-or question: one character, 不 or 没, and the same character
// again (对不对, 是不是).
bool either_or_question(std::string_view text) {
  std::size_t second = 0;
  base::next_code_point(text, second);
  const std::string_view first = text.substr(0, second);
  const std::string_view rest = text.substr(second);
  return std::any_of(kEitherOrNegations.begin(), kEitherOrNegations.end(), [&](const auto& n) {
    return rest.size() == n.second.size() + first.size() && rest.starts_with(n.second) &&
           rest.ends_with(first) && first != n.second;
  });
}

bool has_alternatives(SpanPositions span) {
  return std::any_of(span.begin(), span.end(),
                     [](const SyllableVariants* p) { return p->variants.size() > 1; });
}

struct RankedMatch {
  dictionary::DictionaryMatch match;
  double cost = 0.0;
  double rank = 0.0;
  std::size_t order = 0;  // place in collection order
  std::size_t source = 0; // the dictionary's place in the list
  std::uint32_t chosen = 0;
  std::uint32_t learned = 0; // commits of the word, in the personal table and as choices
};

std::vector<const SyllableVariants*> pointers_to(std::span<const SyllableVariants> span) {
  std::vector<const SyllableVariants*> pointers;
  pointers.reserve(span.size());
  for (const SyllableVariants& position : span) {
    pointers.push_back(&position);
  }
  return pointers;
}

// The edges of one segmentation: position i runs from node i to node i + 1.
std::vector<LatticeEdge> chain_edges(std::span<const SyllableVariants> positions) {
  std::vector<LatticeEdge> edges;
  edges.reserve(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    edges.push_back(LatticeEdge{.from = static_cast<std::uint32_t>(i),
                                .to = static_cast<std::uint32_t>(i + 1),
                                .variants = positions[i]});
  }
  return edges;
}

} // namespace

std::string span_key(SpanPositions span) {
  std::string key;
  for (std::size_t p = 0; p < span.size(); ++p) {
    if (p > 0) {
      key.push_back(' ');
    }
    const SyllableVariants& position = *span[p];
    for (std::size_t v = 0; v < position.variants.size(); ++v) {
      if (v > 0) {
        key.push_back('|');
      }
      key += position.variants[v].text;
      if (!position.complete) {
        key += "…";
      }
    }
  }
  return key;
}

std::string span_key(std::span<const SyllableVariants> span) {
  const std::vector<const SyllableVariants*> pointers = pointers_to(span);
  return span_key(SpanPositions(pointers));
}

double span_match_cost(SpanPositions span, std::string_view key) {
  if (!has_alternatives(span)) {
    return 0.0;
  }
  return key_variant_cost(key, span.size(),
                          [&](std::size_t i) -> const SyllableVariants& { return *span[i]; });
}

double span_match_cost(std::span<const SyllableVariants> span, std::string_view key) {
  const std::vector<const SyllableVariants*> pointers = pointers_to(span);
  return span_match_cost(SpanPositions(pointers), key);
}

// Whether `key`, matched over the complete positions of `span`, is spelt through fuzzy
// variants only, none of the keyboard slips that cost more.
bool spelt_fuzzily(SpanPositions span, std::string_view key) {
  std::size_t p = 0;
  for (std::string_view syllable : dictionary::KeySyllables(key)) {
    if (p >= span.size()) {
      break;
    }
    for (const SyllableVariant& variant : span[p]->variants) {
      if (variant.text == syllable) {
        if (variant.cost > kFuzzyVariantCost) {
          return false;
        }
        break;
      }
    }
    ++p;
  }
  return true;
}

// Over whole syllables that a word spells exactly as typed (司机 for si'ji), the words spelt
// fuzzily (世纪 under s_sh) cost kFuzzyOverTypedCost more, so that the typed word stays first
// unless the other is far more likely. An unvouched word does not count as the typed one: it
// leads only for its own whole reading.
void charge_against_exact(SpanPositions span, std::vector<RankedMatch>& candidates,
                          bool abbreviated) {
  const auto has_fuzzy = [](const SyllableVariants* position) {
    return std::any_of(position->variants.begin(), position->variants.end(),
                       [](const SyllableVariant& v) { return v.cost == kFuzzyVariantCost; });
  };
  if (abbreviated || span.size() < 2 || std::none_of(span.begin(), span.end(), has_fuzzy)) {
    return;
  }
  const bool exact_word =
      std::any_of(candidates.begin(), candidates.end(), [](const RankedMatch& c) {
        return c.cost == 0.0 && !is_unvouched_word(c.source, c.match.frequency, c.match.text);
      });
  if (!exact_word) {
    return;
  }
  for (RankedMatch& candidate : candidates) {
    if (candidate.cost != 0.0 && spelt_fuzzily(span, candidate.match.key)) {
      candidate.cost += kFuzzyOverTypedCost;
      candidate.rank *= std::exp(-kFuzzyOverTypedCost);
    }
  }
}

namespace {

SpanLookup lookup_dictionary_words(SpanPositions span, const SentenceSources& sources) {
  std::vector<std::vector<dictionary::SyllableAlternative>> alternatives_of(span.size());
  std::vector<std::span<const dictionary::SyllableAlternative>> views;
  views.reserve(span.size());
  for (std::size_t p = 0; p < span.size(); ++p) {
    std::vector<dictionary::SyllableAlternative>& alternatives = alternatives_of[p];
    alternatives.reserve(span[p]->variants.size());
    for (const SyllableVariant& variant : span[p]->variants) {
      alternatives.push_back({variant.text, span[p]->complete});
    }
    views.push_back(alternatives);
  }
  // Letters that abbreviate a phrase (sdk for 速度快) say less of it than its syllables typed
  // whole, the last of them still being typed: only those are read as its pieces.
  const bool spelt = std::all_of(span.begin(), span.end() - (span.empty() ? 0 : 1),
                                 [](const SyllableVariants* p) { return p->complete; });

  SpanLookup lookup;
  std::vector<std::vector<dictionary::DictionaryMatch>> matches;
  std::size_t total = 0;
  for (const dictionary::Dictionary* dictionary : sources.dictionaries) {
    bool longer = false;
    total += matches.emplace_back(dictionary->lookup_exact(views, longer)).size();
    lookup.longer = lookup.longer || longer;
  }
  // Letters that abbreviate a word or spell it otherwise are not its whole reading, which is
  // all an unvouched word is laid over.
  const bool abbreviated =
      std::any_of(span.begin(), span.end(), [](const SyllableVariants* p) { return !p->complete; });
  std::vector<RankedMatch> candidates;
  candidates.reserve(total);
  for (std::size_t source = 0; source < matches.size(); ++source) {
    for (const dictionary::DictionaryMatch& match : matches[source]) {
      const double cost = span_match_cost(span, match.key);
      if ((abbreviated || cost != 0.0) && is_unvouched_word(source, match.frequency, match.text)) {
        continue;
      }
      const std::uint32_t personal =
          sources.personal ? sources.personal->word_total(match.text) : 0;
      const std::uint32_t chosen = sources.learner.choice_count(match.text);
      const std::uint32_t learned = personal > std::numeric_limits<std::uint32_t>::max() - chosen
                                        ? std::numeric_limits<std::uint32_t>::max()
                                        : personal + chosen;
      double rank = (static_cast<double>(learned) + 1.0) * static_cast<double>(match.frequency);
      if (cost != 0.0) {
        rank *= std::exp(-cost);
      }
      if (std::isnan(rank)) {
        rank = kNegativeInfinity; // never reaches the comparator as NaN
      }
      candidates.push_back({match, cost, rank, candidates.size(), source, chosen, learned});
    }
  }
  charge_against_exact(span, candidates, abbreviated);
  // The word the dictionaries offer first for the letters as typed, by frequency alone.
  std::uint32_t top_frequency = 0;
  for (const RankedMatch& candidate : candidates) {
    if (candidate.cost == 0.0) {
      top_frequency = std::max(top_frequency, candidate.match.frequency);
    }
  }
  // A word leads for its keys only while the user chose it for them more often than any
  // other word: a later habit takes the lead from an earlier one.
  const auto keys_of = [](const RankedMatch& candidate) {
    std::string keys(candidate.match.key);
    std::erase(keys, ' ');
    return keys;
  };
  const auto keys_choices = [&](const RankedMatch& candidate) -> std::uint32_t {
    if (candidate.learned < kLeadingPicks || candidate.cost != 0.0 ||
        candidate.match.frequency >= top_frequency) {
      return 0;
    }
    const std::string keys = keys_of(candidate);
    const std::uint32_t picks = sources.learner.input_choice_count(keys, candidate.match.text);
    if (picks < kLeadingPicks) {
      return 0;
    }
    for (const RankedMatch& other : candidates) {
      if (other.cost == 0.0 && other.learned != 0 && other.match.text != candidate.match.text &&
          keys_of(other) == keys &&
          sources.learner.input_choice_count(keys, other.match.text) >= picks) {
        return 0;
      }
    }
    return picks;
  };

  const std::size_t keep = abbreviated ? kSpanEntriesIncomplete : kSpanEntriesComplete;
  // Rank, then collection order: the order a stable sort by rank gives. An unfinished
  // position can match thousands of words, of which only the best few are kept, so only a
  // leading part is sorted, unless merging neighbours uses it all up.
  const auto before = [](const RankedMatch& a, const RankedMatch& b) {
    return a.rank != b.rank ? a.rank > b.rank : a.order < b.order;
  };
  std::size_t sorted = std::min(candidates.size(), std::max(4 * keep, kSpanModelWindow));
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(sorted),
                    candidates.end(), before);
  const auto lm_word_of = [&](const RankedMatch& candidate) {
    const std::size_t source = candidate.source;
    return sources.lm_words && source < sources.cached_sources
               ? sources.lm_words->resolve(sources.ngram_model, source, candidate.match.slot,
                                           candidate.match.text)
               : sources.ngram_model.word_id(candidate.match.text);
  };
  // What the model says of a word is weighed by its reading's share of it, so that a word typed
  // in a reading it rarely has does not come in, nor win, on the model's strength alone.
  const auto share_of = [&](const RankedMatch& candidate, LmWord word) {
    return cached_reading_share(sources.lm_words, sources.cached_sources, sources.dictionaries,
                                sources.ngram_model, candidate.source, word,
                                candidate.match.frequency);
  };
  const auto entry_of = [&](const RankedMatch& candidate, LmWord word) {
    SpanEntry entry;
    entry.text = std::string(candidate.match.text);
    const dictionary::KeySyllables syllables(candidate.match.key);
    entry.keys.reserve(syllables.size());
    for (std::string_view syllable : syllables) {
      entry.keys.emplace_back(syllable);
    }
    entry.cost = candidate.cost;
    entry.freq = candidate.match.frequency;
    entry.lm_word = word;
    entry.reading_share = share_of(candidate, word);
    entry.keys_choices = keys_choices(candidate);
    if (spelt && entry.keys.size() >= kPieceSyllables) {
      entry.pieces = pieces_of(entry.text, sources.ngram_model);
      // An either-or question (是不是) says nothing of its pieces' pair beyond what the model
      // does, as a built one does not: read as its pieces, it adds no weight of its own.
      if (entry.pieces && !ends_off_particle(entry.text, entry.keys.back())) {
        if (!either_or_question(entry.text)) {
          entry.phrase_bonus = phrase_bonus(*entry.pieces, entry.freq);
        }
        entry.whole_weight = whole_phrase_weight(entry.freq);
      }
    }
    return entry;
  };
  // A word past the cut that the next steps may still offer: its place, model id and unigram.
  struct Reserve {
    std::size_t index = 0;
    LmWord word = kUnknownLmWord;
    double unigram = 0.0;
  };
  std::vector<Reserve> reserve;
  std::vector<SpanEntry>& entries = lookup.entries;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (entries.size() >= keep && i >= sorted) {
      break;
    }
    if (i == sorted) {
      std::sort(candidates.begin() + static_cast<std::ptrdiff_t>(sorted), candidates.end(), before);
      sorted = candidates.size();
    }
    // Only neighbours are merged: the same word under two keys ranked apart stays twice.
    if (i > 0 && candidates[i].match.text == candidates[i - 1].match.text) {
      continue;
    }
    if (entries.size() < keep) {
      entries.push_back(entry_of(candidates[i], lm_word_of(candidates[i])));
      continue;
    }
    if (i >= kSpanModelWindow) {
      break;
    }
    // Only words of the letters as typed: a fuzzy or mistyped spelling stays behind the cut.
    if (candidates[i].cost != 0.0) {
      continue;
    }
    const LmWord word = lm_word_of(candidates[i]);
    const std::optional<double> unigram =
        sources.ngram_model.transition_score_id(kUnknownLmWord, word);
    if (unigram && !std::isnan(*unigram) &&
        std::none_of(entries.begin(), entries.end(),
                     [&](const SpanEntry& e) { return e.text == candidates[i].match.text; })) {
      reserve.push_back({i, word, *unigram + share_of(candidates[i], word)});
    }
  }
  // Words the user has committed stay within reach however rare they are: the pairs they were
  // learned in lift them only where they are laid (婉 after 周, of 我跟周婉清一起去).
  std::vector<std::size_t> learned;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const RankedMatch& candidate = candidates[i];
    const auto same_text = [&](std::string_view text) { return text == candidate.match.text; };
    if (candidate.learned == 0 || candidate.cost != 0.0 ||
        std::any_of(entries.begin(), entries.end(),
                    [&](const SpanEntry& e) { return same_text(e.text); }) ||
        std::any_of(learned.begin(), learned.end(),
                    [&](std::size_t j) { return same_text(candidates[j].match.text); })) {
      continue;
    }
    learned.push_back(i);
  }
  std::stable_sort(learned.begin(), learned.end(), [&](std::size_t a, std::size_t b) {
    return candidates[a].rank > candidates[b].rank;
  });
  learned.resize(std::min(learned.size(), kSpanLearnedEntries));
  for (const std::size_t i : learned) {
    entries.push_back(entry_of(candidates[i], lm_word_of(candidates[i])));
    std::erase_if(reserve, [&](const Reserve& r) { return r.index == i; });
  }
  lookup.leads = std::any_of(entries.begin(), entries.end(),
                             [](const SpanEntry& e) { return e.keys_choices > 0; });

  if (reserve.empty()) {
    return lookup;
  }

  // The model's unigram ranks the kept words and the reserve together; the reserve's words
  // among its first few are offered as well.
  std::vector<double> kept_unigrams;
  for (const SpanEntry& e : entries) {
    const std::optional<double> unigram =
        sources.ngram_model.transition_score_id(kUnknownLmWord, *e.lm_word);
    if (unigram && !std::isnan(*unigram)) {
      kept_unigrams.push_back(*unigram + e.reading_share);
    }
  }
  std::stable_sort(reserve.begin(), reserve.end(),
                   [](const Reserve& a, const Reserve& b) { return a.unigram > b.unigram; });
  std::sort(kept_unigrams.begin(), kept_unigrams.end(), std::greater<>());
  std::vector<char> offered(reserve.size(), 0);
  std::size_t kept_ahead = 0;
  for (std::size_t r = 0; r < reserve.size() && r + kept_ahead < kSpanEntriesByModel; ++r) {
    while (kept_ahead < kept_unigrams.size() && kept_unigrams[kept_ahead] >= reserve[r].unigram &&
           r + kept_ahead < kSpanEntriesByModel) {
      ++kept_ahead;
    }
    if (r + kept_ahead >= kSpanEntriesByModel) {
      break;
    }
    entries.push_back(entry_of(candidates[reserve[r].index], reserve[r].word));
    offered[r] = 1;
  }
  // The rest, by dictionary rank again, wait for a previous word that the model pairs them with.
  std::vector<const Reserve*> waiting;
  for (std::size_t r = 0; r < reserve.size(); ++r) {
    if (!offered[r]) {
      waiting.push_back(&reserve[r]);
    }
  }
  std::sort(waiting.begin(), waiting.end(),
            [](const Reserve* a, const Reserve* b) { return a->index < b->index; });
  for (const Reserve* word : waiting) {
    if (lookup.after_context.size() >= kSpanEntriesAfterContext) {
      break;
    }
    lookup.after_context.push_back(entry_of(candidates[word->index], word->word));
  }
  return lookup;
}

// The words of as many characters as `syllables` that spell them in every dictionary, with the
// dictionary each comes from, most frequent first, each once.
struct SpeltWord {
  dictionary::DictionaryMatch match;
  std::size_t source = 0;
};
std::vector<SpeltWord> words_spelt(std::span<const std::string_view> syllables,
                                   const SentenceSources& sources) {
  std::vector<std::array<dictionary::SyllableAlternative, 1>> typed;
  typed.reserve(syllables.size());
  for (std::string_view syllable : syllables) {
    typed.push_back({{{syllable, true}}});
  }
  const std::vector<std::span<const dictionary::SyllableAlternative>> views(typed.begin(),
                                                                            typed.end());
  std::vector<SpeltWord> words;
  for (std::size_t source = 0; source < sources.dictionaries.size(); ++source) {
    bool longer = false;
    for (const dictionary::DictionaryMatch& match :
         sources.dictionaries[source]->lookup_exact(views, longer)) {
      if (match.exact && base::count_code_points(match.text) == syllables.size()) {
        words.push_back({match, source});
      }
    }
  }
  std::stable_sort(words.begin(), words.end(), [](const SpeltWord& a, const SpeltWord& b) {
    return a.match.frequency > b.match.frequency;
  });
  std::vector<SpeltWord> distinct;
  for (SpeltWord& word : words) {
    if (std::none_of(distinct.begin(), distinct.end(),
                     [&](const SpeltWord& w) { return w.match.text == word.match.text; })) {
      distinct.push_back(std::move(word));
    }
  }
  return distinct;
}

// Whether the model gives `word` after `negation` (不 便宜) no lower than chance: the model's
// segmenter keeps a negated character as one word (不贵), but seldom a negated word of two.
bool negated_no_lower_than_chance(const NgramModel& model, std::string_view negation, LmWord word) {
  const std::optional<double> lift = lift_over_chance(model, model.word_id(negation), word);
  return lift && *lift >= 0.0;
}

// Adds to `lookup` the either-or questions that the letters of `span` read as, though no
// dictionary holds them: a character or a word of two, with its first character before 不 or
// 没 (贵不贵, 去没去, 便不便宜), laid only as that character and the negated word, where the
// model holds both (不贵, 不便宜), a pair the question vouches for. The span's first syllables
// lead on to them.
void add_either_or_questions(SpanPositions span, const SentenceSources& sources,
                             SpanLookup& lookup) {
  std::array<std::string_view, 4> syllables;
  if (span.size() < 2 || span.size() > syllables.size()) {
    return;
  }
  for (std::size_t p = 0; p < span.size(); ++p) {
    const std::optional<std::string_view> typed = typed_syllable(*span[p]);
    if (!typed) {
      return;
    }
    syllables[p] = *typed;
  }
  const std::optional<std::string_view> negation = either_or_negation(syllables[0], syllables[1]);
  if (!negation) {
    return;
  }
  if (span.size() == 2) {
    lookup.longer = true;
    return;
  }
  if (syllables[2] != syllables[0]) {
    return;
  }
  // The question of a word of two syllables goes on past the repeated one (pian'bu'pian'yi).
  lookup.longer = lookup.longer || span.size() == 3;
  const std::span<const std::string_view> asked(syllables.begin() + 2, span.size() - 2);
  const NgramModel& model = sources.ngram_model;
  std::size_t built = 0;
  for (const SpeltWord& asked_word : words_spelt(asked, sources)) {
    if (built == kEitherOrCharacters) {
      break;
    }
    const std::string_view word_text = asked_word.match.text;
    std::size_t first_end = 0;
    base::next_code_point(word_text, first_end);
    const LmWord word = model.word_id(word_text);
    const std::string negated = std::string(*negation) + std::string(word_text);
    if (word == kUnknownLmWord || model.word_id(word_text.substr(0, first_end)) == kUnknownLmWord ||
        !(model.word_id(negated) != kUnknownLmWord ||
          (asked.size() > 1 && negated_no_lower_than_chance(model, *negation, word)))) {
      continue;
    }
    ++built;
    std::string text = std::string(word_text.substr(0, first_end)) + negated;
    if (std::any_of(lookup.entries.begin(), lookup.entries.end(),
                    [&](const SpanEntry& e) { return e.text == text; })) {
      continue;
    }
    SpanEntry entry;
    entry.pieces = pieces_of(text, model);
    if (!entry.pieces) {
      continue;
    }
    entry.built = true;
    entry.text = std::move(text);
    for (std::size_t p = 0; p < span.size(); ++p) {
      entry.keys.emplace_back(syllables[p]);
    }
    entry.lm_word = model.word_id(entry.text);
    // The word's first syllable is read twice as the word reads it.
    entry.reading_share =
        2.0 * cached_reading_share(sources.lm_words, sources.cached_sources, sources.dictionaries,
                                   model, asked_word.source, word, asked_word.match.frequency);
    lookup.entries.push_back(std::move(entry));
  }
}

} // namespace

SpanLookup lookup_span_words(SpanPositions span, const SentenceSources& sources) {
  SpanLookup lookup = lookup_dictionary_words(span, sources);
  add_either_or_questions(span, sources, lookup);
  return lookup;
}

std::vector<SpanEntry> lookup_span(std::span<const SyllableVariants> span,
                                   const SentenceSources& sources) {
  const std::vector<const SyllableVariants*> pointers = pointers_to(span);
  return lookup_span_words(SpanPositions(pointers), sources).entries;
}

std::shared_ptr<const SpanLookup>
lookup_span_cached(SpanPositions span, const SentenceSources& sources, SpanCache& span_cache) {
  std::string key = span_key(span);
  if (std::shared_ptr<const SpanLookup> cached = span_cache.find(key)) {
    return cached;
  }
  if (span_cache.size() >= kSpanCacheLimit) {
    // Let go by generation rather than key by key: a composition's spans are few, and a full
    // generation means the user has moved on; the spans still in use come back from the
    // previous one.
    span_cache.start_generation();
  }
  auto lookup = std::make_shared<const SpanLookup>(lookup_span_words(span, sources));
  span_cache.emplace(std::move(key), lookup);
  return lookup;
}

std::shared_ptr<const SpanLookup> lookup_span_cached(std::span<const SyllableVariants> span,
                                                     const SentenceSources& sources,
                                                     SpanCache& span_cache) {
  const std::vector<const SyllableVariants*> pointers = pointers_to(span);
  return lookup_span_cached(SpanPositions(pointers), sources, span_cache);
}

namespace internal {

void prune_lattice_column(LatticeColumn& column) {
  const auto by_score = [](const SentencePath& a, const SentencePath& b) {
    return a.score > b.score;
  };
  const bool has_nan = std::any_of(column.begin(), column.end(),
                                   [](const SentencePath& p) { return std::isnan(p.score); });
  if (!has_nan) {
    std::stable_sort(column.begin(), column.end(), by_score);
  } else {
    // The paths with a score keep to the slots they held among themselves; NaN paths stay
    // where they are, and the comparator never sees them.
    std::vector<std::size_t> slots;
    std::vector<SentencePath> scored;
    for (std::size_t i = 0; i < column.size(); ++i) {
      if (!std::isnan(column[i].score)) {
        slots.push_back(i);
        scored.push_back(column[i]);
      }
    }
    std::stable_sort(scored.begin(), scored.end(), by_score);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      column[slots[i]] = scored[i];
    }
  }
  if (column.size() > kLatticeBeam) {
    column.resize(kLatticeBeam);
  }
}

std::pair<std::size_t, double> best_gap_predecessor(const LatticeColumn& column) {
  std::size_t best = 0;
  double value = kNegativeInfinity;
  for (std::size_t k = 0; k < column.size(); ++k) {
    const double candidate = column[k].score + kGapTransition;
    if (candidate > value) {
      best = k;
      value = candidate;
    }
  }
  return {best, value};
}

Sentence backtrack_sentence(std::span<const LatticeColumn> columns, std::size_t end,
                            std::size_t index) {
  Sentence sentence;
  const SentencePath& last = columns[end][index];
  sentence.score = last.score + last.reading;
  sentence.lm = last.lm;
  sentence.cost = last.cost;
  for (std::size_t column = end; column != 0;) {
    const SentencePath& path = columns[column][index];
    sentence.pieces.push_back(SentencePiece{
        std::string(path.text), {path.keys.begin(), path.keys.end()}, path.gap, path.built});
    index = path.back;
    column = path.start;
  }
  std::reverse(sentence.pieces.begin(), sentence.pieces.end());
  for (const SentencePiece& piece : sentence.pieces) {
    sentence.text += piece.text;
    sentence.keys.insert(sentence.keys.end(), piece.keys.begin(), piece.keys.end());
  }
  return sentence;
}

} // namespace internal

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

using SpanHold = std::shared_ptr<const SpanLookup>;

// One node of a kept lattice.
struct KeptNode {
  // The edges that end here, as the call gave them. Gap paths view the text of an edge's first
  // variant, which stays in place while other nodes are replaced (it lives in this vector's
  // buffer, which moving the node does not move).
  std::vector<LatticeEdge> incoming;
  // The look-ups of the spans laid from here, with the node each ends at: the paths view their
  // entries.
  std::vector<std::pair<std::uint32_t, SpanHold>> spans;
  // The nearest node that a span from here with entries ends at; kNone when none had any (a gap
  // was made).
  std::uint32_t first_entries = kNone;
  // The furthest node that an edge looked at from here ends at.
  std::uint32_t reach = 0;
  // The spans from here have been laid (the column was pruned first).
  bool extended = false;
};

// One lattice, kept so that the next call can start where its edges first differ.
struct KeptLattice {
  std::vector<KeptNode> nodes;
  // One column per node: the paths that end there, pruned once the node has been extended.
  std::vector<LatticeColumn> columns;
  // The longest edge (in nodes) of the graphs this lattice was built over.
  std::uint32_t longest_edge = 0;
  std::uint64_t last_use = 0;
};

} // namespace

// A few lattices: one per kind of call that alternates within a key (with and without the
// keyboard-typo pass, a head and the whole input), each continued by the next call like it.
struct SentenceLatticeCache::State {
  std::vector<KeptLattice> lattices;
  std::uint64_t uses = 0;
};

SentenceLatticeCache::SentenceLatticeCache() : state_(std::make_unique<State>()) {
  state_->lattices.reserve(kLattices);
}
SentenceLatticeCache::~SentenceLatticeCache() = default;
SentenceLatticeCache::SentenceLatticeCache(SentenceLatticeCache&&) noexcept = default;
SentenceLatticeCache& SentenceLatticeCache::operator=(SentenceLatticeCache&&) noexcept = default;

void SentenceLatticeCache::clear() {
  state_->lattices.clear();
}

std::size_t SentenceLatticeCache::size() const {
  return state_->lattices.size();
}

namespace {

// Builds the lattice columns from node `from` on: the columns before `from` are complete (every
// span ending there has been laid), the others empty.
class LatticeBuilder {
public:
  LatticeBuilder(const SentenceSources& sources, SpanCache& span_cache, KeptLattice& lattice,
                 std::uint32_t end, std::vector<std::vector<const LatticeEdge*>> outgoing)
      : sources_(sources), span_cache_(span_cache), lattice_(lattice), end_(end),
        outgoing_(std::move(outgoing)), ln_total_(dictionary::ln_frequency_total(sources.dictionaries)) {}

  void build_from(std::uint32_t from) {
    // Spans that start before `from` and end at or after it: never laid, or laid over edges
    // since replaced.
    for (std::uint32_t i = 0; i < from; ++i) {
      KeptNode& node = lattice_.nodes[i];
      if (lattice_.columns[i].empty()) {
        continue;
      }
      if (!node.extended) {
        // The end of the input the lattice was last read at.
        internal::prune_lattice_column(lattice_.columns[i]);
        extend(i, i + 1);
        continue;
      }
      if (node.reach + lattice_.longest_edge < from) {
        continue;
      }
      std::erase_if(node.spans, [&](const auto& span) { return span.first >= from; });
      extend(i, from);
    }
    for (std::uint32_t i = from; i < end_; ++i) {
      internal::prune_lattice_column(lattice_.columns[i]);
      if (lattice_.columns[i].empty()) {
        continue;
      }
      extend(i, i + 1);
    }
  }

private:
  // Lays every span from node i that ends at `lay_from` or later, and the gaps from i when no
  // span from i has entries; records what the next call needs to know which columns still hold.
  void extend(std::uint32_t i, std::uint32_t lay_from) {
    prepare_contexts(i);
    KeptNode& node = lattice_.nodes[i];
    node.first_entries = kNone;
    node.reach = i;
    node.extended = true;
    path_.clear();
    walk(i, i, lay_from);
    if (node.first_entries == kNone) {
      for (const LatticeEdge* edge : outgoing_[i]) {
        if (edge->to >= lay_from) {
          lay_gap(i, *edge);
        }
      }
    }
  }

  // The spans from node `start` that continue the current path from node `at`.
  void walk(std::uint32_t start, std::uint32_t at, std::uint32_t lay_from) {
    KeptNode& node = lattice_.nodes[start];
    for (const LatticeEdge* edge : outgoing_[at]) {
      node.reach = std::max(node.reach, edge->to);
      path_.push_back(edge);
      gather_positions();
      SpanHold lookup = lookup_span_cached(SpanPositions(positions_), sources_, span_cache_);
      if (!lookup->entries.empty()) {
        node.first_entries = std::min(node.first_entries, edge->to);
        if (edge->to >= lay_from) {
          lay_span(start, *edge, *lookup);
          node.spans.emplace_back(edge->to, lookup);
        }
      }
      if (lookup->longer && path_.size() < kMaxWordSyllables) {
        walk(start, edge->to, lay_from);
      }
      path_.pop_back();
    }
  }

  // The positions of the current path's pieces, for its span look-up. A word that ends in a
  // lone unfinished letter is matched through the syllables before it as typed or fuzzily
  // spelt, not through their keyboard typos: the letter already stands for every syllable it
  // begins, and a typo on top of that guess multiplies the words looked up for readings seldom
  // meant.
  void gather_positions() {
    positions_.clear();
    const SyllableVariants& last = path_.back()->variants;
    const bool after_letter =
        !last.complete && !last.variants.empty() && last.variants.front().text.size() == 1;
    const auto is_typo = [](const SyllableVariant& v) { return v.cost > kFuzzyVariantCost; };
    typed_.resize(path_.size());
    for (std::size_t p = 0; p < path_.size(); ++p) {
      const SyllableVariants& variants = path_[p]->variants;
      if (!after_letter || p + 1 == path_.size() ||
          std::none_of(variants.variants.begin(), variants.variants.end(), is_typo)) {
        positions_.push_back(&variants);
        continue;
      }
      SyllableVariants& typed = typed_[p];
      typed.complete = variants.complete;
      typed.variants.clear();
      std::remove_copy_if(variants.variants.begin(), variants.variants.end(),
                          std::back_inserter(typed.variants), is_typo);
      positions_.push_back(&typed);
    }
  }

  // What reading the current path's pieces costs: each unfinished piece (the one ending the
  // input is taken back when the lattice is read).
  double reading_cost() const {
    double cost = 0.0;
    for (const LatticeEdge* piece : path_) {
      if (!piece->variants.complete) {
        cost += kInnerInitialCost;
      }
    }
    return cost;
  }

  // Per predecessor of column i, for the personal table: its word as the previous one and the
  // earlier one, and whether the table knows that context at all.
  void prepare_contexts(std::uint32_t i) {
    contexts_.clear();
    personal_context_.clear();
    if (!sources_.personal) {
      return;
    }
    const std::vector<LatticeColumn>& columns = lattice_.columns;
    for (const SentencePath& p : columns[i]) {
      Context context;
      if (i > 0) {
        context.previous = p.text;
        if (p.start > 0) {
          context.earlier = columns[p.start][p.back].text;
        }
      }
      personal_context_.push_back(sources_.personal->adjusts_after(context) ? 1 : 0);
      contexts_.push_back(context);
    }
  }

  // Extends every path of column i by each entry of the current path's span into the column
  // where its last edge ends, and by each word of the span's reserve that the model, after that
  // path's word, ranks above one of those entries: a word the next word makes likely is not
  // lost to a cut made before the model was asked.
  void lay_span(std::uint32_t i, const LatticeEdge& last, const SpanLookup& lookup) {
    const LatticeColumn& column = lattice_.columns[i];
    const double reading = reading_cost();
    weakest_transition_.assign(column.size(), kPositiveInfinity);
    for (const SpanEntry& e : lookup.entries) {
      if (!e.built) {
        lay_entry(i, last, e, reading, nullptr);
      }
      // A phrase is also as likely as the words it is made of with the pairs it vouches for:
      // the model seldom knows the phrase (抢红包) and has no pair for its words (抢 红包),
      // though the phrase says they go together.
      if (e.pieces) {
        lay_entry(i, last, e, reading, nullptr, /*through_pieces=*/true);
      }
    }
    if (!lookup.after_context.empty()) {
      for (double& weakest : weakest_transition_) {
        if (weakest == kPositiveInfinity) {
          weakest = kNegativeInfinity; // the model knows none of the entries
        }
      }
      for (const SpanEntry& e : lookup.after_context) {
        lay_entry(i, last, e, reading, &weakest_transition_);
        if (e.pieces) {
          lay_entry(i, last, e, reading, &weakest_transition_, /*through_pieces=*/true);
        }
      }
    }
  }

  // Lays `e` after the best path of column i. With `beaten`, only the paths after which the
  // model's transition to `e` exceeds the one given there are taken as predecessors, and none
  // may mean no path; without it, every path is, and the weakest transition the model gives
  // after each is recorded. With `through_pieces`, `e` is read as the words it is made of
  // (SpanEntry::pieces), and the next word follows the last of them.
  void lay_entry(std::uint32_t i, const LatticeEdge& last, const SpanEntry& e, double reading,
                 const std::vector<double>* beaten, bool through_pieces = false) {
    const LatticeColumn& column = lattice_.columns[i];
    LatticeColumn& target = lattice_.columns[last.to];
    const double bonus = choice_bonus(sources_.learner.choice_count(e.text));
    const double unigram = unmodelled_score(e.freq, ln_total_);
    const LmWord word = through_pieces ? e.pieces->first
                        : e.lm_word    ? *e.lm_word
                                       : sources_.ngram_model.word_id(e.text);
    const double inner = through_pieces ? e.pieces->inner : 0.0;
    const std::optional<double> entered_alone =
        e.built ? sources_.ngram_model.transition_score_id(kUnknownLmWord, word) : std::nullopt;
    const bool own_bonus = through_pieces && e.phrase_bonus > 0.0;
    std::size_t best = 0;
    double best_value = kNegativeInfinity;
    std::optional<double> best_modelled;
    bool any = false;
    for (std::size_t k = 0; k < column.size(); ++k) {
      if (beaten && column[k].lm_word == kUnknownLmWord) {
        continue; // no pair to be ranked by
      }
      std::optional<double> modelled =
          sources_.ngram_model.transition_score_id(column[k].lm_word, word);
      if (through_pieces) {
        if (!modelled) {
          continue;
        }
        if (e.built) {
          // A built question stands as its own words: the model, which never saw it, gives
          // its character after a word (这个 贵) no lower than chance.
          *modelled = std::max(*modelled, *entered_alone);
        }
        *modelled += inner;
      }
      double transition = modelled ? *modelled + e.reading_share : unigram;
      if (beaten) {
        if (!(transition > (*beaten)[k])) {
          continue;
        }
      } else if (modelled && !through_pieces && transition < weakest_transition_[k]) {
        weakest_transition_[k] = transition;
      }
      if (sources_.personal && personal_context_[k]) {
        transition =
            sources_.personal->adjust_score(contexts_[k], e.text, transition, sources_.weights);
      }
      double value = column[k].score + transition;
      const SentencePath& before = column[k];
      if (!e.keys.empty() && !before.keys.empty() && !before.gap) {
        // A phrase cut across a word by the lone character after it, or before it. An either-or
        // question opens on such a character (对 不对).
        if (before.phrase_bonus > 0.0 && (e.keys.size() == 1 || either_or_question(e.text)) &&
            crosses(before.keys.back(), e.keys.front(), before.phrase_frequency)) {
          value -= before.phrase_bonus;
        }
        if (own_bonus && before.keys.size() == 1 &&
            crosses(before.keys.back(), e.keys.front(), e.freq)) {
          value -= e.phrase_bonus;
        }
      }
      if ((beaten && !any) || value > best_value) {
        best = k;
        best_value = value;
        best_modelled = modelled;
      }
      any = true;
    }
    if ((beaten || through_pieces) && !any) {
      return;
    }
    if (best_value == kNegativeInfinity && !through_pieces) {
      // No value beat negative infinity: the first path stands, with its own transition.
      best_modelled = sources_.ngram_model.transition_score_id(column[best].lm_word, word);
    }
    // The path's score carries the personal adjustment; its language-model part is the
    // model's own transition, which re-ranking trades against the neural score.
    const SentencePath& b = column[best];
    target.push_back(SentencePath{
        .text = e.text,
        .keys = e.keys,
        .start = i,
        .score = best_value + bonus + (through_pieces ? e.phrase_bonus : 0.0) - e.cost - reading,
        .lm = b.lm + best_modelled.value_or(unigram),
        .back = best,
        .cost = b.cost + e.cost,
        .reading = b.reading + reading,
        .gap = false,
        .unfinished = !last.variants.complete,
        .built = e.built,
        .lm_word = through_pieces ? e.pieces->last : word,
        .phrase_bonus = through_pieces ? e.phrase_bonus : 0.0,
        .phrase_frequency = e.freq,
    });
  }

  // Whether syllables `first` and `second`, across the edge of a phrase the dictionary counts
  // `frequency` times, spell a word it counts far more (see kCrossingFactor).
  bool crosses(std::string_view first, std::string_view second, std::uint32_t frequency) {
    std::string key;
    key.reserve(first.size() + second.size() + 1);
    key.append(first).append(" ").append(second);
    auto found = crossing_counts_.find(key);
    if (found == crossing_counts_.end()) {
      std::uint32_t most = 0;
      const std::array<std::string_view, 2> syllables{first, second};
      for (const dictionary::Dictionary* dictionary : sources_.dictionaries) {
        for (const dictionary::DictionaryMatch& match :
             dictionary->lookup_syllables(std::span<const std::string_view>(syllables), false)) {
          if (match.exact && !ends_on_particle(match.text)) {
            most = std::max(most, match.frequency);
          }
        }
      }
      found = crossing_counts_.emplace(std::move(key), most).first;
    }
    return found->second >= kCrossingCount &&
           static_cast<double>(found->second) >=
               kCrossingFactor * static_cast<double>(std::max<std::uint32_t>(frequency, 1));
  }

  void lay_gap(std::uint32_t i, const LatticeEdge& edge) {
    const std::string& syllable = edge.variants.variants.front().text;
    const auto [best, value] = internal::best_gap_predecessor(lattice_.columns[i]);
    const SentencePath& b = lattice_.columns[i][best];
    const double reading = edge.variants.complete ? 0.0 : kInnerInitialCost;
    lattice_.columns[edge.to].push_back(SentencePath{
        .text = syllable,
        .keys = std::span<const std::string>(&syllable, 1),
        .start = i,
        .score = value - reading,
        .lm = b.lm + kGapTransition,
        .back = best,
        .cost = b.cost,
        .reading = b.reading + reading,
        .gap = true,
        .unfinished = !edge.variants.complete,
        .lm_word = sources_.ngram_model.word_id(syllable),
    });
  }

  const SentenceSources& sources_;
  SpanCache& span_cache_;
  KeptLattice& lattice_;
  std::uint32_t end_;
  std::vector<std::vector<const LatticeEdge*>> outgoing_;
  double ln_total_ = 0.0;
  std::vector<Context> contexts_;
  std::vector<char> personal_context_;
  // Per path of the column being extended: the weakest model transition to an entry of the
  // span.
  std::vector<double> weakest_transition_;
  std::vector<const LatticeEdge*> path_;
  std::vector<const SyllableVariants*> positions_;
  std::vector<SyllableVariants> typed_; // positions without their keyboard typos
  std::unordered_map<std::string, std::uint32_t> crossing_counts_; // by key, for crosses()
};

// The edges of `edges` that end at node v, in order.
struct EdgesByEnd {
  explicit EdgesByEnd(std::span<const LatticeEdge> edges, std::uint32_t end) : first(end + 2, 0) {
    for (const LatticeEdge& edge : edges) {
      ++first[edge.to + 1];
    }
    for (std::size_t v = 1; v < first.size(); ++v) {
      first[v] += first[v - 1];
    }
    order.resize(edges.size());
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (std::size_t k = 0; k < edges.size(); ++k) {
      order[next[edges[k].to]++] = k;
    }
  }

  // Whether the edges ending at v are `kept`, in the same order.
  bool same(std::span<const LatticeEdge> edges, std::uint32_t v,
            const std::vector<LatticeEdge>& kept) const {
    if (kept.size() != first[v + 1] - first[v]) {
      return false;
    }
    for (std::size_t k = first[v]; k < first[v + 1]; ++k) {
      if (!(edges[order[k]] == kept[k - first[v]])) {
        return false;
      }
    }
    return true;
  }

  std::vector<std::size_t> first; // per node, where its edges start in `order`
  std::vector<std::size_t> order; // edge indices grouped by their end node
};

// The first column that must be built again when the edges into node `valid` and later changed:
// a column before `valid` still holds unless a gap decision before it may now go the other way
// (no span from a node had entries before, but one reaching the changed edges might, or the
// only spans with entries ended on a changed edge). A gap leaves its node for the next ones,
// so the columns from there on are built again.
std::uint32_t first_changed_column(const KeptLattice& lattice, std::uint32_t valid) {
  std::uint32_t from = valid;
  for (std::uint32_t i = 0; i < valid && i < lattice.columns.size(); ++i) {
    const KeptNode& node = lattice.nodes[i];
    const bool settled = lattice.columns[i].empty() || !node.extended ||
                         node.first_entries < valid ||
                         (node.first_entries == kNone && node.reach + lattice.longest_edge < valid);
    if (!settled) {
      from = std::min(from, i + 1);
      break;
    }
  }
  return from;
}

// How many leading nodes of `lattice` are still those of `edges`: every edge into them the same.
std::uint32_t valid_nodes(const KeptLattice& lattice, std::span<const LatticeEdge> edges,
                          const EdgesByEnd& by_end, std::uint32_t end) {
  std::uint32_t v = 0;
  while (v <= end && v < lattice.nodes.size() && by_end.same(edges, v, lattice.nodes[v].incoming)) {
    ++v;
  }
  return v;
}

// Makes `lattice` the lattice of `edges`, building only what differs from what it held: its
// first `valid` nodes are those of `edges` (valid_nodes).
void update_lattice(KeptLattice& lattice, std::span<const LatticeEdge> edges,
                    const EdgesByEnd& by_end, std::uint32_t valid, std::uint32_t end,
                    const SentenceSources& sources, SpanCache& span_cache) {
  std::uint32_t longest = 0;
  for (const LatticeEdge& edge : edges) {
    longest = std::max(longest, edge.to - edge.from);
  }
  lattice.longest_edge = std::max(lattice.longest_edge, longest);
  std::uint32_t from = 0;
  if (!lattice.columns.empty()) {
    if (valid > end && lattice.columns.size() == end + 1) {
      return; // the same edges as last time
    }
    from = std::min(first_changed_column(lattice, valid), end);
  }

  lattice.nodes.resize(std::min<std::size_t>(lattice.nodes.size(), from));
  lattice.nodes.resize(end + 1);
  lattice.columns.resize(std::min<std::size_t>(lattice.columns.size(), from));
  lattice.columns.resize(end + 1);
  for (std::uint32_t v = from; v <= end; ++v) {
    KeptNode& node = lattice.nodes[v];
    node.incoming.clear();
    for (std::size_t k = by_end.first[v]; k < by_end.first[v + 1]; ++k) {
      node.incoming.push_back(edges[by_end.order[k]]);
    }
  }
  if (from == 0) {
    lattice.columns[0].assign(1, SentencePath{});
  }

  // The kept copies of the edges, leaving each node in the order given.
  std::vector<std::vector<const LatticeEdge*>> outgoing(end + 1);
  std::vector<std::size_t> taken(end + 1, 0);
  for (const LatticeEdge& edge : edges) {
    outgoing[edge.from].push_back(&lattice.nodes[edge.to].incoming[taken[edge.to]++]);
  }
  LatticeBuilder(sources, span_cache, lattice, end, std::move(outgoing)).build_from(from);
}

// The trailing rule on a graph: a lone unfinished letter at the end that more complete letters
// could stand without is left out. Where other pieces end there too, only those pieces are
// dropped; where the letter alone ends the input, the input ends before it when complete
// syllables reach that far. Returns the end node to use.
std::uint32_t leave_out_trailing_letter(std::vector<LatticeEdge>& edges, std::uint32_t end) {
  const auto lone_letter = [&](const LatticeEdge& edge) {
    return edge.to == end && !edge.variants.complete && edge.to == edge.from + 1 &&
           !edge.variants.variants.empty() && edge.variants.variants.front().text.size() < 2;
  };
  const bool has_lone = std::any_of(edges.begin(), edges.end(), lone_letter);
  if (!has_lone) {
    return end;
  }
  const bool others_end_here = std::any_of(edges.begin(), edges.end(), [&](const LatticeEdge& e) {
    return e.to == end && !lone_letter(e);
  });
  std::uint32_t new_end = end;
  if (!others_end_here) {
    // Complete pieces alone must reach the node before the letter.
    const std::vector<char> reached = internal::reached_from_start(
        std::span<const LatticeEdge>(edges), end,
        [](const LatticeEdge& edge) { return edge.variants.complete; });
    if (!reached[end - 1]) {
      return end;
    }
    new_end = end - 1;
  }
  std::erase_if(edges, lone_letter);
  // Pieces that no longer lead to the end go too.
  const std::vector<char> finishes =
      internal::leading_to_end(std::span<const LatticeEdge>(edges), new_end);
  std::erase_if(edges, [&](const LatticeEdge& e) { return e.to > new_end || !finishes[e.to]; });
  return new_end;
}

// The kept lattice that `edges` continue best, brought up to date with them: the one that
// shares the most leading nodes, else the one used least lately; `single` without a cache.
KeptLattice& built_lattice(const SentenceSources& sources, std::span<const LatticeEdge> edges,
                           std::uint32_t end, SpanCache& span_cache,
                           SentenceLatticeCache::State* state, KeptLattice& single) {
  const EdgesByEnd by_end(edges, end);
  KeptLattice* lattice = &single;
  std::uint32_t best_shared = 0;
  if (state) {
    for (KeptLattice& kept : state->lattices) {
      const std::uint32_t shared = valid_nodes(kept, edges, by_end, end);
      if (shared > best_shared ||
          (shared == best_shared && shared > 1 && kept.last_use > lattice->last_use)) {
        best_shared = shared;
        lattice = &kept;
      }
    }
    // Node 0 has no edges, so every lattice shares it: sharing more is what counts.
    if (best_shared <= 1) {
      if (state->lattices.size() < SentenceLatticeCache::kLattices) {
        lattice = &state->lattices.emplace_back();
      } else {
        lattice = &*std::min_element(
            state->lattices.begin(), state->lattices.end(),
            [](const KeptLattice& a, const KeptLattice& b) { return a.last_use < b.last_use; });
        *lattice = KeptLattice{};
      }
      best_shared = 0;
    }
    lattice->last_use = ++state->uses;
  }
  update_lattice(*lattice, edges, by_end, best_shared, end, sources, span_cache);
  return *lattice;
}

// The span entry laid from node `from` to node `to` with this text, if any.
const SpanEntry* laid_entry(const KeptLattice& lattice, std::uint32_t from, std::uint32_t to,
                            std::string_view text) {
  for (const auto& [end, lookup] : lattice.nodes[from].spans) {
    if (end != to) {
      continue;
    }
    for (const std::vector<SpanEntry>* entries : {&lookup->entries, &lookup->after_context}) {
      for (const SpanEntry& e : *entries) {
        if (e.text == text) {
          return &e;
        }
      }
    }
  }
  return nullptr;
}

// The word the user chose most for exactly the keys of the span from `from` to `to`, if it
// leads there.
const SpanEntry* leading_entry(const KeptLattice& lattice, std::uint32_t from, std::uint32_t to) {
  const SpanEntry* led = nullptr;
  for (const auto& [end, lookup] : lattice.nodes[from].spans) {
    if (end != to || !lookup->leads) {
      continue;
    }
    for (const SpanEntry& e : lookup->entries) {
      if (e.keys_choices > 0 && (!led || e.keys_choices > led->keys_choices)) {
        led = &e;
      }
    }
  }
  return led;
}

// One piece of a sentence read from the lattice: its path and the nodes it lies between.
struct ReadPiece {
  const SentencePath* path = nullptr;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  const SpanEntry* led = nullptr; // the word put in its place, if any
};

// Puts the word the user chose most for a piece's keys in place of the piece where the context
// allows it. The sentence is the best one without the user's picks, so the picks change no
// other word and no word boundary: a longer word that holds the keys (再见 for zai'jian) and
// the words around them stay. The model must not have seen the piece after the previous word
// while never seeing the word there, nor, where it saw neither, the piece before the next word
// more than the word; and the context on both sides may favour the piece over it by no more
// than it favours the piece without context, and kLeadMargin more. A name goes only where
// names go.
class LeadReader {
public:
  LeadReader(const SentenceSources& sources, const KeptLattice& lattice)
      : sources_(sources), lattice_(lattice), ln_total_(dictionary::ln_frequency_total(sources.dictionaries)) {}

  void lead(std::vector<ReadPiece>& pieces, Sentence& sentence) const {
    bool changed = false;
    for (std::size_t n = 0; n < pieces.size(); ++n) {
      ReadPiece& piece = pieces[n];
      if (piece.path->gap) {
        continue;
      }
      const SpanEntry* led = leading_entry(lattice_, piece.from, piece.to);
      const SpanEntry* laid = led ? entry_of(piece) : nullptr;
      if (!laid || led->text == laid->text || led->keys != laid->keys) {
        continue;
      }
      const std::optional<LmWord> previous = previous_word(pieces, n);
      if (!previous) {
        continue;
      }
      const double own = transition(*previous, *led);
      const double rival = transition(*previous, *laid);
      // The context is against the word when the model saw the piece after the previous word
      // and never the word; where it saw neither, the user's picks are all there is to go by.
      // A word the model does not know (a name) cannot have been seen, and stands only where a
      // name goes, not in place of a word after a word it goes with (很流畅, 夜色沉沉).
      const bool led_seen = knows(*led) && own - alone(*led) >= kPairSeenFloor;
      const bool laid_seen = knows(*laid) && rival - alone(*laid) >= kPairSeenFloor;
      const bool name = !knows(*led) && knows(*laid);
      if (name ? !(follows_name_word(pieces, n) || (!laid_seen && is_name_place(pieces, n, *laid)))
               : !led_seen && laid_seen) {
        continue;
      }
      // The model saw neither after the previous word.
      const bool silent = knows(*led) && !led_seen && knows(*laid);
      const double shift = (own - alone(*led)) - (rival - alone(*laid));
      double next_shift = 0.0;
      bool unseen_before_next = false;
      // Where the left says nothing, what follows must be for the word, if anything follows.
      bool right_for_it = true;
      if (n + 1 < pieces.size() && !pieces[n + 1].path->gap) {
        if (const SpanEntry* next = entry_of(pieces[n + 1])) {
          const double after_own = transition(lm_word(*led), *next);
          const double after_rival = transition(lm_word(*laid), *next);
          next_shift = after_own - after_rival;
          // The model saw the piece before the next word, and never the word put in its place.
          unseen_before_next = knows(*led) && knows(*next) &&
                               after_own - alone(*next) < kLeadContextFloor &&
                               after_rival - alone(*next) >= kLeadContextFloor;
          right_for_it = knows(*led) && knows(*next) &&
                         after_own - alone(*next) >= kLeadContextFloor &&
                         after_rival - alone(*next) < kLeadContextFloor;
        }
      }
      if (unseen_before_next || !(shift + next_shift + kLeadMargin > 0.0)) {
        continue;
      }
      if (silent && !right_for_it) {
        continue;
      }
      sentence.lm += own - rival + next_shift;
      piece.led = led;
      changed = true;
    }
    if (!changed) {
      return;
    }
    sentence.text.clear();
    sentence.keys.clear();
    for (std::size_t n = 0; n < pieces.size(); ++n) {
      SentencePiece& out = sentence.pieces[n];
      if (pieces[n].led) {
        out.text = pieces[n].led->text;
        out.keys = pieces[n].led->keys;
      }
      sentence.text += out.text;
      sentence.keys.insert(sentence.keys.end(), out.keys.begin(), out.keys.end());
    }
  }

private:
  static std::string_view text_of(const ReadPiece& piece) {
    return piece.led ? piece.led->text : piece.path->text;
  }

  // Piece n follows a word that names or joins a person (我叫, 我和, 跟, 给): a name goes
  // there whatever else the model has seen after it.
  static bool follows_name_word(const std::vector<ReadPiece>& pieces, std::size_t n) {
    constexpr std::string_view kBeforeName[] = {"叫", "和", "跟", "给"};
    return n > 0 && std::find(std::begin(kBeforeName), std::end(kBeforeName),
                              text_of(pieces[n - 1])) != std::end(kBeforeName);
  }

  // Where else a name may go: typed alone, before 说, and first or before 的 where the model has
  // not seen the word it sounds like before what follows (流畅的, 沉静下来).
  bool is_name_place(const std::vector<ReadPiece>& pieces, std::size_t n,
                     const SpanEntry& laid) const {
    if (n + 1 == pieces.size()) {
      return n == 0;
    }
    const ReadPiece& next = pieces[n + 1];
    if (next.path->gap) {
      return false;
    }
    if (text_of(next) == "说") {
      return true;
    }
    if (n != 0 && text_of(next) != "的") {
      return false;
    }
    const SpanEntry* after = entry_of(next);
    return !after || !knows(*after) ||
           transition(lm_word(laid), *after) - alone(*after) < kPairSeenFloor;
  }

  // What the piece is, as its span offered it (or as it was put in).
  const SpanEntry* entry_of(const ReadPiece& piece) const {
    return piece.led ? piece.led : laid_entry(lattice_, piece.from, piece.to, piece.path->text);
  }

  // The model's word before piece n, the word put in its place included; what the lattice
  // started from before the first. None after a gap.
  std::optional<LmWord> previous_word(const std::vector<ReadPiece>& pieces, std::size_t n) const {
    if (n == 0) {
      return lattice_.columns[0].empty() ? kSentenceStartLmWord
                                         : lattice_.columns[0].front().lm_word;
    }
    const ReadPiece& before = pieces[n - 1];
    if (before.path->gap) {
      return std::nullopt;
    }
    return before.led ? lm_word(*before.led) : before.path->lm_word;
  }

  LmWord lm_word(const SpanEntry& e) const {
    return e.lm_word ? *e.lm_word : sources_.ngram_model.word_id(e.text);
  }

  bool knows(const SpanEntry& e) const { return lm_word(e) != kUnknownLmWord; }

  // The transition as the lattice lays it, before the personal table.
  double transition(LmWord previous, const SpanEntry& e) const {
    const std::optional<double> modelled =
        sources_.ngram_model.transition_score_id(previous, lm_word(e));
    return modelled && !std::isnan(*modelled) ? *modelled + e.reading_share
                                              : unmodelled_score(e.freq, ln_total_);
  }

  double alone(const SpanEntry& e) const { return transition(kUnknownLmWord, e); }

  const SentenceSources& sources_;
  const KeptLattice& lattice_;
  const double ln_total_;
};

// The best sentences ending at node `end` of a lattice built up to `end` or further. The
// column is read with the pieces that end the input at no reading cost: an unfinished end is
// what the user is typing, not an abbreviation. It stays unpruned in the lattice, as the next
// key may go on from it.
std::vector<Sentence> read_sentences(const SentenceSources& sources, KeptLattice& lattice,
                                     std::uint32_t end, std::uint64_t max_sentences) {
  std::vector<LatticeColumn>& columns = lattice.columns;
  LatticeColumn last = columns[end];
  for (SentencePath& path : last) {
    if (path.unfinished) {
      path.score += kInnerInitialCost;
      path.reading -= kInnerInitialCost;
    }
  }
  // A phrase typed whole that is all the input weighs what its dictionary count gives it.
  for (SentencePath& path : last) {
    if (path.gap || path.start != 0 || path.unfinished || path.cost != 0.0) {
      continue;
    }
    if (const SpanEntry* e = laid_entry(lattice, 0, end, path.text)) {
      path.score += e->whole_weight;
    }
  }
  internal::prune_lattice_column(last);
  std::swap(columns[end], last);
  const LeadReader leads(sources, lattice);
  std::vector<ReadPiece> pieces;
  std::vector<Sentence> sentences;
  for (std::size_t k = 0; k < columns[end].size() && sentences.size() < max_sentences; ++k) {
    Sentence sentence = internal::backtrack_sentence(columns, end, k);
    if (sources.leads) {
      pieces.clear();
      std::size_t index = k;
      for (std::uint32_t column = end; column != 0;) {
        const SentencePath& path = columns[column][index];
        pieces.push_back(
            ReadPiece{.path = &path, .from = static_cast<std::uint32_t>(path.start), .to = column});
        index = path.back;
        column = static_cast<std::uint32_t>(path.start);
      }
      std::reverse(pieces.begin(), pieces.end());
      leads.lead(pieces, sentence);
    }
    const bool seen = std::any_of(sentences.begin(), sentences.end(),
                                  [&](const Sentence& s) { return s.text == sentence.text; });
    if (!seen) {
      sentences.push_back(std::move(sentence));
    }
  }
  std::swap(columns[end], last);
  return sentences;
}

bool lacks_variants(std::span<const LatticeEdge> edges) {
  return edges.empty() || std::any_of(edges.begin(), edges.end(), [](const LatticeEdge& e) {
           return e.variants.variants.empty();
         });
}

// Whether `lattice`, built to `end` over edges whose only piece into `end` is a lone letter,
// holds up to node end - 1 the very lattice that the edges without the letter would build, so
// that the sentences leaving the letter out can be read from it. That holds where only the
// letter was left out (every piece before it leads on to it: the caller checks), no span from an
// earlier node had entries only through the letter (without it that node would lay gaps), and no
// piece ending before the letter is unfinished (its paths would be read at another score than the
// one they were pruned by).
bool holds_letter_free_lattice(const KeptLattice& lattice, std::uint32_t end) {
  const std::uint32_t before = end - 1;
  for (const LatticeEdge& edge : lattice.nodes[before].incoming) {
    if (!edge.variants.complete) {
      return false;
    }
  }
  for (std::uint32_t i = 0; i < before; ++i) {
    if (!lattice.columns[i].empty() && lattice.nodes[i].first_entries == end) {
      return false;
    }
  }
  return true;
}

} // namespace

std::vector<Sentence> build_sentences(const SentenceSources& sources,
                                      std::span<const LatticeEdge> input, std::uint32_t end,
                                      bool keep_trailing, std::uint64_t max_sentences,
                                      SpanCache& span_cache, SentenceLatticeCache* lattices) {
  if (lacks_variants(input)) {
    return {};
  }
  std::vector<LatticeEdge> edges(input.begin(), input.end());
  if (!keep_trailing) {
    end = leave_out_trailing_letter(edges, end);
  }
  if (max_sentences == 0 || end == 0 || edges.empty()) {
    return {};
  }
  KeptLattice single;
  KeptLattice& lattice = built_lattice(sources, edges, end, span_cache,
                                       lattices ? lattices->state_.get() : nullptr, single);
  return read_sentences(sources, lattice, end, max_sentences);
}

TrailingSentences build_sentences_with_trailing(const SentenceSources& sources,
                                                std::span<const LatticeEdge> input,
                                                std::uint32_t end, std::uint64_t max_sentences,
                                                SpanCache& span_cache,
                                                SentenceLatticeCache* lattices) {
  TrailingSentences built;
  if (lacks_variants(input) || max_sentences == 0 || end == 0) {
    built.left_out.emplace();
    return built;
  }
  std::vector<LatticeEdge> left(input.begin(), input.end());
  const std::uint32_t left_end = leave_out_trailing_letter(left, end);
  KeptLattice single;
  KeptLattice& lattice = built_lattice(sources, input, end, span_cache,
                                       lattices ? lattices->state_.get() : nullptr, single);
  built.kept = read_sentences(sources, lattice, end, max_sentences);
  if (left_end == end && left.size() == input.size()) {
    built.left_out = built.kept; // nothing was left out
  } else if (left_end == 0 || left.empty()) {
    built.left_out.emplace();
  } else if (left_end + 1 == end && left.size() + 1 == input.size() &&
             holds_letter_free_lattice(lattice, end)) {
    built.left_out = read_sentences(sources, lattice, left_end, max_sentences);
  }
  return built;
}

std::vector<Sentence> build_sentences(const SentenceSources& sources,
                                      std::span<const SyllableVariants> positions,
                                      bool keep_trailing, std::uint64_t max_sentences,
                                      SpanCache& span_cache, SentenceLatticeCache* lattices) {
  if (positions.empty()) {
    return {};
  }
  const std::vector<LatticeEdge> edges = chain_edges(positions);
  return build_sentences(sources, edges, static_cast<std::uint32_t>(positions.size()),
                         keep_trailing, max_sentences, span_cache, lattices);
}

} // namespace kestrune::core
