/*
 * Builds the message for a learning file failure from the system's error text.
 */
#include "kestrune/learning/learning_file_error.h"

namespace kestrune::learning {

std::string to_string(const LearningFileError& error) {
  return "failed to read or write user learning file: " + error.io_error.message();
}

} // namespace kestrune::learning
