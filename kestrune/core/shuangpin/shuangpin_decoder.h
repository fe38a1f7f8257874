// Double-pinyin decoding: turns keys typed in one of the four layouts into full-pinyin
// syllables, two keys per syllable. Decoding never fails; what does not decode stays in `rest`.
//
//   decode_shuangpin(ShuangpinScheme::Xiaohe, "vsgo").joined   // "zhong'guo"
//
// Callers decode only under a double-pinyin scheme, never in full pinyin.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/core/parser/pinyin_parser.h"
#include "kestrune/core/parser/syllable.h"
#include "kestrune/core/shuangpin/shuangpin_scheme.h"

namespace kestrune::core {

// One decoded unit: a pair (complete), a lone key at the end of the text or before an
// apostrophe (never complete: the second key may still come), or a separator "'" (no syllable).
struct ShuangpinPiece {
  std::string keys;
  std::string syllable;
  bool complete = false;

  friend bool operator==(const ShuangpinPiece&, const ShuangpinPiece&) = default;
};

struct ShuangpinDecoding {
  std::vector<ShuangpinPiece> pieces;
  // The keys from the first one that does not decode to the end; empty when all decode.
  std::string rest;
  // The non-empty syllables of the pieces joined with "'".
  std::string joined;

  friend bool operator==(const ShuangpinDecoding&, const ShuangpinDecoding&) = default;
};

// The syllable that the pair `first` `second` types in `scheme`.
std::optional<Syllable> decode_key_pair(ShuangpinScheme scheme, char first, char second);

ShuangpinDecoding decode_shuangpin(ShuangpinScheme scheme, std::string_view keys);

// The syllables of the decoded pieces, in order (separators left out).
Segmentation decoded_syllables(const ShuangpinDecoding& decoding);

// The decoding of `pieces` and `rest`, with `joined` filled in.
ShuangpinDecoding finish_shuangpin_decoding(std::vector<ShuangpinPiece> pieces, std::string rest);

} // namespace kestrune::core
