/*
 * Runs the prediction worker on a detached thread and links it to the engine through two channels,
 * one for requests and one for results. spawn_cloud_predictor resolves the key, builds the client,
 * moves one end of each channel into the worker and keeps the opposite ends in a CloudPredictor.
 * The engine then posts with request and polls with take_result. If the key is missing or the
 * thread cannot start, the caller gets a PredictError and no predictor.
 */
#include "kestrune/predict/cloud_predictor.h"

#include <limits>
#include <system_error>
#include <thread>

#include "kestrune/base/log.h"
#include "kestrune/base/thread_name.h"
#include "kestrune/predict/chat_client.h"
#include "kestrune/predict/internal/http_url.h"

namespace kestrune::predict {

namespace {

constexpr std::string_view kTarget = "kestrune_predict::cloud_predictor";
constexpr std::string_view kThreadName = "kestrune-predict";

} // namespace

CloudPredictor::CloudPredictor(base::Sender<core::PredictRequest> requests,
                               base::Receiver<core::PredictResult> results,
                               core::PredictSettings settings)
    : requests_(std::move(requests)), results_(std::move(results)), settings_(settings) {}

void CloudPredictor::request(core::PredictRequest request) {
  // A failed send means the worker has gone. The caller is not told: the request is lost and only
  // the warning shows it.
  if (!requests_.send(std::move(request))) {
    base::log_warn(kTarget, "联想线程已退出，请求被丢弃");
  }
}

std::optional<core::PredictResult> CloudPredictor::take_result() {
  // Takes one result per call, so a caller that wants all waiting results must call until it gets
  // nullopt.
  if (auto result = results_.try_recv()) {
    return std::move(*result);
  }
  return std::nullopt;
}

core::PredictSettings predict_settings(const platform::PredictConfig& config) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Zero slots count as one for the item limit only; the slots field itself is passed on
  // unchanged. So 0 slots give 3 items and 5 give 7. Comparing with kMax - 2 before adding keeps a
  // huge value from wrapping round to a tiny limit.
  const std::uint64_t slots = std::max<std::uint64_t>(config.slots, 1);
  return core::PredictSettings{.lookback = config.lookback,
                               .lookahead = config.lookahead,
                               .slots = config.slots,
                               .max_items = slots > kMax - 2 ? kMax : slots + 2,
                               .sentence = config.sentence};
}

void predict_thread_main(PredictWorker worker) {
  base::set_current_thread_name(kThreadName);
  if (auto ended = run_predict_worker(worker); !ended) {
    base::log_error(kTarget, "联想线程退出", {{"error", to_string(ended.error())}});
  }
}

std::expected<std::unique_ptr<CloudPredictor>, PredictError>
spawn_cloud_predictor(const platform::PredictConfig& config) {
  std::optional<std::string> key = resolve_api_key(config);
  if (!key) {
    return std::unexpected(PredictError{.kind = PredictErrorKind::NoApiKey,
                                        .detail = platform::api_key_variable(config)});
  }
  ChatClient client = new_chat_client(config, std::move(*key));
  auto [request_sender, request_receiver] = base::make_channel<core::PredictRequest>();
  auto [result_sender, result_receiver] = base::make_channel<core::PredictResult>();
  PredictWorker worker{
      .requests = std::make_unique<internal::ChannelInbox<core::PredictRequest>>(
          std::move(request_receiver)),
      .results = std::move(result_sender),
      .client = std::move(client),
      .cache = {},
      .debounce_ms = config.debounce_ms,
  };
  try {
    // The worker is moved into the thread, which owns it from then on. As the thread is detached,
    // nothing can join it; closing the channels is what ends it.
    std::thread(predict_thread_main, std::move(worker)).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(
        PredictError{.kind = PredictErrorKind::Runtime, .detail = error.code().message()});
  }
  // The address may carry user information; the log never does.
  base::log_info(kTarget, "云联想已启用",
                 {{"base_url", internal::without_user_info(config.base_url)},
                  {"model", config.model},
                  {"lookback", config.lookback},
                  {"lookahead", config.lookahead}});
  return std::make_unique<CloudPredictor>(std::move(request_sender), std::move(result_receiver),
                                          predict_settings(config));
}

} // namespace kestrune::predict
