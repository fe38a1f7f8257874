/*
 * Turns a session's number into decimal text inside a fixed label.
 */
#include "apps/server/ipc/session_id.h"

namespace kestrune::server {

std::string to_debug_string(SessionId session) {
  return "SessionId(" + std::to_string(session.value) + ")";
}

} // namespace kestrune::server
