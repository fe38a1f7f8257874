// The cloud connection test of the settings program: one minimal chat request with the
// [predict] section as configured, on a thread of its own ("kestrune-connection-test"), whose
// outcome the caller polls without blocking.
//
//   auto test = predict::start_connection_test(config.predict);   // NoApiKey, Runtime
//   ... later, and again until it answers:
//   if (auto outcome = predict::poll_connection_test(*test)) { ...report or PredictError... }
//
// The test does not look at `enabled`, `sentence` or `slots`; the client's time-out bounds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kestrune/base/channel.h"
#include "kestrune/base/clock.h"
#include "kestrune/platform/predict_config.h"
#include "kestrune/predict/chat_client.h"
#include "kestrune/predict/predict_error.h"

namespace kestrune::predict {

inline constexpr std::string_view kConnectionTestThread = "kestrune-connection-test";
inline constexpr std::string_view kConnectionTestSystem = "你是输入法的连通性测试。";
inline constexpr std::string_view kConnectionTestUser =
    "回复 JSON 对象 {\"ok\": true}，不要别的内容。";
inline constexpr std::uint32_t kConnectionTestMaxTokens = 32;

struct ConnectionTestReport {
  std::string model; // as configured, not as the service names it
  std::string reply; // the answer without white space at either end
  std::chrono::nanoseconds elapsed{0};

  friend bool operator==(const ConnectionTestReport&, const ConnectionTestReport&) = default;
};

using ConnectionTestOutcome = std::expected<ConnectionTestReport, PredictError>;

// The receiving end of one test's outcome.
class ConnectionTestReceiver {
public:
  explicit ConnectionTestReceiver(base::Receiver<ConnectionTestOutcome> receiver)
      : receiver_(std::move(receiver)) {}

private:
  friend std::optional<ConnectionTestOutcome> poll_connection_test(ConnectionTestReceiver&);
  base::Receiver<ConnectionTestOutcome> receiver_;
};

// Resolves the key, builds the client and starts the test thread, then returns at once.
std::expected<ConnectionTestReceiver, PredictError>
start_connection_test(const platform::PredictConfig& config);

// The outcome once the test thread has sent it; none before. Never blocks.
std::optional<ConnectionTestOutcome> poll_connection_test(ConnectionTestReceiver& receiver);

// One exchange, blocking this thread until it has ended; `clock` times it.
ConnectionTestOutcome run_connection_test(ChatClient& client, std::string_view model,
                                          const base::Clock& clock = base::default_clock());

// The test thread: runs the test, logs its outcome, sends it (dropped when nobody waits).
void connection_test_thread(ChatClient client, base::Sender<ConnectionTestOutcome> sender,
                            std::string model);

// Whole milliseconds, rounded down.
std::uint64_t elapsed_milliseconds(std::chrono::nanoseconds elapsed);

} // namespace kestrune::predict
