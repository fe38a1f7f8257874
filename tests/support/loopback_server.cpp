/*
 * Looks up headers of recorded requests and builds the JSON body of a canned chat completion.
 */
#include "tests/support/loopback_server.h"

#include <nlohmann/json.hpp>

#include "kestrune/base/text.h"

namespace kestrune::test_support {

std::string RecordedRequest::header(std::string_view name) const {
  const std::string wanted = base::ascii_lower(name);
  // The first match wins; an absent header and an empty one look the same to the caller.
  for (const auto& [key, value] : headers) {
    if (base::ascii_lower(key) == wanted) {
      return value;
    }
  }
  return {};
}

std::string chat_reply(std::string_view content) {
  nlohmann::json reply = {
      {"id", "loopback"},
      {"object", "chat.completion"},
      {"model", "loopback"},
      {"choices",
       {{{"index", 0},
         {"message", {{"role", "assistant"}, {"content", std::string(content)}}},
         {"finish_reason", "stop"}}}},
  };
  // Throws if content is not valid UTF-8.
  return reply.dump();
}

} // namespace kestrune::test_support
