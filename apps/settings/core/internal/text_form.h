// How tree dumps and message descriptions write texts and numbers: texts in double quotes
// with '"', '\' and line breaks escaped; numbers as the shortest text that reads back the
// same ("220", "0.6", "NaN").
#pragma once

#include <string>
#include <string_view>

namespace kestrune::settings::internal {

std::string quoted_text(std::string_view text);
std::string number_text(double value);

} // namespace kestrune::settings::internal
