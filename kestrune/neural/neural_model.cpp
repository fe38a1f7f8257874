#include "kestrune/neural/neural_model.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace kestrune::neural {

namespace {

bool is_regular(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

} // namespace

std::string to_string(const NeuralError& error) { return error.message; }

std::optional<std::filesystem::path> find_model_in_dir(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) {
    return std::nullopt;
  }
  std::vector<std::filesystem::path> zkm_files;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error) {
      return std::nullopt; // a listing that breaks off holds no model
    }
    const std::filesystem::path& path = it->path();
    if (path.extension() == ".zkm" && is_regular(path)) {
      zkm_files.push_back(path);
    }
  }
  if (error) {
    return std::nullopt;
  }
  if (!zkm_files.empty()) {
    return *std::min_element(zkm_files.begin(), zkm_files.end());
  }
  if (is_regular(folder / "model.safetensors")) {
    return folder;
  }
  return std::nullopt;
}

std::expected<std::unique_ptr<NeuralScorer>, NeuralError>
load_neural_model(const std::filesystem::path& location) {
  std::error_code error;
  if (std::filesystem::is_directory(location, error) && !find_model_in_dir(location)) {
    return std::unexpected(NeuralError{"no model in " + location.string() +
                                       ": neither a .zkm file nor model.safetensors"});
  }
  // The network itself is not part of this build: a model is found, never run.
  return std::unexpected(NeuralError{"neural scoring is not available in this build"});
}

} // namespace kestrune::neural
