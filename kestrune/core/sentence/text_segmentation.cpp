#include "kestrune/core/sentence/text_segmentation.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "kestrune/base/text.h"

namespace kestrune::core {

namespace {

// The total order of doubles (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN) as integers, so
// that no comparison is left undecided.
std::int64_t total_order_key(double value) {
  auto bits = std::bit_cast<std::int64_t>(value);
  bits ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  return bits;
}

struct Node {
  std::optional<std::size_t> prev; // none: the first word of the run
  std::string_view word;
  double score = 0.0;
  bool scored = false; // the model gave the transition that made this node
};

// Divides one run of Han characters (`starts` holds the byte offset of every character and the
// run's end) into words; returns whether any word of the chosen path was scored.
bool segment_run(std::string_view run, const std::vector<std::size_t>& starts,
                 const NgramModel& model, std::vector<std::string>& words) {
  const std::size_t chars = starts.size() - 1;
  std::vector<Node> nodes;
  nodes.reserve(chars * kMaxSegmentChars);
  std::vector<std::vector<std::size_t>> columns(chars + 1);

  for (std::size_t i = 0; i < chars; ++i) {
    if (i > 0 && columns[i].empty()) {
      continue;
    }
    for (std::size_t e = 1; e <= std::min(chars - i, kMaxSegmentChars); ++e) {
      const std::string_view w = run.substr(starts[i], starts[i + e] - starts[i]);
      bool found = false;
      Node best;
      const auto consider = [&](std::optional<std::size_t> prev) {
        const std::optional<std::string_view> previous =
            prev ? std::optional<std::string_view>(nodes[*prev].word) : std::nullopt;
        const std::optional<double> modelled = model.transition_score(previous, w);
        if (!modelled && e > 1) {
          return;
        }
        const double value =
            (prev ? nodes[*prev].score : 0.0) + modelled.value_or(kUnknownCharTransition);
        // Ties keep the earlier predecessor, and a NaN never replaces one.
        if (!found || value > best.score) {
          found = true;
          best = Node{prev, w, value, modelled.has_value()};
        }
      };
      if (i == 0) {
        consider(std::nullopt);
      } else {
        for (const std::size_t p : columns[i]) {
          consider(p);
        }
      }
      if (found) {
        columns[i + e].push_back(nodes.size());
        nodes.push_back(best);
      }
    }
  }

  // Every position is reachable by single characters, so the last column is never empty.
  const std::vector<std::size_t>& last = columns[chars];
  std::size_t best = last.front();
  for (const std::size_t candidate : last) {
    // Among equal scores the node created last wins.
    if (total_order_key(nodes[candidate].score) >= total_order_key(nodes[best].score)) {
      best = candidate;
    }
  }
  bool scored = false;
  const std::size_t first_word = words.size();
  for (std::optional<std::size_t> at = best; at; at = nodes[*at].prev) {
    scored = scored || nodes[*at].scored;
    words.emplace_back(nodes[*at].word);
  }
  std::reverse(words.begin() + static_cast<std::ptrdiff_t>(first_word), words.end());
  return scored;
}

} // namespace

bool is_han_character(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x323AF);
}

std::optional<std::vector<std::vector<std::string>>> segment_text(std::string_view text,
                                                                  const NgramModel& model) {
  std::string repaired;
  if (!base::is_valid_utf8(text)) {
    repaired = base::decode_utf8_lossy(text);
    text = repaired;
  }
  std::vector<std::vector<std::string>> runs;
  bool any_scored = false;
  std::vector<std::size_t> starts;
  std::size_t run_start = 0;
  const auto finish_run = [&](std::size_t end) {
    if (starts.empty()) {
      return;
    }
    starts.push_back(end);
    const std::string_view run = text.substr(run_start, end - run_start);
    for (std::size_t& start : starts) {
      start -= run_start;
    }
    std::vector<std::string>& words = runs.emplace_back();
    any_scored = segment_run(run, starts, model, words) || any_scored;
    starts.clear();
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    if (is_han_character(base::next_code_point(text, pos))) {
      if (starts.empty()) {
        run_start = at;
      }
      starts.push_back(at);
    } else {
      finish_run(at);
    }
  }
  finish_run(text.size());
  if (!any_scored) {
    return std::nullopt;
  }
  return runs;
}

} // namespace kestrune::core
