#include "kestrune/core/parser/pinyin_parser.h"

#include <algorithm>
#include <array>
#include <compare>
#include <numeric>
#include <optional>
#include <span>

#include "kestrune/base/text.h"
#include "kestrune/core/parser/initial.h"
#include "kestrune/core/parser/internal/pinyin_parser_internal.h"
#include "kestrune/core/parser/syllable_trie.h"

namespace kestrune::core {

namespace internal {

std::vector<std::string_view> apostrophe_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\'', start), text.size());
    if (end > start) {
      parts.push_back(text.substr(start, end - start));
    }
    start = end + 1;
  }
  return parts;
}

Edges edges_from(std::string_view rest, bool last_part) {
  Edges edges;
  const PrefixMatch match = syllable_trie().match_prefixes(rest);
  for (const std::uint8_t length : match.found()) {
    edges.push({length, true});
  }
  for (const Initial initial : kInitials) {
    const std::string_view text = initial_text(initial);
    const auto length = static_cast<std::uint8_t>(text.size());
    // Initials are one or two letters; comparing by hand keeps this loop cheap.
    const bool starts = rest.size() >= text.size() && rest[0] == text[0] &&
                        (text.size() == 1 || rest[1] == text[1]);
    if (starts && !edges.has(length, true)) {
      edges.push({length, false});
    }
  }
  // `continues` means the rest is a proper prefix of some syllable, so it is at most 5 letters.
  if (last_part && match.continues && rest.size() != match.longest()) {
    const auto length = static_cast<std::uint8_t>(rest.size());
    if (!edges.has(length, false)) {
      edges.push({length, false});
    }
  }
  return edges;
}

namespace {

constexpr std::size_t kMaxReadings = 8;

// The ranking of readings of the same letters, on any view with size(), incomplete(),
// length(i) and complete(i). The order is compatible with concatenation: a better reading of
// a prefix stays better whatever follows, which is what lets every position and every part keep
// only its best eight.
template <class A, class B> std::strong_ordering compare_readings(const A& a, const B& b) {
  if (const auto c = a.size() <=> b.size(); c != 0) {
    return c;
  }
  if (const auto c = a.incomplete() <=> b.incomplete(); c != 0) {
    return c;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The longer piece comes first.
    if (const auto c = b.length(i) <=> a.length(i); c != 0) {
      return c;
    }
  }
  return std::strong_ordering::equal;
}

template <class A, class B> bool same_reading(const A& a, const B& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a.length(i) != b.length(i) || a.complete(i) != b.complete(i)) {
      return false;
    }
  }
  return true;
}

// A reading's pieces, for comparing.
struct PiecesView {
  std::span<const Piece> pieces;

  std::size_t size() const { return pieces.size(); }
  std::uint8_t length(std::size_t i) const { return pieces[i].length; }
  bool complete(std::size_t i) const { return pieces[i].complete; }
};

// The ranked readings that reach one position of a part, their pieces stored back to back.
struct PositionReadings {
  struct Slice {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t incomplete = 0;
  };
  std::vector<Piece> pieces;
  std::vector<Slice> readings;

  std::size_t count() const { return readings.size(); }
  std::span<const Piece> pieces_of(std::size_t k) const {
    return {pieces.data() + readings[k].offset, readings[k].size};
  }
};

// A reading of some position extended by one more piece, compared before it is copied.
struct ExtendedReading {
  std::span<const Piece> base;
  std::uint32_t base_incomplete = 0;
  Piece edge;

  std::size_t size() const { return base.size() + 1; }
  std::uint32_t incomplete() const { return base_incomplete + (edge.complete ? 0 : 1); }
  std::uint8_t length(std::size_t i) const {
    return i < base.size() ? base[i].length : edge.length;
  }
  bool complete(std::size_t i) const { return i < base.size() ? base[i].complete : edge.complete; }
};

struct SegmentationView {
  const Segmentation& pieces;
  std::uint32_t incomplete_count;

  std::size_t size() const { return pieces.size(); }
  std::uint32_t incomplete() const { return incomplete_count; }
  std::size_t length(std::size_t i) const { return pieces[i].text.size(); }
  bool complete(std::size_t i) const { return pieces[i].complete; }
  const std::string& text(std::size_t i) const { return pieces[i].text; }
};

