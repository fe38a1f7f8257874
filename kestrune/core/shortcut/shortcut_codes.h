// Shortcut codes: ready-made candidates for a few typed forms, without any dictionary.
//   "rq", "sj", "xq"          today's date, the time, the weekday, in several written forms
//   prefix + digits           the Chinese numeral, plain then financial (v12: 十二, 壹拾贰)
//   prefix + an expression    its value, then the sum written out (v1+2: 3, 1+2=3)
// The prefix is the expression key under full pinyin; double-pinyin layouts have none, so only
// the two-letter codes work there. Code-point entry of question mode is in codepoint.h.
//
// The candidate query calls eval_shortcut for an expression-mode composition and
// insert_shortcut_candidates on its pinyin paths:
//
//   insert_shortcut_candidates(candidates, query_text,
//                              shortcut_prefix(engine.scheme, engine.expression_key), clock);
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/base/clock.h"
#include "kestrune/core/candidate/candidate_item.h"

namespace kestrune::core {

// No text starts with this prefix: it stands for "no expression prefix".
inline constexpr char32_t kNoShortcutPrefix = U'\0';

// The expression key under full pinyin (scheme 4); kNoShortcutPrefix under a double-pinyin
// scheme.
char32_t shortcut_prefix(std::uint8_t scheme, char expression_key);

// The clock's local time now, or UTC when the local zone cannot be determined.
base::CivilTime current_local_time(const base::Clock& clock);

// "2025年3月7日", "2025-03-07", "2025/03/07".
std::vector<std::string> date_candidates(const base::CivilTime& time);
// "09:05", "09:05:03", "9点05分".
std::vector<std::string> time_candidates(const base::CivilTime& time);
// "星期五", "周五" (Sunday is 日); nothing for a weekday outside 1-7.
std::vector<std::string> weekday_candidates(const base::CivilTime& time);

// Each text as a Shortcut candidate with no syllables, reading or translation, in order.
std::vector<CandidateItem> to_shortcut_candidates(std::vector<std::string> texts);

// The shortcut candidates of `text`: the date, time or weekday forms for exactly "rq", "sj" or
// "xq" (whatever the prefix); after `prefix`, the two numerals of a digit run or the value of
// an expression. Empty for anything else. Only texts that match cost more than two byte
// comparisons and one prefix test.
std::vector<CandidateItem> eval_shortcut(std::string_view text, char32_t prefix,
                                         const base::CivilTime& time);

// Reads the clock once and inserts the shortcut candidates of `text`, in their order, after
// the first candidate of the list (at its start when it is empty).
void insert_shortcut_candidates(std::vector<CandidateItem>& candidates, std::string_view text,
                                char32_t prefix, const base::Clock& clock);

} // namespace kestrune::core
