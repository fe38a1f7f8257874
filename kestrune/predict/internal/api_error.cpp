/*
 * Turns a chat service's error answer into a short, single-line text for a PredictError.
 * http_status_error takes the message out of the JSON body with service_message, and
 * short_api_message then cleans and cuts it; api_error applies the same cleaning to a message the
 * caller already has.
 */
#include "kestrune/predict/internal/api_error.h"

#include <nlohmann/json.hpp>

#include "kestrune/base/text.h"

namespace kestrune::predict::internal {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // An empty text is found at every position, so a blank key would make the loop insert "***"
  // without end.
  if (from.empty()) {
    return;
  }
  // The search resumes behind the inserted text, so a key such as "*" does not match its own
  // replacement.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The service's own message in an error body, or empty.
std::string service_message(std::string_view body) {
  // With exceptions off, invalid JSON gives a discarded value, which is not an object and so
  // yields no message.
  const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
  if (!document.is_object()) {
    return {};
  }
  if (const auto error = document.find("error"); error != document.end()) {
    if (error->is_string()) {
      return error->get<std::string>();
    }
    if (error->is_object()) {
      if (const auto message = error->find("message");
          message != error->end() && message->is_string()) {
        return message->get<std::string>();
      }
    }
  }
  // Also reached when "error" is present but holds no text.
  if (const auto message = document.find("message");
      message != document.end() && message->is_string()) {
    return message->get<std::string>();
  }
  return {};
}

} // namespace

std::string without_key(std::string_view text, std::string_view key) {
  std::string masked(text);
  // The trimmed key covers a key sent with blanks around it as well.
  replace_all(masked, base::trim_white_space(key), "***");
  return masked;
}

std::string short_api_message(std::string_view message, std::string_view key) {
  // The key is masked before the cut below; otherwise a key lying across the limit would leave its
  // first part readable.
  std::string text = without_key(base::decode_utf8_lossy(message), key);
  for (char& c : text) {
    // The cast matters where char is signed: the bytes of non-ASCII characters would be negative
    // there and turn into spaces.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      c = ' ';
    }
  }
  const std::string_view trimmed = base::trim_white_space(text);
  return std::string(base::slice_code_points(trimmed, 0, kApiMessageChars));
}

PredictError api_error(std::string_view message, std::string_view key) {
  return PredictError{.kind = PredictErrorKind::Api, .detail = short_api_message(message, key)};
}

PredictError http_status_error(long status, std::string_view body, std::string_view key) {
  std::string detail = "HTTP " + std::to_string(status);
  std::string message = short_api_message(service_message(body), key);
  // A 302 with an HTML body reads "HTTP 302: redirects are not followed", while a 500 with an
  // empty body stays "HTTP 500".
  if (message.empty() && status >= 300 && status < 400) {
    message = "redirects are not followed";
  }
  if (!message.empty()) {
    detail += ": " + message;
  }
  return PredictError{.kind = PredictErrorKind::Api, .detail = std::move(detail)};
}

} // namespace kestrune::predict::internal