// The readings arriving at a position from one earlier position: all of that position's
// ranked readings, each extended by the same piece. At most one piece joins two positions, so
// at most six arrivals (one per piece length) reach a position.
struct Arrival {
  std::uint32_t from = 0;
  Piece edge;
};

struct Arrivals {
  std::array<Arrival, 6> items{};
  std::size_t count = 0;

  void push(Arrival arrival) { items[count++] = arrival; }
};

// Ranks the readings arriving at a position and keeps the best eight. Extending a ranked list
// by one piece keeps it ranked, so the arrivals are sorted runs: merging their heads finds the
// best eight without sorting everything that arrived. On equal readings the earlier arrival wins.
PositionReadings merge_arrivals(const Arrivals& arrivals,
                                const std::vector<PositionReadings>& lists) {
  std::array<std::size_t, 6> next{};
  const auto head = [&](std::size_t run) {
    const PositionReadings& from = lists[arrivals.items[run].from];
    const std::size_t k = next[run];
    return ExtendedReading{from.pieces_of(k), from.readings[k].incomplete,
                           arrivals.items[run].edge};
  };
  const auto exhausted = [&](std::size_t run) {
    return next[run] == lists[arrivals.items[run].from].count();
  };
  PositionReadings ranked;
  ranked.readings.reserve(kMaxReadings);
  while (ranked.count() < kMaxReadings) {
    std::size_t best = arrivals.count;
    std::optional<ExtendedReading> best_head;
    for (std::size_t run = 0; run < arrivals.count; ++run) {
      if (exhausted(run)) {
        continue;
      }
      const ExtendedReading candidate = head(run);
      if (!best_head || compare_readings(candidate, *best_head) < 0) {
        best = run;
        best_head = candidate;
      }
    }
    if (!best_head) {
      break;
    }
    const ExtendedReading extended = *best_head;
    ++next[best];
    const bool repeat = ranked.count() > 0 &&
                        same_reading(extended, PiecesView{ranked.pieces_of(ranked.count() - 1)});
    if (repeat) {
      continue;
    }
    ranked.readings.push_back({static_cast<std::uint32_t>(ranked.pieces.size()),
                               static_cast<std::uint32_t>(extended.size()), extended.incomplete()});
    ranked.pieces.insert(ranked.pieces.end(), extended.base.begin(), extended.base.end());
    ranked.pieces.push_back(extended.edge);
  }
  return ranked;
}

} // namespace

std::vector<Reading> parse_part(std::string_view part, bool last_part,
                                std::uint64_t& readings_formed) {
  const std::size_t n = part.size();
  // A piece is at most six letters long, so a position's readings are needed only until the
  // position six further on has been ranked.
  constexpr std::size_t kLongestPiece = 6;
  std::vector<PositionReadings> lists(n + 1);
  std::vector<Arrivals> arrivals(n + 1);
  lists[0].readings.push_back({});
  for (std::size_t j = 0; j < n; ++j) {
    if (j > 0) {
      lists[j] = merge_arrivals(arrivals[j], lists);
      if (j >= kLongestPiece) {
        lists[j - kLongestPiece] = {};
      }
    }
    if (lists[j].count() == 0) {
      continue;
    }
    const Edges edges = edges_from(part.substr(j), last_part);
    for (std::size_t e = 0; e < edges.count; ++e) {
      arrivals[j + edges.items[e].length].push({static_cast<std::uint32_t>(j), edges.items[e]});
      readings_formed += lists[j].count();
    }
  }
  const PositionReadings last = n == 0 ? std::move(lists[0]) : merge_arrivals(arrivals[n], lists);
  std::vector<Reading> readings(last.count());
  for (std::size_t k = 0; k < last.count(); ++k) {
    const std::span<const Piece> pieces = last.pieces_of(k);
    readings[k].pieces.assign(pieces.begin(), pieces.end());
    readings[k].incomplete = last.readings[k].incomplete;
  }
  return readings;
}

