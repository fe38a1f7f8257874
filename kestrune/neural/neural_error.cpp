/*
 * Builds and prints the errors that loading and scoring return. Each factory sets the kind and the
 * fields that kind uses and leaves the others at their defaults, so two errors made from equal
 * inputs compare equal. to_string then picks the wording by kind and reads the same fields back.
 */
#include "kestrune/neural/neural_error.h"

#include <utility>

#include "kestrune/base/path.h"

namespace kestrune::neural {

NeuralError NeuralError::io(std::filesystem::path path, std::string system_text) {
  return NeuralError{.kind = Kind::Io, .path = std::move(path), .detail = std::move(system_text)};
}

NeuralError NeuralError::json(std::filesystem::path path, std::string message) {
  return NeuralError{.kind = Kind::Json, .path = std::move(path), .detail = std::move(message)};
}

NeuralError NeuralError::no_model(std::filesystem::path folder) {
  return NeuralError{.kind = Kind::NoModel, .path = std::move(folder)};
}

NeuralError NeuralError::format(format::ContainerError error) {
  return NeuralError{.kind = Kind::Format, .container = std::move(error)};
}

NeuralError NeuralError::model(std::string message) {
  return NeuralError{.kind = Kind::Model, .detail = std::move(message)};
}

// Copies the text, so the view passed in need not outlive the error.
NeuralError NeuralError::corrupt(std::string_view fixed_text) {
  return NeuralError{.kind = Kind::Corrupt, .detail = std::string(fixed_text)};
}

std::string to_string(const NeuralError& error) {
  switch (error.kind) {
  case NeuralError::Kind::Io:
    return "io error reading " + base::path_to_utf8(error.path) + ": " + error.detail;
  case NeuralError::Kind::Json:
    return "bad json in " + base::path_to_utf8(error.path) + ": " + error.detail;
  case NeuralError::Kind::NoModel:
    return "no model in " + base::path_to_utf8(error.path) +
           ": neither a .zkm file nor model.safetensors";
  case NeuralError::Kind::Format:
    return "bad .zkm container: " + format::container_error_text(error.container);
  case NeuralError::Kind::Model:
    return "model error: " + error.detail;
  case NeuralError::Kind::Corrupt:
    return "corrupt model: " + error.detail;
  }
  // Reached when kind holds a value outside the enumerators; with no default case above, a
  // compiler can warn when a new kind is left out.
  return "model error: " + error.detail;
}

} // namespace kestrune::neural
