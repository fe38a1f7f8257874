/*
 * Finds the local sentence model and loads it on a detached thread, so the caller need not wait
 * for it. The thread scores one text before handing the model over, and sends either the model or
 * the error through a channel. The caller keeps the receiving end and polls it without blocking.
 */
#include "apps/server/dispatch/model_loader.h"

#include <chrono>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "kestrune/base/log.h"
#include "kestrune/base/path.h"
#include "kestrune/base/thread_name.h"

namespace kestrune::server {

namespace {
constexpr const char* kTarget = "kestrune_windows_server::dispatch::rescore::loader";
} // namespace

std::optional<std::filesystem::path>
resolve_model_dir(const std::optional<std::filesystem::path>& user_folder,
                  const std::filesystem::path& data_root) {
  // A model in the user's folder wins; a folder without one falls through to the data root.
  if (user_folder) {
    if (auto found = neural::find_model_in_dir(*user_folder / "model")) {
      return found;
    }
  }
  return neural::find_model_in_dir(data_root / "data" / "model");
}

void model_loader_thread_main(std::filesystem::path location, ModelLoaderSender sender) {
  const auto started = std::chrono::steady_clock::now();
  ModelLoadResult result = neural::load_neural_model(location);
  if (result) {
    static const std::string kWarmUpText = "的";
    // Pays the first-use set-up here rather than on the first real scoring.
    auto warm_up = (*result)->score("", std::span<const std::string>(&kWarmUpText, 1));
    if (!warm_up) {
      // A model that loads but cannot score is dropped here, so the receiver gets the scoring
      // error instead.
      result = std::unexpected(std::move(warm_up.error()));
    }
  }
  if (result) {
    const auto total_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - started)
                              .count();
    base::log_info(kTarget, "本地整句模型已加载并预热",
                   {{"path", base::path_to_utf8(location)},
                    {"total_ms", static_cast<std::int64_t>(total_ms)}});
  }
  // A receiver that is gone drops the result, and with it a loaded model.
  sender.send(std::move(result));
}

std::optional<ModelLoaderReceiver> spawn_model_loader(const std::filesystem::path& location) {
  auto [sender, receiver] = base::make_channel<ModelLoadResult>();
  try {
    // The path is captured by copy because the detached thread may outlive the caller's reference.
    std::thread([location, sender = std::move(sender)]() mutable {
      base::set_current_thread_name("kestrune-model-load");
      model_loader_thread_main(std::move(location), std::move(sender));
    }).detach();
  } catch (const std::system_error& error) {
    base::log_warn(kTarget, "起不了模型加载线程，本地整句模型不用", {{"error", error.what()}});
    return std::nullopt;
  }
  // A structured binding is not moved implicitly on return, hence the explicit move.
  return std::move(receiver);
}

// A failed load also arrives as a result, so the caller still has to check what it holds.
ModelPickUp try_take_loaded_model(ModelLoaderReceiver& receiver) {
  auto received = receiver.try_recv();
  if (received) {
    return std::make_unique<ModelLoadResult>(std::move(*received));
  }
  if (received.error() == base::RecvError::Disconnected) {
    return ModelLoaderGone{};
  }
  return ModelNotYet{};
}

} // namespace kestrune::server
