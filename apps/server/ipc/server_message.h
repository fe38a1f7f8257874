// ServerMessage: a reply to the text-service component, and its JSON writer. The text is fixed
// to the byte, since clients may rely on it: compact, every field present (null when absent),
// fields in declaration order, enumerations by name.
//
//   {"ModeSync":{"session":7,"english":null}}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "apps/server/ipc/frame.h"
#include "apps/server/ipc/session_id.h"

namespace kestrune::server {

enum class KeyOutcome : std::uint8_t {
  Consumed = 0,    // the server used the key; the client must not pass it on
  Passthrough = 1, // the application gets the key
};

// The five reply kinds, known by their wire names as ServerMessage::KeyResult, ...
namespace reply {

// Answers Key and Selection: what became of the key, text to insert, the display after it.
struct KeyResult {
  SessionId session;
  KeyOutcome outcome = KeyOutcome::Consumed;
  std::optional<std::string> commit;
  Frame frame;
  friend bool operator==(const KeyResult&, const KeyResult&) = default;
};

// Answers Commit: the composition committed as typed, or none.
struct Committed {
  SessionId session;
  std::optional<std::string> text;
  friend bool operator==(const Committed&, const Committed&) = default;
};

// Answers Poll.
struct Update {
  SessionId session;
  Frame frame;
  friend bool operator==(const Update&, const Update&) = default;
};

// Answers SyncMode: the mode the status bar asked for (true English), or none.
struct ModeSync {
  SessionId session;
  std::optional<bool> english;
  friend bool operator==(const ModeSync&, const ModeSync&) = default;
};

// Answers Key: the client is to send the selected text back with this request number.
struct RequestSelection {
  SessionId session;
  std::uint64_t request = 0;
  friend bool operator==(const RequestSelection&, const RequestSelection&) = default;
};

} // namespace reply

struct ServerMessage {
  using KeyResult = reply::KeyResult;
  using Committed = reply::Committed;
  using Update = reply::Update;
  using ModeSync = reply::ModeSync;
  using RequestSelection = reply::RequestSelection;

  using Kind = std::variant<KeyResult, Committed, Update, ModeSync, RequestSelection>;

  Kind kind;

  SessionId session() const;
  // "KeyResult", "Committed", "Update", "ModeSync", "RequestSelection".
  std::string_view kind_name() const;

  friend bool operator==(const ServerMessage&, const ServerMessage&) = default;
};

// Appends the JSON text of a reply to `out`.
void serialize_server_message(const ServerMessage& message, std::string& out);

// Appends the JSON text of a frame to `out`.
void serialize_frame(const Frame& frame, std::string& out);

} // namespace kestrune::server
