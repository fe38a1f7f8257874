/*
 * Finds a model on disk and turns it into a NeuralScorer. load_neural_model wraps load_model_at,
 * which resolves a directory to a container or to itself, reads the wanted precision from the
 * environment and goes on to load_folder or load_container. Both parse the configuration and the
 * vocabulary before they open the weights, then meet in build_neural_scorer, which checks the
 * parts against each other. The file is checked for changes after the weights have been read and
 * before the result is handed out, so that order must stay.
 */
#include "kestrune/neural/neural_model.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "kestrune/base/env.h"
#include "kestrune/base/file_io.h"
#include "kestrune/base/log.h"
#include "kestrune/base/mapped_file.h"
#include "kestrune/base/path.h"
#include "kestrune/base/read_only_file.h"
#include "kestrune/base/text.h"
#include "kestrune/format/section_view.h"

namespace kestrune::neural {

namespace {

constexpr std::string_view kLoadTarget = "kestrune_neural::scorer";

// The error_code overload makes a missing or unreachable path answer false instead of throwing.
bool is_regular(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

std::expected<std::string, NeuralError> read_utf8_file(const std::filesystem::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes) {
    return std::unexpected(NeuralError::io(path, bytes.error().message()));
  }
  if (!base::is_valid_utf8(*bytes)) {
    // Bad encoding has no system error behind it, so it is reported as Io with a fixed text in
    // place of the system's.
    return std::unexpected(NeuralError::io(path, "stream did not contain valid UTF-8"));
  }
  return std::move(*bytes);
}

std::expected<std::unique_ptr<NeuralScorer>, NeuralError>
load_folder(const std::filesystem::path& folder, Dtype dtype) {
  const std::filesystem::path config_path = folder / "config.json";
  auto config_text = read_utf8_file(config_path);
  if (!config_text) {
    return std::unexpected(std::move(config_text.error()));
  }
  auto config = parse_model_config(*config_text);
  if (!config) {
    return std::unexpected(NeuralError::json(config_path, std::move(config.error())));
  }
  // Read before the weights file is opened, so a bad vocabulary fails without touching the largest
  // file.
  auto vocab = read_vocab_file(folder / "vocab.json");
  if (!vocab) {
    return std::unexpected(std::move(vocab.error()));
  }
  // The weights are read in place, the header first and then each tensor into the decoder's
  // memory, never the whole file: a model refused for its header or its shapes costs little
  // more than its header, and a model that loads is held once, not also as a copy of its file.
  const std::filesystem::path weights_path = folder / "model.safetensors";
  // A Model error prints its detail but not its path, so the path is written into the text here.
  const auto unreadable = [&](const std::error_code& error) {
    return NeuralError::model("cannot read " + base::path_to_utf8(weights_path) + ": " +
                              error.message());
  };
  auto file = base::ReadOnlyFile::open(weights_path);
  if (!file) {
    return std::unexpected(unreadable(file.error()));
  }
  // The steps run inside a lambda so that their early returns, errors included, still pass through
  // the change check below. A plain return from load_folder would skip it.
  auto scorer = [&]() -> std::expected<std::unique_ptr<NeuralScorer>, NeuralError> {
    auto weights = open_safetensors(*file, dtype);
    if (!weights) {
      return std::unexpected(NeuralError::model(std::move(weights.error())));
    }
    return build_neural_scorer(*config, std::move(*vocab), *weights, std::nullopt);
  }();
  // A file written to while it was read gives whatever it gave, a scorer or an error, from
  // bytes that may mix two versions: the change is the error to report.
  if (auto same = (*file)->check_unchanged(); !same) {
    return std::unexpected(unreadable(same.error()));
  }
  return scorer;
}

std::expected<std::unique_ptr<NeuralScorer>, NeuralError>
load_container(const std::filesystem::path& path, Dtype dtype) {
  // Read in place as the folder form is: the header, the section table and the text sections
  // first, then the weights through their section.
  auto file = base::ReadOnlyFile::open(path);
  if (!file) {
    return std::unexpected(NeuralError::format(format::ContainerError::io(file.error().message())));
  }
  auto scorer = [&]() -> std::expected<std::unique_ptr<NeuralScorer>, NeuralError> {
    auto layout = format::read_container_layout(**file, format::ContainerKind::Model);
    if (!layout) {
      return std::unexpected(NeuralError::format(std::move(layout.error())));
    }
    // CONF and VOCB failures differ by stage: a section that cannot be read is a Format error,
    // while text that was read but does not parse as a configuration is a Json error naming the
    // container.
    auto config_text = format::read_container_text(**file, *layout, format::section_tag("CONF"));
    if (!config_text) {
      return std::unexpected(NeuralError::format(std::move(config_text.error())));
    }
    auto config = parse_model_config(*config_text);
    if (!config) {
      return std::unexpected(NeuralError::json(path, std::move(config.error())));
    }
    auto vocab_text = format::read_container_text(**file, *layout, format::section_tag("VOCB"));
    if (!vocab_text) {
      return std::unexpected(NeuralError::format(std::move(vocab_text.error())));
    }
    auto vocab = parse_vocab_json(*vocab_text, path);
    if (!vocab) {
      return std::unexpected(std::move(vocab.error()));
    }
    const auto saft = format::layout_section(*layout, format::section_tag("SAFT"));
    if (!saft) {
      return std::unexpected(NeuralError::format(saft.error()));
    }
    // open_safetensors reads its length field at position 0 and checks bounds against the source's
    // size, so the section is wrapped as a source of its own rather than passed as the whole file.
    auto weights = open_safetensors(
        std::make_shared<const base::ByteSlice>(*file, saft->offset, saft->length), dtype);
    if (!weights) {
      return std::unexpected(NeuralError::model(std::move(weights.error())));
    }
    // A container brings its own metadata; the folder form passes none, which later shows as an
    // empty name in the log.
    return build_neural_scorer(*config, std::move(*vocab), *weights,
                               format::clone_metadata(layout->metadata));
  }();
  // Same check as in load_folder, and for the same reason it comes after the lambda and overrides
  // its result.
  if (auto same = (*file)->check_unchanged(); !same) {
    return std::unexpected(NeuralError::format(format::ContainerError::io(same.error().message())));
  }
  return scorer;
}

} // namespace

Dtype model_dtype_from_env() {
  const auto value = base::get_env(kDtypeVariable);
  // Groups as (value && *value == "f16") ? ... : ..., so an unset variable is not dereferenced.
  // The match is exact: "F16" gives F32.
  return value && *value == "f16" ? Dtype::F16 : Dtype::F32;
}

bool is_zkm_file(const std::filesystem::path& path) {
  // A file named just ".zkm" has an empty extension in std::filesystem and is not taken for a
  // model.
  return path.extension() == ".zkm" && is_regular(path);
}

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
    if (is_zkm_file(it->path())) {
      zkm_files.push_back(it->path());
    }
  }
  // An increment that fails sets the iterator to end, so the loop stops just as after a full
  // listing. This check tells the two apart; without it a partial list could pick the wrong file.
  if (error) {
    return std::nullopt;
  }
  if (!zkm_files.empty()) {
    // Directory order is unspecified, so the smallest path is taken: with b.zkm and a.zkm present,
    // a.zkm is chosen on each run.
    return *std::min_element(zkm_files.begin(), zkm_files.end());
  }
  // Containers win over loose files. Just the weights file is looked for here; a missing
  // config.json shows up later as an Io error from load_folder.
  if (is_regular(folder / "model.safetensors")) {
    return folder;
  }
  return std::nullopt;
}

