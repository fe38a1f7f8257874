// ChatClient: the road to the OpenAI-compatible chat-completion service. Each cloud worker,
// and each connection test of the settings program, builds one from [predict] and a key and
// uses it on its own thread, one request at a time.
//
//   auto key = predict::resolve_api_key(config.predict);          // none: NoApiKey
//   auto client = predict::new_chat_client(config.predict, *key);
//   auto reply = client.chat_completion(system_text, user_text, 200);
//
// A call blocks its thread until the answer has been read or the client's time-out has passed;
// the time-out bounds the whole exchange. The key goes only into the Authorization header:
// error texts never hold it, nor headers or bodies beyond a short message.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kestrune/base/clock.h"
#include "kestrune/platform/predict_config.h"
#include "kestrune/predict/predict_error.h"

namespace kestrune::predict {

namespace internal {
class HttpClient;
} // namespace internal

// The key in this order: the protected `api_key` of config.toml, a plain `api_key`, then the
// variable that `api_key_env` names; none when all are blank or missing.
using platform::resolve_api_key;

enum class ReasoningEffort : std::uint8_t { None, Minimal, Low, Medium, High, XHigh };

// "none", "minimal", "low", "medium", "high", "xhigh".
std::string_view reasoning_effort_word(ReasoningEffort effort);

// The value of a [predict] `reasoning_effort` text (trimmed, ASCII lower-cased); none for an
// empty or unknown text.
std::optional<ReasoningEffort> parse_reasoning_effort(std::string_view text);

class ChatClient {
public:
  ChatClient(ChatClient&&) noexcept;
  ChatClient& operator=(ChatClient&&) noexcept;
  ~ChatClient();

  // One non-streaming request of a system and a user message; the content of the first
  // choice whose content is not blank, as sent but with the key masked ("***") should the
  // service echo it. Errors: Timeout (the time-out passed before the answer was read and
  // decoded, or it is 0), Api (connection, TLS, HTTP status, an unreadable reply, a reply over
  // 256 KiB), NoContent.
  std::expected<std::string, PredictError>
  chat_completion(std::string_view system, std::string_view user, std::uint32_t max_tokens);

  const std::string& api_base() const { return api_base_; }
  const std::string& model() const { return model_; }
  std::uint64_t timeout_ms() const { return timeout_ms_; }
  std::optional<ReasoningEffort> reasoning_effort() const { return reasoning_effort_; }

private:
  friend ChatClient new_chat_client(const platform::PredictConfig&, std::string,
                                    std::unique_ptr<internal::HttpClient>,
                                    std::shared_ptr<const base::Clock>);
  ChatClient() = default;

  std::string api_base_;
  std::string key_;
  std::unique_ptr<internal::HttpClient> transport_;
  std::shared_ptr<const base::Clock> clock_; // the deadline's monotonic time
  std::string model_;
  std::uint64_t timeout_ms_ = 5000;
  std::optional<ReasoningEffort> reasoning_effort_;
};

// Never fails: an unusable base URL fails each request instead, and an unknown
// `reasoning_effort` is logged and left out. Proxies come from the environment as it is now.
ChatClient new_chat_client(const platform::PredictConfig& config, std::string key);

// The same over a transport and a clock of the caller's (tests); no clock means the system's.
ChatClient new_chat_client(const platform::PredictConfig& config, std::string key,
                           std::unique_ptr<internal::HttpClient> transport,
                           std::shared_ptr<const base::Clock> clock = nullptr);

} // namespace kestrune::predict
