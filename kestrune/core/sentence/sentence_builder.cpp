#include "kestrune/core/sentence/sentence_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "kestrune/core/sentence/internal/sentence_lattice.h"

namespace kestrune::core {

namespace {

using internal::LatticeColumn;
using internal::SentencePath;

constexpr double kNegativeInfinity = -std::numeric_limits<double>::infinity();

// The word's chosen-count bonus: 0.5 × ln(min(count, 20) + 1).
double choice_bonus(std::uint32_t choices) {
  return 0.5 * std::log(static_cast<double>(std::min<std::uint32_t>(choices, 20)) + 1.0);
}

bool is_unfinished(const SyllableVariants& position) {
  return !position.complete;
}

bool has_alternatives(std::span<const SyllableVariants> span) {
  return std::any_of(span.begin(), span.end(),
                     [](const SyllableVariants& p) { return p.variants.size() > 1; });
}

struct RankedMatch {
  dictionary::DictionaryMatch match;
  double cost = 0.0;
  double rank = 0.0;
  std::size_t order = 0; // place in collection order
};

} // namespace

std::string span_key(std::span<const SyllableVariants> span) {
  std::string key;
  for (std::size_t p = 0; p < span.size(); ++p) {
    if (p > 0) {
      key.push_back(' ');
    }
    const SyllableVariants& position = span[p];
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

double span_match_cost(std::span<const SyllableVariants> span, std::string_view key) {
  if (!has_alternatives(span)) {
    return 0.0;
  }
  double cost = 0.0;
  std::size_t position = 0;
  for (std::size_t start = 0; start <= key.size(); ++position) {
    const std::size_t space = key.find(' ', start);
    const std::string_view syllable =
        key.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
    if (position >= span.size()) {
      break;
    }
    const SyllableVariants& alternatives = span[position];
    for (const SyllableVariant& variant : alternatives.variants) {
      const bool matches =
          alternatives.complete ? syllable == variant.text : syllable.starts_with(variant.text);
      if (matches) {
        cost += variant.cost;
        break;
      }
    }
    if (space == std::string_view::npos) {
      break;
    }
    start = space + 1;
  }
  return cost;
}

std::vector<SpanEntry> lookup_span(std::span<const SyllableVariants> span,
                                   const SentenceSources& sources) {
  std::vector<std::vector<dictionary::SyllableAlternative>> views;
  views.reserve(span.size());
  for (const SyllableVariants& position : span) {
    std::vector<dictionary::SyllableAlternative>& alternatives = views.emplace_back();
    alternatives.reserve(position.variants.size());
    for (const SyllableVariant& variant : position.variants) {
      alternatives.push_back({variant.text, position.complete});
    }
  }

  std::vector<std::vector<dictionary::DictionaryMatch>> matches;
  std::size_t total = 0;
  for (const dictionary::Dictionary* dictionary : sources.dictionaries) {
    total +=
        matches.emplace_back(dictionary->lookup_alternatives(views, /*exact_only=*/true)).size();
  }
  std::vector<RankedMatch> candidates;
  candidates.reserve(total);
  for (const std::vector<dictionary::DictionaryMatch>& found : matches) {
    for (const dictionary::DictionaryMatch& match : found) {
      const double cost = span_match_cost(span, match.key);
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
      candidates.push_back({match, cost, rank, candidates.size()});
    }
  }

  const std::size_t keep = std::any_of(span.begin(), span.end(), is_unfinished)
                               ? kSpanEntriesIncomplete
                               : kSpanEntriesComplete;
  // Rank, then collection order: the order a stable sort by rank gives. An unfinished
  // position can match thousands of words, of which only the best few are kept, so only a
  // leading part is sorted, unless merging neighbours uses it all up.
  const auto before = [](const RankedMatch& a, const RankedMatch& b) {
    return a.rank != b.rank ? a.rank > b.rank : a.order < b.order;
  };
  std::size_t sorted = std::min(candidates.size(), 4 * keep);
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(sorted),
                    candidates.end(), before);
  std::vector<SpanEntry> entries;
  for (std::size_t i = 0; i < candidates.size() && entries.size() < keep; ++i) {
    if (i == sorted) {
      std::sort(candidates.begin() + static_cast<std::ptrdiff_t>(sorted), candidates.end(), before);
      sorted = candidates.size();
    }
    const dictionary::DictionaryMatch& match = candidates[i].match;
    // Only neighbours are merged: the same word under two keys ranked apart stays twice.
    if (i > 0 && match.text == candidates[i - 1].match.text) {
      continue;
    }
    SpanEntry& entry = entries.emplace_back();
    entry.text = std::string(match.text);
    for (std::string_view syllable : dictionary::split_key_syllables(match.key)) {
      entry.keys.emplace_back(syllable);
    }
    entry.cost = candidates[i].cost;
    entry.freq = match.frequency;
    entry.lm_word = sources.ngram_model.word_id(entry.text);
  }
  return entries;
}

std::shared_ptr<const std::vector<SpanEntry>>
lookup_span_cached(std::span<const SyllableVariants> span, const SentenceSources& sources,
                   SpanCache& span_cache) {
  std::string key = span_key(span);
  if (const auto it = span_cache.find(key); it != span_cache.end()) {
    return it->second;
  }
  if (span_cache.size() >= kSpanCacheLimit) {
    // Emptied whole rather than evicted key by key: a composition's spans are few, and a
    // full cache means the user has moved on.
    span_cache.clear();
  }
  auto entries = std::make_shared<const std::vector<SpanEntry>>(lookup_span(span, sources));
  span_cache.emplace(std::move(key), entries);
  return entries;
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
  sentence.score = last.score;
  sentence.lm = last.lm;
  sentence.cost = last.cost;
  for (std::size_t column = end; column != 0;) {
    const SentencePath& path = columns[column][index];
    sentence.pieces.push_back(
        SentencePiece{std::string(path.text), {path.keys.begin(), path.keys.end()}, path.gap});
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

std::vector<Sentence> build_sentences(const SentenceSources& sources,
                                      std::span<const SyllableVariants> positions,
                                      bool keep_trailing, std::uint64_t max_sentences,
                                      SpanCache& span_cache) {
  if (positions.empty() ||
      std::any_of(positions.begin(), positions.end(),
                  [](const SyllableVariants& p) { return p.variants.empty(); })) {
    return {};
  }
  std::size_t n = positions.size();
  const SyllableVariants& last = positions.back();
  if (!keep_trailing && !last.complete && last.variants.front().text.size() < 2 &&
      std::none_of(positions.begin(), positions.end() - 1, is_unfinished)) {
    --n;
  }
  if (max_sentences == 0 || n == 0) {
    return {};
  }

  double frequency_total = 0.0;
  for (const dictionary::Dictionary* dictionary : sources.dictionaries) {
    frequency_total += static_cast<double>(dictionary->frequency_total());
  }
  const double ln_total = std::log(std::max(frequency_total, 1.0));

  // The entry lists the paths point into, held for the whole call: the cache may be emptied
  // while the lattice is built.
  std::vector<std::shared_ptr<const std::vector<SpanEntry>>> held;
  held.reserve(n * kMaxWordSyllables);
  std::vector<LatticeColumn> columns(n + 1);
  columns[0].push_back(SentencePath{});

  // Per predecessor of the current column, for the personal table: its word as the previous
  // one and the earlier one, and whether the table knows that context at all.
  std::vector<Context> contexts;
  std::vector<char> personal_context;
  std::vector<std::optional<double>> transitions;

  for (std::size_t i = 0; i < n; ++i) {
    LatticeColumn& column = columns[i];
    internal::prune_lattice_column(column);
    if (column.empty()) {
      continue;
    }
    contexts.clear();
    personal_context.clear();
    if (sources.personal) {
      for (const SentencePath& p : column) {
        Context context;
        if (i > 0) {
          context.previous = p.text;
          if (p.start > 0) {
            context.earlier = columns[p.start][p.back].text;
          }
        }
        personal_context.push_back(sources.personal->adjusts_after(context) ? 1 : 0);
        contexts.push_back(std::move(context));
      }
    }

    bool any_entry = false;
    for (std::size_t j = i + 1; j <= std::min(i + kMaxWordSyllables, n); ++j) {
      const auto& entries =
          held.emplace_back(lookup_span_cached(positions.subspan(i, j - i), sources, span_cache));
      if (entries->empty()) {
        continue;
      }
      any_entry = true;
      for (const SpanEntry& e : *entries) {
        const double bonus = choice_bonus(sources.learner.choice_count(e.text));
        const double unigram = std::log(static_cast<double>(e.freq) + 1.0) - ln_total - 4.0;
        const LmWord word = e.lm_word ? *e.lm_word : sources.ngram_model.word_id(e.text);
        std::size_t best = 0;
        double best_value = kNegativeInfinity;
        transitions.clear();
        for (std::size_t k = 0; k < column.size(); ++k) {
          const std::optional<double> modelled =
              sources.ngram_model.transition_score_id(column[k].lm_word, word);
          transitions.push_back(modelled);
          double transition = modelled.value_or(unigram);
          if (sources.personal && personal_context[k]) {
            transition =
                sources.personal->adjust_score(contexts[k], e.text, transition, sources.weights);
          }
          const double value = column[k].score + transition;
          if (value > best_value) {
            best = k;
            best_value = value;
          }
        }
        // The path's score carries the personal adjustment; its language-model part is the
        // model's own transition, which re-ranking trades against the neural score.
        const SentencePath& b = column[best];
        columns[j].push_back(SentencePath{
            .text = e.text,
            .keys = e.keys,
            .start = i,
            .score = best_value + bonus - e.cost,
            .lm = b.lm + transitions[best].value_or(unigram),
            .back = best,
            .cost = b.cost + e.cost,
            .gap = false,
            .lm_word = word,
        });
      }
    }
    if (!any_entry) {
      const std::string& syllable = positions[i].variants.front().text;
      const auto [best, value] = internal::best_gap_predecessor(column);
      const SentencePath& b = column[best];
      columns[i + 1].push_back(SentencePath{
          .text = syllable,
          .keys = std::span<const std::string>(&syllable, 1),
          .start = i,
          .score = value,
          .lm = b.lm + kGapTransition,
          .back = best,
          .cost = b.cost,
          .gap = true,
          .lm_word = sources.ngram_model.word_id(syllable),
      });
    }
  }
  internal::prune_lattice_column(columns[n]);

  std::vector<Sentence> sentences;
  for (std::size_t k = 0; k < columns[n].size() && sentences.size() < max_sentences; ++k) {
    Sentence sentence = internal::backtrack_sentence(columns, n, k);
    const bool seen = std::any_of(sentences.begin(), sentences.end(),
                                  [&](const Sentence& s) { return s.text == sentence.text; });
    if (!seen) {
      sentences.push_back(std::move(sentence));
    }
  }
  return sentences;
}

} // namespace kestrune::core
