// FuzzyRules: the nine fuzzy-pinyin switches of the [fuzzy] section. The configuration reads
// them, the engine keeps a copy (set_fuzzy_rules) and the fuzzy expansion reads all nine.
#pragma once

namespace kestrune::core {

struct FuzzyRules {
  bool z_zh = false;
  bool c_ch = false;
  bool s_sh = false;
  bool n_l = false;
  bool f_h = false;
  bool l_r = false;
  bool an_ang = false;
  bool en_eng = false;
  bool in_ing = false;

  // True when at least one switch is on.
  bool any() const { return z_zh || c_ch || s_sh || n_l || f_h || l_r || an_ang || en_eng || in_ing; }

  friend bool operator==(const FuzzyRules&, const FuzzyRules&) = default;
};

} // namespace kestrune::core
