/*
 * Sends one chat-completion request as JSON over HTTP POST and turns the reply into text or a
 * PredictError. new_chat_client sets up the client; each chat_completion call then checks the
 * address and the key, builds the body with request_body, posts it through the transport and lets
 * first_content pick the answer. One monotonic deadline, fixed before the post, is looked at again
 * once the reply has arrived and once it is decoded. Text from the service has the key masked
 * before it is logged or returned.
 */
#include "kestrune/predict/chat_client.h"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>

#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "kestrune/predict/internal/api_error.h"
#include "kestrune/predict/internal/deadline.h"
#include "kestrune/predict/internal/http_client.h"

namespace kestrune::predict {

namespace {

constexpr std::string_view kTarget = "kestrune_predict::chat_client";

// The order must match the enumerators of ReasoningEffort, because both conversions below treat
// the index as the enum value: High is 4 and kEffortWords[4] is "high". A new enumerator needs its
// word at the same position.
constexpr std::array<std::string_view, 6> kEffortWords = {"none",   "minimal", "low",
                                                          "medium", "high",    "xhigh"};

bool is_blank(std::string_view text) {
  return base::trim_white_space(text).empty();
}

// A header value must stay one header: a key with a line break or another control character
// (a tab aside) is never sent.
bool fits_in_a_header(std::string_view key) {
  for (const char c : key) {
    // Where char is signed, a UTF-8 byte such as 0xE4 would be -28 and fall under the 0x20 test;
    // as unsigned it is 228 and passes.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
      return false;
    }
  }
  return true;
}

std::string request_body(std::string_view system, std::string_view user, const std::string& model,
                         std::optional<ReasoningEffort> effort, std::uint32_t max_tokens) {
  using Json = nlohmann::ordered_json;
  Json body = Json::object();
  body["messages"] = Json::array({
      Json{{"role", "system"}, {"content", std::string(system)}},
      Json{{"role", "user"}, {"content", std::string(user)}},
  });
  body["model"] = model;
  // An unset effort leaves the field out altogether, which differs from ReasoningEffort::None:
  // that one is sent as "none".
  if (effort) {
    body["reasoning_effort"] = std::string(reasoning_effort_word(*effort));
  }
  body["response_format"] = Json{{"type", "json_object"}};
  body["max_tokens"] = max_tokens;
  body["temperature"] = 0.3;
  // The -1 gives compact JSON on one line. With the replace handler, invalid UTF-8 in a message
  // becomes U+FFFD; the default strict handler would throw from here instead.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

base::LogField optional_field(std::string_view name, const std::optional<std::string>& value) {
  if (value) {
    return {name, *value};
  }
  // Turning quoting off is meant to keep a missing value apart from a service that really sent the
  // text "none".
  base::LogField field{name, "none"};
  field.quoted = false;
  return field;
}

// The first usable content of a chat-completion response; NoContent when no choice has one,
// Api when the body is not such a response. What the service sent is logged without `key`.
std::expected<std::string, PredictError> first_content(std::string_view body,
                                                      std::string_view key) {
  const PredictError unreadable{.kind = PredictErrorKind::Api,
                                .detail = "the reply is not a chat-completion response"};
  // The false turns exceptions off: malformed JSON gives a discarded value, which is not an object
  // and so fails the next check as Api.
  const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
  if (!document.is_object()) {
    return std::unexpected(unreadable);
  }
  const auto choices = document.find("choices");
  // Missing or null choices count as a valid reply with nothing in it, hence NoContent; choices of
  // another type make the reply unreadable, hence Api. The same split between null and a wrong
  // type runs through the fields below.
  if (choices == document.end() || choices->is_null()) {
    return std::unexpected(PredictError{.kind = PredictErrorKind::NoContent});
  }
  if (!choices->is_array()) {
    return std::unexpected(unreadable);
  }
  // Choices are checked in order, and only as far as the first usable one. With contents " " and
  // "ok", the first is blank and skipped, and "ok" is returned; a malformed third choice would go
  // unnoticed, while a malformed first one fails the whole reply.
  for (const nlohmann::json& choice : *choices) {
    if (!choice.is_object()) {
      return std::unexpected(unreadable);
    }
    std::optional<std::string> finish_reason;
    if (const auto reason = choice.find("finish_reason"); reason != choice.end()) {
      if (reason->is_string()) {
        finish_reason = internal::without_key(reason->get<std::string>(), key);
      } else if (!reason->is_null()) {
        return std::unexpected(unreadable);
      }
    }
    std::optional<std::string> content;
    if (const auto message = choice.find("message");
        message != choice.end() && !message->is_null()) {
      if (!message->is_object()) {
        return std::unexpected(unreadable);
      }
      if (const auto text = message->find("content"); text != message->end()) {
        if (text->is_string()) {
          content = text->get<std::string>();
        } else if (!text->is_null()) {
          return std::unexpected(unreadable);
        }
      }
    }
    base::log_debug(kTarget, "联想回复结束原因", {optional_field("finish_reason", finish_reason)});
    if (content && !is_blank(*content)) {
      return std::move(*content);
    }
  }
  return std::unexpected(PredictError{.kind = PredictErrorKind::NoContent});
}

} // namespace

std::string_view reasoning_effort_word(ReasoningEffort effort) {
  // The index is not checked, so effort must be one of the six enumerators.
  return kEffortWords[static_cast<std::size_t>(effort)];
}

std::optional<ReasoningEffort> parse_reasoning_effort(std::string_view text) {
  // For example " High " becomes "high", matches index 4 and gives ReasoningEffort::High.
  const std::string word = base::ascii_lower(base::trim_white_space(text));
  for (std::size_t i = 0; i < kEffortWords.size(); ++i) {
    if (word == kEffortWords[i]) {
      return static_cast<ReasoningEffort>(i);
    }
  }
  return std::nullopt;
}

// These are defaulted here and not in the header, because destroying the unique_ptr needs the
// complete HttpClient type, which the header only declares.
ChatClient::ChatClient(ChatClient&&) noexcept = default;
ChatClient& ChatClient::operator=(ChatClient&&) noexcept = default;
ChatClient::~ChatClient() = default;

std::expected<std::string, PredictError> ChatClient::chat_completion(std::string_view system,
                                                                     std::string_view user,
                                                                     std::uint32_t max_tokens) {
  // No time at all: the deadline has passed before the exchange could begin.
  if (timeout_ms_ == 0) {
    return std::unexpected(PredictError{.kind = PredictErrorKind::Timeout, .timeout_ms = 0});
  }
  // The address is parsed on each call, so a bad base URL shows up here as an Api error and not
  // when the client is built. api_base_ has no trailing slash, so the joined path gets exactly
  // one.
  auto url = internal::parse_http_url(api_base_ + "/chat/completions");
  if (!url) {
    return std::unexpected(internal::api_error("invalid base URL: " + url.error(), key_));
  }
  if (!fits_in_a_header(key_)) {
    return std::unexpected(
        internal::api_error("the API key holds a line break or another control character", key_));
  }

  internal::HttpRequest request{
      .url = std::move(*url),
      .headers = {{"Authorization", "Bearer " + key_},
                  {"Content-Type", "application/json"},
                  {"Accept", "application/json"},
                  {"User-Agent", "kestrune"}},
      .body = request_body(system, user, model_, reasoning_effort_, max_tokens),
  };
  // A time-out too large for the clock means no limit.
  std::optional<std::chrono::milliseconds> limit;
  const std::optional<internal::MonotonicTime> deadline =
      timeout_ms_ <= static_cast<std::uint64_t>(std::chrono::milliseconds::max().count())
          ? internal::deadline_after(clock_->monotonic(), timeout_ms_)
          : std::nullopt;
  if (deadline) {
    // A deadline exists only when timeout_ms_ passed the range check above, so this cast to a
    // signed count cannot overflow. Without a deadline, limit stays empty and past_deadline is
    // false at each check.
    limit = std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(timeout_ms_));
  }
  const PredictError timed_out{.kind = PredictErrorKind::Timeout, .timeout_ms = timeout_ms_};
  // Reading and decoding the reply belong to the exchange too.
  const auto past_deadline = [&] { return deadline && clock_->monotonic() >= *deadline; };

