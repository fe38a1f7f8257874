/*
 * Runs the gloss worker on a detached thread and connects it to the engine by a request channel
 * and a result channel. spawn_gloss_filler resolves the key, builds the client, moves the worker's
 * channel ends into the thread and returns a GlossFiller holding the others. The engine queues
 * words with request and later collects whatever has arrived with take_results. A missing key or a
 * thread that cannot start is returned as a PredictError.
 */
#include "kestrune/predict/gloss/cloud_gloss_filler.h"

#include <system_error>
#include <thread>

#include "kestrune/base/log.h"
#include "kestrune/base/thread_name.h"
#include "kestrune/predict/chat_client.h"

namespace kestrune::predict {

namespace {

constexpr std::string_view kTarget = "kestrune_predict::gloss::cloud_gloss_filler";
constexpr std::string_view kThreadName = "kestrune-gloss";

} // namespace

GlossFiller::GlossFiller(base::Sender<GlossRequest> requests,
                         base::Receiver<core::GlossResult> results)
    : requests_(std::move(requests)), results_(std::move(results)) {}

void GlossFiller::request(core::Language language, std::string_view word) {
  // The word is copied into the request because the worker reads it later, when the caller's
  // buffer behind the string_view may be gone.
  if (!requests_.send(GlossRequest{.language = language, .word = std::string(word)})) {
    base::log_warn(kTarget, "释义兜底线程已退出，请求被丢弃");
  }
}

std::vector<core::GlossResult> GlossFiller::take_results() {
  return drain_gloss_results(results_);
}

std::vector<core::GlossResult> drain_gloss_results(base::Receiver<core::GlossResult>& results) {
  std::vector<core::GlossResult> taken;
  // Loops until the channel has nothing ready, so results that arrive during the loop are taken as
  // well. With none waiting, the vector comes back empty.
  while (auto result = results.try_recv()) {
    taken.push_back(std::move(*result));
  }
  return taken;
}

void gloss_thread_main(GlossWorker worker) {
  base::set_current_thread_name(kThreadName);
  // Only an error return is logged; a worker that ends normally leaves no trace here.
  if (auto ended = run_gloss_worker(worker); !ended) {
    base::log_error(kTarget, "释义兜底线程退出", {{"error", to_string(ended.error())}});
  }
}

std::expected<std::unique_ptr<GlossFiller>, PredictError>
spawn_gloss_filler(const platform::PredictConfig& config) {
  std::optional<std::string> key = resolve_api_key(config);
  if (!key) {
    return std::unexpected(PredictError{.kind = PredictErrorKind::NoApiKey,
                                        .detail = platform::api_key_variable(config)});
  }
  ChatClient client = new_chat_client(config, std::move(*key));
  auto [request_sender, request_receiver] = base::make_channel<GlossRequest>();
  auto [result_sender, result_receiver] = base::make_channel<core::GlossResult>();
  GlossWorker worker{
      .requests =
          std::make_unique<internal::ChannelInbox<GlossRequest>>(std::move(request_receiver)),
      .results = std::move(result_sender),
      .client = std::move(client),
      .asked = {},
  };
  try {
    // The worker must be moved, since it holds its inbox in a unique_ptr. If the thread cannot
    // start, this function returns before any GlossFiller exists and the local channel ends are
    // destroyed.
    std::thread(gloss_thread_main, std::move(worker)).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(
        PredictError{.kind = PredictErrorKind::Runtime, .detail = error.code().message()});
  }
  base::log_info(kTarget, "释义兜底已启用");
  return std::make_unique<GlossFiller>(std::move(request_sender), std::move(result_receiver));
}

} // namespace kestrune::predict
