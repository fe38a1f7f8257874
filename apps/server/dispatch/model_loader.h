// Loading the neural sentence model off the main thread: where the model lies, the one-shot
// loader thread "kestrune-model-load", and the main thread's non-blocking pick-up of its one
// result.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

#include "kestrune/base/channel.h"
#include "kestrune/neural/neural_model.h"

namespace kestrune::server {

using ModelLoadResult = std::expected<std::unique_ptr<neural::NeuralScorer>, neural::NeuralError>;
using ModelLoaderReceiver = base::Receiver<ModelLoadResult>;
using ModelLoaderSender = base::Sender<ModelLoadResult>;

// user folder/model (when there is a user folder), then data root/data/model.
std::optional<std::filesystem::path>
resolve_model_dir(const std::optional<std::filesystem::path>& user_folder,
                  const std::filesystem::path& data_root);

// Starts the loader thread; none when it cannot be started.
std::optional<ModelLoaderReceiver> spawn_model_loader(const std::filesystem::path& location);

void model_loader_thread_main(std::filesystem::path location, ModelLoaderSender sender);

// The answers of try_take_loaded_model.
struct ModelNotYet {};
struct ModelLoaderGone {};
using ModelPickUp = std::variant<ModelNotYet, std::unique_ptr<ModelLoadResult>, ModelLoaderGone>;

// Never waits.
ModelPickUp try_take_loaded_model(ModelLoaderReceiver& receiver);

} // namespace kestrune::server
