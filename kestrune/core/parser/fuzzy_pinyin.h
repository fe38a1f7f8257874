// Fuzzy pinyin: the spellings a syllable is commonly confused with (zh and z, n and l, ang and
// an, ...) under the switches of FuzzyRules, for the candidate query and the segment ranking to
// look up, and the test that learning uses to recognise a fuzzy match.
//
//   FuzzyRules rules;  rules.z_zh = rules.an_ang = true;
//   expand_fuzzy(rules, "zhang", true);   // zhang, zang, zhan, zan
#pragma once

#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/core/parser/fuzzy_rules.h"
#include "kestrune/core/parser/pinyin_parser.h"
#include "kestrune/core/parser/syllable_variants.h"

namespace kestrune::core {

// The cost of every variant after the first: ln 2.
inline constexpr double kFuzzyVariantCost = std::numbers::ln2;

// What a word spelt through fuzzy variants costs besides, where a word spelt exactly as typed
// covers the same whole syllables: the typed word (司机 for siji) then stays first unless the
// fuzzy one (世纪 under s_sh) is some twenty times as likely, its variants' ln 2 included.
inline constexpr double kFuzzyOverTypedCost = std::numbers::ln10;

// `text` with the initial `long_form` replaced by `short_form` or the other way round
// (zhang -> zang, zi -> zhi, z -> zh); none when it starts with neither.
std::optional<std::string> swap_fuzzy_initial(std::string_view text, std::string_view long_form,
                                              std::string_view short_form);

// `text` with the final `long_form` (three letters) replaced by `short_form` (two) or the other
// way round (yang -> yan, xian -> xiang); none when it ends with neither.
std::optional<std::string> swap_fuzzy_final(std::string_view text, std::string_view long_form,
                                            std::string_view short_form);

// The syllable and its variants, never empty. The syllable itself comes first, except that for
// an incomplete syllable the variants that merely lengthen a shorter one are dropped (a prefix
// lookup of the shorter one finds them) and the first element is the one that is a prefix of
// the syllable.
std::vector<std::string> expand_fuzzy(const FuzzyRules& rules, std::string_view text,
                                      bool complete);

// One SyllableVariants per syllable, in order: the expansion with cost 0 for its first text and
// kFuzzyVariantCost for the others.
std::vector<SyllableVariants> fuzzy_alternatives(const FuzzyRules& rules,
                                                 std::span<const PinyinSyllable> syllables);

// True when `b` is a fuzzy variant of the complete syllable `a` (and differs from it).
bool is_fuzzy_variant(const FuzzyRules& rules, std::string_view a, std::string_view b);

} // namespace kestrune::core
