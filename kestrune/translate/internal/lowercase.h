// Full Unicode lower-casing: every code point's full lower-case mapping (İ becomes i and a
// combining dot), with the final-sigma rule (Σ at the end of a word becomes ς). Words of the
// level tables are looked up in this form, so "Apple" and "APPLE" find "apple".
#pragma once

#include <string>
#include <string_view>

namespace kestrune::translate::internal {

// Invalid UTF-8 is read with U+FFFD in place of each bad sequence.
std::string full_lowercase(std::string_view text);

} // namespace kestrune::translate::internal
