#include "kestrune/core/sentence/sentence_builder.h"

#include <algorithm>
#include <array>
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
  std::size_t source = 0; // the dictionary's place in the list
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
  for (std::size_t source = 0; source < matches.size(); ++source) {
    for (const dictionary::DictionaryMatch& match : matches[source]) {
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
      candidates.push_back({match, cost, rank, candidates.size(), source});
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
    const std::size_t source = candidates[i].source;
    entry.lm_word = sources.lm_words && source < sources.cached_sources
                        ? sources.lm_words->resolve(sources.ngram_model, source, match.slot,
                                                    match.text)
                        : sources.ngram_model.word_id(entry.text);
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

namespace {

// The entries that span [i, j) offers, as the lattice holds them.
using SpanEntries = std::shared_ptr<const std::vector<SpanEntry>>;

// One lattice, kept so that the next call can start where its positions first differ.
struct KeptLattice {
  // The positions the lattice was built over. Gap paths view the text of a position's first
  // variant, which stays in place while later positions are replaced (the variants live in
  // each position's own buffer, which moving the position does not move).
  std::vector<SyllableVariants> positions;
  // Columns 0 to n, each as it was when pruned.
  std::vector<LatticeColumn> columns;
  // Per start position, the entry lists of its spans by length - 1 (the paths point into them).
  std::vector<std::array<SpanEntries, kMaxWordSyllables>> spans;
  // Per start position: the length of its shortest span with entries, kNoEntries when none
  // had any (a gap was made), kNotReached when its column was empty.
  std::vector<std::uint8_t> first_entries;
  std::uint64_t last_use = 0;
};

constexpr std::uint8_t kNoEntries = 0;
constexpr std::uint8_t kNotReached = 0xFF;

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

// Builds the lattice columns from position `from` on: the columns up to `from` are complete
// (every span ending there has been laid), the others empty.
class LatticeBuilder {
public:
  LatticeBuilder(const SentenceSources& sources, SpanCache& span_cache, KeptLattice& lattice)
      : sources_(sources), span_cache_(span_cache), lattice_(lattice),
        n_(lattice.positions.size()) {
    double frequency_total = 0.0;
    for (const dictionary::Dictionary* dictionary : sources.dictionaries) {
      frequency_total += static_cast<double>(dictionary->frequency_total());
    }
    ln_total_ = std::log(std::max(frequency_total, 1.0));
  }

  void build_from(std::size_t from) {
    // Spans that start before `from` and end after it: their entries were never laid (or
    // were laid over positions since replaced).
    for (std::size_t i = from > kMaxWordSyllables ? from - kMaxWordSyllables : 0; i < from; ++i) {
      if (lattice_.columns[i].empty() || i + kMaxWordSyllables <= from) {
        continue;
      }
      prepare_contexts(i);
      for (std::size_t j = from + 1; j <= std::min(i + kMaxWordSyllables, n_); ++j) {
        lay_span(i, j);
      }
    }
    for (std::size_t i = from; i < n_; ++i) {
      LatticeColumn& column = lattice_.columns[i];
      internal::prune_lattice_column(column);
      if (column.empty()) {
        lattice_.first_entries[i] = kNotReached;
        continue;
      }
      prepare_contexts(i);
      std::uint8_t first = kNoEntries;
      for (std::size_t j = i + 1; j <= std::min(i + kMaxWordSyllables, n_); ++j) {
        if (lay_span(i, j) && first == kNoEntries) {
          first = static_cast<std::uint8_t>(j - i);
        }
      }
      lattice_.first_entries[i] = first;
      if (first == kNoEntries) {
        lay_gap(i);
      }
    }
    internal::prune_lattice_column(lattice_.columns[n_]);
  }

private:
  // Per predecessor of column i, for the personal table: its word as the previous one and the
  // earlier one, and whether the table knows that context at all.
  void prepare_contexts(std::size_t i) {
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

  // Extends every path of column i by each entry of span [i, j) into column j; false when the
  // span offers no entry.
  bool lay_span(std::size_t i, std::size_t j) {
    const std::span<const SyllableVariants> span =
        std::span<const SyllableVariants>(lattice_.positions).subspan(i, j - i);
    SpanEntries& entries = lattice_.spans[i][j - i - 1];
    entries = lookup_span_cached(span, sources_, span_cache_);
    if (entries->empty()) {
      return false;
    }
    const LatticeColumn& column = lattice_.columns[i];
    LatticeColumn& target = lattice_.columns[j];
    for (const SpanEntry& e : *entries) {
      const double bonus = choice_bonus(sources_.learner.choice_count(e.text));
      const double unigram = std::log(static_cast<double>(e.freq) + 1.0) - ln_total_ - 4.0;
      const LmWord word = e.lm_word ? *e.lm_word : sources_.ngram_model.word_id(e.text);
      std::size_t best = 0;
      double best_value = kNegativeInfinity;
      std::optional<double> best_modelled;
      for (std::size_t k = 0; k < column.size(); ++k) {
        const std::optional<double> modelled =
            sources_.ngram_model.transition_score_id(column[k].lm_word, word);
        double transition = modelled.value_or(unigram);
        if (sources_.personal && personal_context_[k]) {
          transition =
              sources_.personal->adjust_score(contexts_[k], e.text, transition, sources_.weights);
        }
        const double value = column[k].score + transition;
        if (value > best_value) {
          best = k;
          best_value = value;
          best_modelled = modelled;
        }
      }
      if (best_value == kNegativeInfinity) {
        // No value beat negative infinity: the first path stands, with its own transition.
        best_modelled = sources_.ngram_model.transition_score_id(column[0].lm_word, word);
      }
      // The path's score carries the personal adjustment; its language-model part is the
      // model's own transition, which re-ranking trades against the neural score.
      const SentencePath& b = column[best];
      target.push_back(SentencePath{
          .text = e.text,
          .keys = e.keys,
          .start = i,
          .score = best_value + bonus - e.cost,
          .lm = b.lm + best_modelled.value_or(unigram),
          .back = best,
          .cost = b.cost + e.cost,
          .gap = false,
          .lm_word = word,
      });
    }
    return true;
  }

  void lay_gap(std::size_t i) {
    const std::string& syllable = lattice_.positions[i].variants.front().text;
    const auto [best, value] = internal::best_gap_predecessor(lattice_.columns[i]);
    const SentencePath& b = lattice_.columns[i][best];
    lattice_.columns[i + 1].push_back(SentencePath{
        .text = syllable,
        .keys = std::span<const std::string>(&syllable, 1),
        .start = i,
        .score = value,
        .lm = b.lm + kGapTransition,
        .back = best,
        .cost = b.cost,
        .gap = true,
        .lm_word = sources_.ngram_model.word_id(syllable),
    });
  }

  const SentenceSources& sources_;
  SpanCache& span_cache_;
  KeptLattice& lattice_;
  std::size_t n_;
  double ln_total_ = 0.0;
  std::vector<Context> contexts_;
  std::vector<char> personal_context_;
};

// How many leading positions two position lists share.
std::size_t shared_prefix(const std::vector<SyllableVariants>& kept,
                          std::span<const SyllableVariants> positions) {
  std::size_t m = 0;
  while (m < kept.size() && m < positions.size() && kept[m] == positions[m]) {
    ++m;
  }
  return m;
}

// The first column that must be built again when positions from `shared` on changed: a
// column up to `shared` is still right unless a gap decision before it depended on the
// positions that changed (no span ending by `shared` had entries, but a longer one might).
std::size_t first_changed_column(const KeptLattice& lattice, std::size_t shared) {
  std::size_t from = shared;
  for (bool moved = true; moved;) {
    moved = false;
    const std::size_t lowest = from > kMaxWordSyllables ? from - kMaxWordSyllables : 0;
    for (std::size_t i = lowest; i < from; ++i) {
      const std::uint8_t first = lattice.first_entries[i];
      const bool settled = first == kNotReached || (first != kNoEntries && i + first <= from) ||
                           i + kMaxWordSyllables <= from;
      if (!settled) {
        from = i;
        moved = true;
        break;
      }
    }
  }
  return from;
}

// Makes `lattice` the lattice of `positions`, building only what differs from what it held.
void update_lattice(KeptLattice& lattice, std::span<const SyllableVariants> positions,
                    const SentenceSources& sources, SpanCache& span_cache) {
  const std::size_t from =
      lattice.columns.empty()
          ? 0
          : first_changed_column(lattice, shared_prefix(lattice.positions, positions));
  const std::size_t n = positions.size();
  lattice.positions.resize(from);
  for (std::size_t i = from; i < n; ++i) {
    lattice.positions.push_back(positions[i]);
  }
  lattice.columns.resize(from + 1);
  lattice.columns.resize(n + 1);
  if (from == 0) {
    lattice.columns[0].clear();
    lattice.columns[0].push_back(SentencePath{});
  }
  lattice.spans.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t length = 1; length <= kMaxWordSyllables; ++length) {
      if (i + length > from) {
        lattice.spans[i][length - 1].reset();
      }
    }
  }
  lattice.first_entries.resize(n, kNoEntries);
  LatticeBuilder(sources, span_cache, lattice).build_from(from);
}

} // namespace

std::vector<Sentence> build_sentences(const SentenceSources& sources,
                                      std::span<const SyllableVariants> positions,
                                      bool keep_trailing, std::uint64_t max_sentences,
                                      SpanCache& span_cache, SentenceLatticeCache* lattices) {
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
  positions = positions.first(n);

  KeptLattice single;
  KeptLattice* lattice = &single;
  if (lattices) {
    // The kept lattice that shares the most leading positions, else the one used least lately.
    SentenceLatticeCache::State& state = *lattices->state_;
    std::size_t best_shared = 0;
    for (KeptLattice& kept : state.lattices) {
      const std::size_t shared = shared_prefix(kept.positions, positions);
      if (shared > best_shared ||
          (shared == best_shared && shared > 0 && kept.last_use > lattice->last_use)) {
        best_shared = shared;
        lattice = &kept;
      }
    }
    if (best_shared == 0) {
      if (state.lattices.size() < SentenceLatticeCache::kLattices) {
        lattice = &state.lattices.emplace_back();
      } else {
        lattice = &*std::min_element(
            state.lattices.begin(), state.lattices.end(),
            [](const KeptLattice& a, const KeptLattice& b) { return a.last_use < b.last_use; });
        *lattice = KeptLattice{};
      }
    }
    lattice->last_use = ++state.uses;
  }
  update_lattice(*lattice, positions, sources, span_cache);

  const std::vector<LatticeColumn>& columns = lattice->columns;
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
