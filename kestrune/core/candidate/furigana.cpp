#include "kestrune/core/candidate/furigana.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include "kestrune/base/text.h"

namespace kestrune::core {
namespace {

bool is_kanji(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || c == 0x3005 || c == 0x3006;
}

char32_t to_hiragana(char32_t c) {
  return c >= 0x30A1 && c <= 0x30F6 ? c - 0x60 : c;
}

// A maximal piece of the word whose characters are all kanji or all not.
struct Run {
  std::string_view text;
  std::u32string normalised; // the characters, katakana as hiragana
  bool kanji = false;
};

std::vector<Run> split_runs(std::string_view word) {
  std::vector<Run> runs;
  for (std::size_t pos = 0; pos < word.size();) {
    const std::size_t start = pos;
    const char32_t c = base::next_code_point(word, pos);
    const bool kanji = is_kanji(c);
    if (runs.empty() || runs.back().kanji != kanji) {
      runs.push_back(Run{word.substr(start, 0), {}, kanji});
    }
    Run& run = runs.back();
    run.text = std::string_view(run.text.data(), run.text.size() + (pos - start));
    run.normalised.push_back(to_hiragana(c));
  }
  return runs;
}

// Where each kanji run's reading ends in the normalised reading.
using ReadingEnds = std::vector<std::size_t>;

// Matches the runs against the reading from the start. A kana run must spell the reading where
// it stands; a kanji run takes at least one reading character, the last one all that is left,
// and any other tries the shortest part first and takes back a part the rest cannot follow.
// The backtracking is kept on an explicit stack, and a (run, position) pair from which every
// part failed is remembered, so a long, hostile word costs neither deep recursion nor
// exponential time; the match found is the one plain backtracking finds first.
bool match_furigana_runs(const std::vector<Run>& runs, std::u32string_view reading,
                         ReadingEnds& ends) {
  struct Choice {
    std::size_t run;   // a kanji run that is not the last one
    std::size_t start; // where its reading starts; it ends at ends[run]
  };
  std::vector<Choice> choices;
  std::unordered_set<std::uint64_t> dead_ends;
  const auto state = [](std::size_t run, std::size_t position) {
    return (static_cast<std::uint64_t>(run) << 32) | position;
  };

  std::size_t k = 0;
  std::size_t p = 0;
  while (true) {
    // Forward from run k at reading position p, taking the shortest part at each choice.
    bool failed = false;
    while (k < runs.size()) {
      const Run& run = runs[k];
      if (!run.kanji) {
        if (reading.substr(p, run.normalised.size()) != run.normalised) {
          failed = true;
          break;
        }
        p += run.normalised.size();
      } else if (p == reading.size() || dead_ends.contains(state(k, p))) {
        failed = true;
        break;
      } else if (k + 1 == runs.size()) {
        ends[k] = p = reading.size();
      } else {
        choices.push_back(Choice{k, p});
        ends[k] = ++p;
      }
      ++k;
    }
    if (!failed && p == reading.size()) {
      return true;
    }
    // Lengthen the latest choice that can still grow; those that cannot are dead ends.
    while (!choices.empty() && ends[choices.back().run] == reading.size()) {
      dead_ends.insert(state(choices.back().run, choices.back().start));
      choices.pop_back();
    }
    if (choices.empty()) {
      return false;
    }
    k = choices.back().run;
    p = ++ends[k];
    ++k;
  }
}

} // namespace

std::u32string katakana_to_hiragana(std::string_view text) {
  std::u32string characters;
  for (std::size_t pos = 0; pos < text.size();) {
    characters.push_back(to_hiragana(base::next_code_point(text, pos)));
  }
  return characters;
}

std::vector<FuriganaRun> align_furigana(std::string_view word,
                                        std::optional<std::string_view> reading) {
  if (!reading) {
    return {FuriganaRun{std::string(word), std::nullopt}};
  }
  const std::vector<Run> runs = split_runs(word);
  const bool any_kanji =
      std::any_of(runs.begin(), runs.end(), [](const Run& r) { return r.kanji; });
  if (!any_kanji) {
    return {FuriganaRun{std::string(word), std::nullopt}};
  }
  const std::u32string normalised = katakana_to_hiragana(*reading);
  ReadingEnds ends(runs.size(), 0);
  if (!match_furigana_runs(runs, normalised, ends)) {
    return {FuriganaRun{std::string(word), std::string(*reading)}};
  }
  std::vector<FuriganaRun> result;
  result.reserve(runs.size());
  std::size_t start = 0;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    FuriganaRun run{std::string(runs[k].text), std::nullopt};
    if (runs[k].kanji) {
      std::string text;
      for (std::size_t i = start; i < ends[k]; ++i) {
        base::append_utf8(text, normalised[i]);
      }
      run.reading = std::move(text);
      start = ends[k];
    } else {
      start += runs[k].normalised.size();
    }
    result.push_back(std::move(run));
  }
  return result;
}

std::vector<FuriganaRun> align_furigana(const Sense& sense) {
  return align_furigana(sense.text, sense.reading ? std::optional<std::string_view>(*sense.reading)
                                                  : std::nullopt);
}

} // namespace kestrune::core
