// LearningFileError: the failure to read or write one of the frequency learner's files.
#pragma once

#include <string>
#include <system_error>

namespace kestrune::learning {

struct LearningFileError {
  std::error_code io_error;

  friend bool operator==(const LearningFileError&, const LearningFileError&) = default;
};

// "failed to read or write user learning file: {}" with the system's error text.
std::string to_string(const LearningFileError& error);

} // namespace kestrune::learning
