/*
 * Holds the key tables of the double-pinyin layouts as compile-time constants and looks keys and
 * layouts up in them. Each layout joins a table of second keys with a table of whole pairs for
 * syllables that have no initial; kSchemes lists them by scheme number. First keys need no table
 * per layout, so shuangpin_initial takes only the key. The tables have static storage, so a
 * pointer from scheme_table and the spans behind it stay valid for the whole program.
 */
#include "kestrune/core/shuangpin/scheme_table.h"

#include <initializer_list>

namespace kestrune::core {

namespace {

using F = Final;

// Keeps the order of the list, which is the order in which the decoder tries the finals. A row has
// three slots; a fourth final would index past them, which fails to compile in these constexpr
// tables.
constexpr FinalRow row(char key, std::initializer_list<Final> finals) {
  FinalRow result;
  result.key = key;
  for (const Final final : finals) {
    result.slots[result.count++] = final;
  }
  return result;
}

// Stores views, not copies, so the syllable and its pairs must be string literals or other text
// that outlives the table. There is room for two pairs.
constexpr ZeroInitialRow zero(std::string_view syllable,
                              std::initializer_list<std::string_view> pairs) {
  ZeroInitialRow result;
  result.syllable = syllable;
  for (const std::string_view pair : pairs) {
    result.slots[result.count++] = pair;
  }
  return result;
}

// Where a key has two finals, the first that forms a syllable with the initial wins: for g then k,
// Ing is tried first and Uai is reached when "ging" is refused.
constexpr std::array kXiaoheFinals = {
    row('a', {F::A}),
    row('b', {F::In}),
    row('c', {F::Ao}),
    row('d', {F::Ai}),
    row('e', {F::E}),
    row('f', {F::En}),
    row('g', {F::Eng}),
    row('h', {F::Ang}),
    row('i', {F::I}),
    row('j', {F::An}),
    row('k', {F::Ing, F::Uai}),
    row('l', {F::Iang, F::Uang}),
    row('m', {F::Ian}),
    row('n', {F::Iao}),
    row('o', {F::Uo, F::O}),
    row('p', {F::Ie}),
    row('q', {F::Iu}),
    row('r', {F::Uan}),
    row('s', {F::Iong, F::Ong}),
    row('t', {F::Ve, F::Ue}),
    row('u', {F::U}),
    row('v', {F::Ui, F::V}),
    row('w', {F::Ei}),
    row('x', {F::Ia, F::Ua}),
    row('y', {F::Un}),
    row('z', {F::Ou}),
};

// Ing shares 'y' with Uai here, and V shares 'v' with Ui.
constexpr std::array kZiranmaFinals = {
    row('a', {F::A}),
    row('b', {F::Ou}),
    row('c', {F::Iao}),
    row('d', {F::Iang, F::Uang}),
    row('e', {F::E}),
    row('f', {F::En}),
    row('g', {F::Eng}),
    row('h', {F::Ang}),
    row('i', {F::I}),
    row('j', {F::An}),
    row('k', {F::Ao}),
    row('l', {F::Ai}),
    row('m', {F::Ian}),
    row('n', {F::In}),
    row('o', {F::Uo, F::O}),
    row('p', {F::Un}),
    row('q', {F::Iu}),
    row('r', {F::Uan}),
    row('s', {F::Iong, F::Ong}),
    row('t', {F::Ve, F::Ue}),
    row('u', {F::U}),
    row('v', {F::Ui, F::V}),
    row('w', {F::Ia, F::Ua}),
    row('x', {F::Ie}),
    row('y', {F::Uai, F::Ing}),
    row('z', {F::Ei}),
};

// Ing has the ';' key to itself, and V sits on 'y' behind Uai. The 'v' row fills all three slots,
// so Ve and Ue can be typed with 't' or 'v'.
constexpr std::array kMicrosoftFinals = {
    row('a', {F::A}),
    row('b', {F::Ou}),
    row('c', {F::Iao}),
    row('d', {F::Iang, F::Uang}),
    row('e', {F::E}),
    row('f', {F::En}),
    row('g', {F::Eng}),
    row('h', {F::Ang}),
    row('i', {F::I}),
    row('j', {F::An}),
    row('k', {F::Ao}),
    row('l', {F::Ai}),
    row('m', {F::Ian}),
    row('n', {F::In}),
    row('o', {F::Uo, F::O}),
    row('p', {F::Un}),
    row('q', {F::Iu}),
    row('r', {F::Uan}),
    row('s', {F::Iong, F::Ong}),
    row('t', {F::Ve, F::Ue}),
    row('u', {F::U}),
    row('v', {F::Ui, F::Ve, F::Ue}),
    row('w', {F::Ia, F::Ua}),
    row('x', {F::Ie}),
    row('y', {F::Uai, F::V}),
    row('z', {F::Ei}),
    row(';', {F::Ing}),
};

// Differs from the Microsoft table only in the 'v' row, which holds Ui alone.
constexpr std::array kSogouFinals = {
    row('a', {F::A}),
    row('b', {F::Ou}),
    row('c', {F::Iao}),
    row('d', {F::Iang, F::Uang}),
    row('e', {F::E}),
    row('f', {F::En}),
    row('g', {F::Eng}),
    row('h', {F::Ang}),
    row('i', {F::I}),
    row('j', {F::An}),
    row('k', {F::Ao}),
    row('l', {F::Ai}),
    row('m', {F::Ian}),
    row('n', {F::In}),
    row('o', {F::Uo, F::O}),
    row('p', {F::Un}),
    row('q', {F::Iu}),
    row('r', {F::Uan}),
    row('s', {F::Iong, F::Ong}),
    row('t', {F::Ve, F::Ue}),
    row('u', {F::U}),
    row('v', {F::Ui}),
    row('w', {F::Ia, F::Ua}),
    row('x', {F::Ie}),
    row('y', {F::Uai, F::V}),
    row('z', {F::Ei}),
    row(';', {F::Ing}),
};

// A one-letter syllable doubles its letter. The others are typed as spelled if they have two
// letters, or as their first letter plus the key of their final: "ang" is "ah" because 'h' is Ang
// above.
constexpr std::array kXiaoheZeroInitials = {
    zero("a", {"aa"}),        zero("ai", {"ai", "ad"}), zero("an", {"an", "aj"}),
    zero("ang", {"ah"}),      zero("ao", {"ao", "ac"}), zero("e", {"ee"}),
    zero("ei", {"ei", "ew"}), zero("en", {"en", "ef"}), zero("eng", {"eg"}),
    zero("er", {"er"}),       zero("o", {"oo"}),        zero("ou", {"ou", "oz"}),
};

// Same pattern with this layout's own final keys: "al", "ak", "ez" and "ob" follow the rows for
// Ai, Ao, Ei and Ou. Nothing links the two tables, so moving a final means changing both.
constexpr std::array kZiranmaZeroInitials = {
    zero("a", {"aa"}),        zero("ai", {"ai", "al"}), zero("an", {"an", "aj"}),
    zero("ang", {"ah"}),      zero("ao", {"ao", "ak"}), zero("e", {"ee"}),
    zero("ei", {"ei", "ez"}), zero("en", {"en", "ef"}), zero("eng", {"eg"}),
    zero("er", {"er"}),       zero("o", {"oo"}),        zero("ou", {"ou", "ob"}),
};

// Microsoft and Sogou type the zero-initial syllables alike.
constexpr std::array kMicrosoftZeroInitials = {
    zero("a", {"oa", "aa"}),   zero("ai", {"ol", "al"}), zero("an", {"oj", "aj"}),
    zero("ang", {"oh", "ah"}), zero("ao", {"ok", "ak"}), zero("e", {"oe", "ee"}),
    zero("ei", {"oz", "ez"}),  zero("en", {"of", "ef"}), zero("eng", {"og", "eg"}),
    zero("er", {"or", "er"}),  zero("o", {"oo"}),        zero("ou", {"ob", "ou"}),
};

// The position is the scheme number, since scheme_table indexes with it; reordering the entries
// would swap layouts. The flag is true exactly for the layouts whose final table has a ';' row.
constexpr std::array<SchemeTable, 4> kSchemes = {{
    {kXiaoheFinals, kXiaoheZeroInitials, false},
    {kZiranmaFinals, kZiranmaZeroInitials, false},
    {kMicrosoftFinals, kMicrosoftZeroInitials, true},
    {kSogouFinals, kMicrosoftZeroInitials, true},
}};

} // namespace

// Full pinyin is number 4, one past the last index, and so gives null; callers must test for it.
const SchemeTable* scheme_table(ShuangpinScheme scheme) {
  const auto index = static_cast<std::size_t>(scheme);
  return index < kSchemes.size() ? &kSchemes[index] : nullptr;
}

// The two-letter initials are answered by the switch because the search below accepts only
// one-letter ones. The vowels a, e and o name no initial and leave early.
std::optional<Initial> shuangpin_initial(char key) {
  switch (key) {
  case 'v':
    return Initial::Zh;
  case 'u':
    return Initial::Sh;
  case 'i':
    return Initial::Ch;
  case 'a':
  case 'e':
  case 'o':
    return std::nullopt;
  default:
    break;
  }
  for (const Initial initial : kInitials) {
    const std::string_view text = initial_text(initial);
    // The length test matters: without it 'z' could match "zh" by its first letter.
    if (text.size() == 1 && text[0] == key) {
      return initial;
    }
  }
  return std::nullopt;
}

} // namespace kestrune::core