namespace {

// The readings of the parts so far, as links into the levels before: entry `parent` of the
// previous level extended by reading `choice` of this part. Each level holds at most eight.
struct ProductEntry {
  std::uint32_t count = 0;
  std::uint32_t incomplete = 0;
  // Place in the order of piece lengths alone among the entries of its level.
  std::uint32_t lex_rank = 0;
  std::uint32_t parent = 0;
  std::uint32_t choice = 0;
};

// The place of each reading in the order of piece lengths alone. Readings of the same letters
// always differ in some length before either ends (their lengths add up to the same total).
std::vector<std::uint32_t> lex_ranks(const std::vector<Reading>& readings) {
  std::vector<std::uint32_t> order(readings.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const PiecesView x{readings[a].pieces};
    const PiecesView y{readings[b].pieces};
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
      if (x.length(i) != y.length(i)) {
        return x.length(i) > y.length(i);
      }
    }
    return x.size() < y.size();
  });
  std::vector<std::uint32_t> ranks(readings.size());
  for (std::uint32_t place = 0; place < order.size(); ++place) {
    ranks[order[place]] = place;
  }
  return ranks;
}

// Ranks the concatenations of the previous level's entries with this part's readings and keeps
// the best eight. The concatenation of two ranked lists compares by the totals of pieces and
// incomplete pieces, then by the earlier part's length order, then by this part's: no reading
// needs to be copied to be compared, so many parts cost no more than one each.
std::vector<ProductEntry> extend_product(const std::vector<ProductEntry>& previous,
                                         const std::vector<Reading>& part_readings,
                                         std::uint64_t& readings_formed) {
  const std::vector<std::uint32_t> part_ranks = lex_ranks(part_readings);
  std::vector<ProductEntry> candidates;
  candidates.reserve(previous.size() * part_readings.size());
  for (std::uint32_t parent = 0; parent < previous.size(); ++parent) {
    for (std::uint32_t choice = 0; choice < part_readings.size(); ++choice) {
      const Reading& reading = part_readings[choice];
      candidates.push_back(
          {previous[parent].count + static_cast<std::uint32_t>(reading.pieces.size()),
           previous[parent].incomplete + reading.incomplete, 0, parent, choice});
    }
  }
  readings_formed += candidates.size();
  const auto lex_less = [&](const ProductEntry& a, const ProductEntry& b) {
    const std::uint32_t pa = previous[a.parent].lex_rank;
    const std::uint32_t pb = previous[b.parent].lex_rank;
    if (pa != pb) {
      return pa < pb;
    }
    return part_ranks[a.choice] < part_ranks[b.choice];
  };
  // Distinct (parent, choice) pairs are distinct readings, so nothing needs dropping as equal.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const ProductEntry& a, const ProductEntry& b) {
                     if (a.count != b.count) {
                       return a.count < b.count;
                     }
                     if (a.incomplete != b.incomplete) {
                       return a.incomplete < b.incomplete;
                     }
                     return lex_less(a, b);
                   });
  if (candidates.size() > kMaxReadings) {
    candidates.resize(kMaxReadings);
  }
  std::vector<std::uint32_t> order(candidates.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return lex_less(candidates[a], candidates[b]);
  });
  for (std::uint32_t place = 0; place < order.size(); ++place) {
    candidates[order[place]].lex_rank = place;
  }
  return candidates;
}

char32_t character_at(std::string_view text, std::size_t pos) {
  // Everything before `pos` is ASCII, so `pos` starts a character; four bytes hold any one.
  const std::string decoded = base::decode_utf8_lossy(text.substr(pos, 4));
  std::size_t at = 0;
  return base::next_code_point(decoded, at);
}

} // namespace