std::expected<std::unique_ptr<NeuralScorer>, NeuralError>
build_neural_scorer(const ModelConfig& config, Vocab vocab, const WeightSource& weights,
                    std::optional<format::Metadata> metadata) {
  // Compared first, so a vocabulary of 5 ids beside a vocab_size of 2 reports the difference and
  // not the too small size.
  if (vocab.size != config.vocab_size) {
    return std::unexpected(NeuralError::corrupt(kVocabSizeDiffers));
  }
  // Must come before the weights are loaded, since the loader works from these sizes.
  if (const auto fault = model_config_fault(config)) {
    return std::unexpected(NeuralError::corrupt(*fault));
  }
  auto decoder = load_decoder_weights(weights, config);
  if (!decoder) {
    return std::unexpected(NeuralError::model(std::move(decoder.error())));
  }
  return std::make_unique<NeuralScorer>(std::move(*decoder), std::move(metadata), std::move(vocab));
}

namespace {

std::expected<std::unique_ptr<NeuralScorer>, NeuralError>
load_model_at(const std::filesystem::path& location) {
  std::filesystem::path path = location;
  std::error_code error;
  // A path that does not exist is not a directory, so it goes on to load_container and fails there
  // as a Format error.
  if (std::filesystem::is_directory(location, error)) {
    auto found = find_model_in_dir(location);
    if (!found) {
      return std::unexpected(NeuralError::no_model(location));
    }
    path = std::move(*found);
  }
  const Dtype dtype = model_dtype_from_env();
  // Asked again because find_model_in_dir may have returned a .zkm file or the folder itself.
  auto scorer = std::filesystem::is_directory(path, error) ? load_folder(path, dtype)
                                                           : load_container(path, dtype);
  if (!scorer) {
    return scorer;
  }
  const NeuralScorer& loaded = **scorer;
  base::log_info(kLoadTarget, "神经语言模型已加载",
                 {{"source", base::path_to_utf8(path)},
                  {"name", loaded.metadata() ? loaded.metadata()->name : std::string()},
                  {"layers", loaded.decoder().config.n_layer},
                  {"hidden", loaded.decoder().config.n_embd},
                  {"vocab", loaded.vocab().size}});
  return scorer;
}

} // namespace

std::expected<std::unique_ptr<NeuralScorer>, NeuralError>
load_neural_model(const std::filesystem::path& location) {
  // A model too large for the memory at hand is a failed load like any other: the server runs
  // on without it rather than ending at every start.
  try {
    return load_model_at(location);
  } catch (const std::bad_alloc&) {
    return std::unexpected(NeuralError::model(std::string(kNoMemoryToLoad)));
  } catch (const std::length_error&) {
    // A vector asked for more than its maximum size throws length_error before it tries to
    // allocate, so bad_alloc alone would let absurd sizes escape.
    return std::unexpected(NeuralError::model(std::string(kNoMemoryToLoad)));
  }
}

} // namespace kestrune::neural
