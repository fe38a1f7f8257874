/*
 * Tries the configured chat service once on a detached thread and hands the outcome back through a
 * channel. start_connection_test resolves the key and builds the client, connection_test_thread
 * times the exchange through run_connection_test, logs the outcome and sends it, and
 * poll_connection_test picks it up. An expected carries success or failure the whole way, so a
 * failed request reaches the poller as a PredictError.
 */
#include "kestrune/predict/connection_test.h"

#include <system_error>
#include <thread>
#include <utility>

#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "kestrune/base/thread_name.h"

namespace kestrune::predict {
namespace {

constexpr std::string_view kTarget = "kestrune_predict::connection::test";

} // namespace

std::uint64_t elapsed_milliseconds(std::chrono::nanoseconds elapsed) {
  const auto count = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // A negative span becomes 0; cast directly, -5 ms would turn into a number close to 2^64. A span
  // of 1,999,999 ns gives 1.
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

ConnectionTestOutcome run_connection_test(ChatClient& client, std::string_view model,
                                          const base::Clock& clock) {
  // The clock starts before the request is built and stops after the reply is decoded, so elapsed
  // covers more than network time. A failed test reports no elapsed time.
  const auto started = clock.monotonic();
  auto answer =
      client.chat_completion(kConnectionTestSystem, kConnectionTestUser, kConnectionTestMaxTokens);
  if (!answer) {
    return std::unexpected(std::move(answer.error()));
  }
  return ConnectionTestReport{
      .model = std::string(model),
      .reply = std::string(base::trim_white_space(*answer)),
      .elapsed = clock.monotonic() - started,
  };
}

void connection_test_thread(ChatClient client, base::Sender<ConnectionTestOutcome> sender,
                            std::string model) {
  base::set_current_thread_name(kConnectionTestThread);
  ConnectionTestOutcome outcome = run_connection_test(client, model);
  if (outcome) {
    base::log_info(kTarget, "云服务连通性测试成功",
                   {{"model", outcome->model},
                    {"elapsed_ms", elapsed_milliseconds(outcome->elapsed)},
                    {"reply", outcome->reply}});
  } else {
    base::log_warn(kTarget, "云服务连通性测试失败", {{"error", to_string(outcome.error())}});
  }
  // This stays last because the move empties outcome, which the log lines above still read.
  sender.send(std::move(outcome)); // nobody waits any more: dropped
}

std::expected<ConnectionTestReceiver, PredictError>
start_connection_test(const platform::PredictConfig& config) {
  auto key = resolve_api_key(config);
  if (!key) {
    return std::unexpected(PredictError{.kind = PredictErrorKind::NoApiKey,
                                        .detail = platform::api_key_variable(config)});
  }
  ChatClient client = new_chat_client(config, std::move(*key));
  auto [sender, receiver] = base::make_channel<ConnectionTestOutcome>();
  try {
    // The thread gets its own copy of config.model, so config need not outlive this call. Dropping
    // the receiver does not stop the test.
    std::thread(connection_test_thread, std::move(client), std::move(sender), config.model)
        .detach();
  } catch (const std::system_error& error) {
    return std::unexpected(
        PredictError{.kind = PredictErrorKind::Runtime, .detail = error.code().message()});
  }
  return ConnectionTestReceiver(std::move(receiver));
}

std::optional<ConnectionTestOutcome> poll_connection_test(ConnectionTestReceiver& receiver) {
  // The outcome can be taken only once. Later polls give nullopt again, so the caller should stop
  // after the first answer.
  auto outcome = receiver.receiver_.try_recv();
  if (!outcome) {
    return std::nullopt; // not yet, or never (a sender dropped without a value)
  }
  return std::move(*outcome);
}

} // namespace kestrune::predict