std::expected<std::vector<Segmentation>, PinyinError>
parse_pinyin_counted(std::string_view text, std::uint64_t& readings_formed) {
  const std::string_view trimmed = base::trim_white_space(text);
  if (trimmed.empty()) {
    return std::unexpected(PinyinError{PinyinErrorKind::Empty});
  }
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    if (!(c >= 'a' && c <= 'z') && c != '\'') {
      return std::unexpected(
          PinyinError{PinyinErrorKind::BadChar, character_at(trimmed, i), i + 1});
    }
  }

  const std::vector<std::string_view> parts = apostrophe_parts(trimmed);
  if (parts.empty()) {
    return std::unexpected(PinyinError{PinyinErrorKind::NoSegmentation});
  }

  std::vector<std::vector<Reading>> part_readings;
  part_readings.reserve(parts.size());
  std::vector<std::vector<ProductEntry>> levels;
  levels.reserve(parts.size() + 1);
  levels.push_back({ProductEntry{}});
  for (std::size_t k = 0; k < parts.size(); ++k) {
    part_readings.push_back(parse_part(parts[k], k + 1 == parts.size(), readings_formed));
    if (part_readings.back().empty()) {
      return std::unexpected(PinyinError{PinyinErrorKind::NoSegmentation});
    }
    levels.push_back(extend_product(levels.back(), part_readings.back(), readings_formed));
  }

  std::vector<Segmentation> result;
  std::vector<std::uint32_t> choices(parts.size());
  for (std::uint32_t entry = 0; entry < levels.back().size(); ++entry) {
    std::uint32_t at = entry;
    for (std::size_t k = parts.size(); k > 0; --k) {
      choices[k - 1] = levels[k][at].choice;
      at = levels[k][at].parent;
    }
    Segmentation segmentation;
    segmentation.reserve(levels.back()[entry].count);
    for (std::size_t k = 0; k < parts.size(); ++k) {
      std::size_t offset = 0;
      for (const Piece piece : part_readings[k][choices[k]].pieces) {
        segmentation.push_back(
            {std::string(parts[k].substr(offset, piece.length)), piece.complete});
        offset += piece.length;
      }
    }
    result.push_back(std::move(segmentation));
  }
  return result;
}

} // namespace internal

std::string to_string(const PinyinError& error) {
  switch (error.kind) {
  case PinyinErrorKind::Empty:
    return "no pinyin letters";
  case PinyinErrorKind::BadChar:
    return "character " + std::to_string(error.position) + " is not a pinyin letter";
  case PinyinErrorKind::NoSegmentation:
    return "the letters do not divide into pinyin syllables";
  }
  return "unknown pinyin error";
}

std::expected<std::vector<Segmentation>, PinyinError> parse_pinyin(std::string_view text) {
  std::uint64_t readings_formed = 0;
  return internal::parse_pinyin_counted(text, readings_formed);
}

void rank_segmentations(std::vector<Segmentation>& segmentations) {
  std::vector<internal::SegmentationView> views;
  views.reserve(segmentations.size());
  for (const Segmentation& segmentation : segmentations) {
    const auto incomplete = std::count_if(segmentation.begin(), segmentation.end(),
                                          [](const PinyinSyllable& s) { return !s.complete; });
    views.push_back({segmentation, static_cast<std::uint32_t>(incomplete)});
  }
  std::vector<std::size_t> order(segmentations.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return internal::compare_readings(views[a], views[b]) < 0;
  });
  const auto same_texts = [&](std::size_t a, std::size_t b) {
    if (!internal::same_reading(views[a], views[b])) {
      return false;
    }
    for (std::size_t i = 0; i < views[a].size(); ++i) {
      if (views[a].text(i) != views[b].text(i)) {
        return false;
      }
    }
    return true;
  };
  std::vector<std::size_t> kept;
  for (std::size_t place = 0; place < order.size(); ++place) {
    if (place > 0 && same_texts(order[place], order[place - 1])) {
      continue;
    }
    if (kept.size() == internal::kMaxReadings) {
      break;
    }
    kept.push_back(order[place]);
  }
  std::vector<Segmentation> ranked;
  ranked.reserve(kept.size());
  for (const std::size_t index : kept) {
    ranked.push_back(std::move(segmentations[index]));
  }
  segmentations = std::move(ranked);
}

bool splits_into_syllables(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  const SyllableTrie& trie = syllable_trie();
  std::vector<bool> reachable(text.size() + 1, false);
  reachable[0] = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!reachable[i]) {
      continue;
    }
    const PrefixMatch match = trie.match_prefixes(text.substr(i));
    for (const std::uint8_t length : match.found()) {
      reachable[i + length] = true;
    }
  }
  return reachable[text.size()];
}

} // namespace kestrune::core
