/*
 * Finds the spellings a syllable may be confused with, driven by two tables that tie a switch to a
 * pair of interchangeable spellings. expand_fuzzy applies the swaps to its own growing result,
 * lets the syllable trie reject spellings that lead to no syllable, and thins the list for an
 * unfinished text. fuzzy_alternatives attaches costs by place in that list, so its order matters,
 * while is_fuzzy_variant only searches it.
 */
#include "kestrune/core/parser/fuzzy_pinyin.h"

#include <algorithm>
#include <array>

#include "kestrune/core/parser/syllable_trie.h"

namespace kestrune::core {

namespace {

// The switch is a member pointer, read with `rules.*pair.rule`. Where both spellings have one
// letter, as n and l, long and short are merely the two sides of the swap.
struct FuzzyPair {
  bool FuzzyRules::*rule;
  std::string_view long_form;
  std::string_view short_form;
};

// In the order they are applied.
constexpr std::array<FuzzyPair, 6> kInitialPairs = {{
    {&FuzzyRules::z_zh, "zh", "z"},
    {&FuzzyRules::c_ch, "ch", "c"},
    {&FuzzyRules::s_sh, "sh", "s"},
    {&FuzzyRules::n_l, "n", "l"},
    {&FuzzyRules::f_h, "f", "h"},
    {&FuzzyRules::l_r, "l", "r"},
}};

constexpr std::array<FuzzyPair, 3> kFinalPairs = {{
    {&FuzzyRules::an_ang, "ang", "an"},
    {&FuzzyRules::en_eng, "eng", "en"},
    {&FuzzyRules::in_ing, "ing", "in"},
}};

// Equal texts must not count: the pruning in expand_fuzzy compares each element with the whole
// list, itself included, and would otherwise drop everything.
bool is_proper_prefix(std::string_view prefix, std::string_view text) {
  return prefix.size() < text.size() && text.starts_with(prefix);
}

} // namespace

std::optional<std::string> swap_fuzzy_initial(std::string_view text, std::string_view long_form,
                                              std::string_view short_form) {
  // The long form has to be tried first, because zhang also starts with z and would turn into
  // zhhang.
  if (text.starts_with(long_form)) {
    return std::string(short_form).append(text.substr(long_form.size()));
  }
  if (text.starts_with(short_form)) {
    return std::string(long_form).append(text.substr(short_form.size()));
  }
  return std::nullopt;
}

std::optional<std::string> swap_fuzzy_final(std::string_view text, std::string_view long_form,
                                            std::string_view short_form) {
  if (text.size() >= long_form.size() && text.ends_with(long_form)) {
    return std::string(text.substr(0, text.size() - long_form.size())).append(short_form);
  }
  if (text.size() >= short_form.size() && text.ends_with(short_form)) {
    return std::string(text.substr(0, text.size() - short_form.size())).append(long_form);
  }
  return std::nullopt;
}

std::vector<std::string> expand_fuzzy(const FuzzyRules& rules, std::string_view text,
                                      bool complete) {
  std::vector<std::string> result{std::string(text)};
  if (!rules.any()) {
    return result;
  }
  const SyllableTrie& trie = syllable_trie();
  // A complete variant must be a whole syllable; an unfinished one may also be the start of one,
  // so z brings in zh only when `complete` is false.
  const auto keep = [&](const std::string& variant, std::string_view from) {
    if (variant.empty() || variant == from) {
      return false;
    }
    const PrefixMatch match = trie.match_prefixes(variant);
    return match.longest() == variant.size() || (!complete && match.continues);
  };
  // A closure: the variants of variants are expanded too, until nothing new turns up.
  for (std::size_t next = 0; next < result.size(); ++next) {
    // A copy, since push_back below may reallocate the list while `element` is still being
    // compared. With n_l and l_r on, nan brings in lan, and lan in turn ran.
    const std::string element = result[next];
    std::vector<std::string> found;
    for (const FuzzyPair& pair : kInitialPairs) {
      if (rules.*pair.rule) {
        if (auto variant = swap_fuzzy_initial(element, pair.long_form, pair.short_form)) {
          found.push_back(std::move(*variant));
        }
      }
    }
    // The end of an unfinished text may still grow, as zhan into zhang, so finals are swapped only
    // in complete syllables.
    if (complete) {
      for (const FuzzyPair& pair : kFinalPairs) {
        if (rules.*pair.rule) {
          if (auto variant = swap_fuzzy_final(element, pair.long_form, pair.short_form)) {
            found.push_back(std::move(*variant));
          }
        }
      }
    }
    for (std::string& variant : found) {
      if (keep(variant, element) &&
          std::find(result.begin(), result.end(), variant) == result.end()) {
        result.push_back(std::move(variant));
      }
    }
  }
  if (complete) {
    return result;
  }

  std::vector<std::string> pruned;
  for (const std::string& element : result) {
    const bool lengthens_another =
        std::any_of(result.begin(), result.end(),
                    [&](const std::string& other) { return is_proper_prefix(other, element); });
    if (!lengthens_another) {
      pruned.push_back(element);
    }
  }
  // The text itself may have been pruned: with z_zh on, zh expands to zh and z, and only z stays.
  // A remaining prefix of the text goes to the front, the place to which fuzzy_alternatives gives
  // cost 0.
  if (!pruned.empty() && pruned.front() != text) {
    const auto first = std::find_if(pruned.begin(), pruned.end(),
                                    [&](const std::string& e) { return text.starts_with(e); });
    if (first != pruned.end()) {
      std::iter_swap(pruned.begin(), first);
    }
  }
  return pruned;
}

std::vector<SyllableVariants> fuzzy_alternatives(const FuzzyRules& rules,
                                                 std::span<const PinyinSyllable> syllables) {
  std::vector<SyllableVariants> positions;
  positions.reserve(syllables.size());
  for (const PinyinSyllable& syllable : syllables) {
    SyllableVariants position;
    position.complete = syllable.complete;
    if (!rules.any()) {
      // The syllable alone, without the expansion's list: this runs for every reading a key.
      position.variants.push_back({syllable.text, 0.0});
      positions.push_back(std::move(position));
      continue;
    }
    for (std::string& text : expand_fuzzy(rules, syllable.text, syllable.complete)) {
      // Later variants cost the same however many swaps led to them.
      const double cost = position.variants.empty() ? 0.0 : kFuzzyVariantCost;
      position.variants.push_back({std::move(text), cost});
    }
    positions.push_back(std::move(position));
  }
  return positions;
}

bool is_fuzzy_variant(const FuzzyRules& rules, std::string_view a, std::string_view b) {
  // The expansion contains `a` itself, so equal texts have to be ruled out first.
  if (a == b) {
    return false;
  }
  const std::vector<std::string> variants = expand_fuzzy(rules, a, true);
  return std::find(variants.begin(), variants.end(), b) != variants.end();
}

} // namespace kestrune::core