  auto response = transport_->post(request, limit);
  if (!response) {
    if (response.error().kind == internal::HttpError::Kind::Timeout) {
      return std::unexpected(timed_out);
    }
    return std::unexpected(internal::api_error(response.error().message, key_));
  }
  // Checked before the status, so an error reply that arrives too late is reported as Timeout and
  // not as Api.
  if (past_deadline()) {
    return std::unexpected(timed_out);
  }
  // The whole 2xx range goes on to decoding. A 204 with an empty body therefore passes here, but
  // first_content then rejects the body as unreadable.
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(internal::http_status_error(response->status, response->body, key_));
  }
  auto content = first_content(response->body, key_);
  // Lateness wins over whatever decoding gave: a good answer is dropped, and an Api or NoContent
  // error is replaced by Timeout.
  if (past_deadline()) {
    return std::unexpected(timed_out);
  }
  if (content) {
    // A service may echo the request, the key included, in its reply as in its errors: what
    // it says goes into logs, candidates and the personal glossary, so the key never does.
    *content = internal::without_key(*content, key_);
    base::log_debug(kTarget, "模型回复", {{"content", *content}});
  }
  return content;
}

ChatClient new_chat_client(const platform::PredictConfig& config, std::string key) {
  return new_chat_client(
      config, std::move(key),
      internal::new_system_http_client(internal::ProxyEnvironment::from_process()));
}

ChatClient new_chat_client(const platform::PredictConfig& config, std::string key,
                           std::unique_ptr<internal::HttpClient> transport,
                           std::shared_ptr<const base::Clock> clock) {
  ChatClient client;
  // The process-wide clock lives as long as the program: it is shared without ownership.
  client.clock_ =
      clock ? std::move(clock)
            : std::shared_ptr<const base::Clock>(std::shared_ptr<void>(), &base::default_clock());
  std::string_view base = config.base_url;
  // Strips every trailing slash, so "host/v1//" becomes "host/v1"; a base made of slashes alone
  // ends up empty.
  while (base.ends_with('/')) {
    base.remove_suffix(1);
  }
  client.api_base_ = std::string(base);
  client.key_ = std::move(key);
  client.transport_ = std::move(transport);
  client.model_ = config.model;
  client.timeout_ms_ = config.timeout_ms;
  const std::string effort = base::ascii_lower(base::trim_white_space(config.reasoning_effort));
  // An empty setting is silently left unset, while an unknown word is also logged. In both cases
  // reasoning_effort_ stays empty and request_body omits the field.
  if (!effort.empty()) {
    client.reasoning_effort_ = parse_reasoning_effort(effort);
    if (!client.reasoning_effort_) {
      base::log_warn(kTarget, "reasoning_effort 不认识，不发这个参数", {{"value", effort}});
    }
  }
  return client;
}

} // namespace kestrune::predict
