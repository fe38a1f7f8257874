// DictionariesConfig: the [dictionaries] table of config.toml, which extra dictionaries are
// loaded: the installed domain dictionaries named in `domains`, and every dictionary of the
// user's dicts folder except those named in `disabled`. Names are file stems, compared
// exactly. Order counts for equality, which decides whether a hot reload reloads them.
#pragma once

#include <string>
#include <vector>

namespace kestrune::platform {

struct DictionariesConfig {
  std::vector<std::string> domains{"idioms"};
  std::vector<std::string> disabled;

  friend bool operator==(const DictionariesConfig&, const DictionariesConfig&) = default;
};

} // namespace kestrune::platform
