// The requests of one typing session, as the text-service component sends them, for the
// benchmarks that drive the dispatcher or the real program.
#pragma once

#include <cstdint>

#include "apps/server/ipc/client_message.h"

namespace kestrune::bench {

inline constexpr server::SessionId kBenchSession{1};

inline server::ClientMessage open_session() {
  return {server::ClientMessage::OpenSession{
      .session = kBenchSession, .app = "notepad.exe", .protocol = server::kProtocolVersion}};
}

// A lower-case letter, with the upper-case letter's virtual-key code.
inline server::ClientMessage letter_key(char letter) {
  return {server::ClientMessage::Key{
      .session = kBenchSession,
      .event = {.virtual_key = static_cast<std::uint32_t>(letter - 'a' + 'A'),
                .character = static_cast<char32_t>(letter)}}};
}

inline server::ClientMessage escape_key() {
  constexpr std::uint32_t kVkEscape = 27;
  return {server::ClientMessage::Key{.session = kBenchSession,
                                     .event = {.virtual_key = kVkEscape}}};
}

inline server::ClientMessage position_candidates() {
  constexpr server::ScreenRect kCaret{.left = 400, .top = 300, .right = 402, .bottom = 320};
  return {server::ClientMessage::PositionCandidates{.session = kBenchSession, .rect = kCaret}};
}

} // namespace kestrune::bench
