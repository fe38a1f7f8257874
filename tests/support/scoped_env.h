// Sets (or, with no value, unsets) a process environment variable for the life of the object,
// then puts back what was there before.
//
//   testing::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.string());
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kestrune/base/env.h"

namespace kestrune::testing {

class ScopedEnv {
public:
  ScopedEnv(std::string name, std::optional<std::string_view> value)
      : name_(std::move(name)), saved_(base::get_env(name_)) {
    assign(value);
  }
  ~ScopedEnv() { assign(saved_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  void assign(const std::optional<std::string_view>& value) const {
    if (value) {
      base::set_env(name_, *value);
    } else {
      base::unset_env(name_);
    }
  }

  std::string name_;
  std::optional<std::string> saved_;
};

} // namespace kestrune::testing
