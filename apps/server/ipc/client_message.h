// ClientMessage: a request of the text-service component, as one frame of the pipe carries
// it, with the records inside (SessionId, KeyEvent, KeyModifiers, ScreenRect), and the decoder
// of a request body.
//
// A body is a JSON object with one member named after the kind, whose value holds the kind's
// fields either by name or as an array in declaration order:
//   {"Poll":{"session":7}}   {"Poll":[7]}
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "apps/server/ipc/frame_error.h"
#include "apps/server/ipc/session_id.h"

namespace kestrune::server {

// The protocol version this server speaks; a client reports its own in OpenSession.
inline constexpr std::uint32_t kProtocolVersion = 4;

struct KeyModifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool win = false;
  bool caps = false;         // Caps Lock is on
  bool english_mode = false; // the client is in its English mode

  friend bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};

struct KeyEvent {
  std::uint32_t virtual_key = 0;     // the Windows virtual-key code
  std::optional<char32_t> character; // the character the key produces, if any
  KeyModifiers modifiers;

  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// A rectangle in screen pixels.
struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// The thirteen request kinds, known by their wire names as ClientMessage::OpenSession, ...
namespace request {

// A session begins in the application `app` (its program file name).
struct OpenSession {
  SessionId session;
  std::optional<std::string> app;
  std::uint32_t protocol = 0;
  friend bool operator==(const OpenSession&, const OpenSession&) = default;
};

// A key went down.
struct Key {
  SessionId session;
  KeyEvent event;
  friend bool operator==(const Key&, const Key&) = default;
};

// The focus leaves: finish the composition.
struct Commit {
  SessionId session;
  friend bool operator==(const Commit&, const Commit&) = default;
};

// Fetch the current display state.
struct Poll {
  SessionId session;
  friend bool operator==(const Poll&, const Poll&) = default;
};

// The text before the caret.
struct Surrounding {
  SessionId session;
  std::string text;
  friend bool operator==(const Surrounding&, const Surrounding&) = default;
};

// Whether the field is a private (password) field; "private" on the wire.
struct Privacy {
  SessionId session;
  bool is_private = false;
  friend bool operator==(const Privacy&, const Privacy&) = default;
};

// The selected text, answering the RequestSelection with the same `request` number.
struct Selection {
  SessionId session;
  std::uint64_t request = 0;
  std::string text;
  ScreenRect rect;
  friend bool operator==(const Selection&, const Selection&) = default;
};

// The caret rectangle, for placing the candidate window.
struct PositionCandidates {
  SessionId session;
  ScreenRect rect;
  friend bool operator==(const PositionCandidates&, const PositionCandidates&) = default;
};

struct HideCandidates {
  SessionId session;
  friend bool operator==(const HideCandidates&, const HideCandidates&) = default;
};

// The client switched to English (true) or Chinese (false) mode.
struct ModeChanged {
  SessionId session;
  bool english = false;
  friend bool operator==(const ModeChanged&, const ModeChanged&) = default;
};

// Ask whether the status bar requested a mode switch.
struct SyncMode {
  SessionId session;
  friend bool operator==(const SyncMode&, const SyncMode&) = default;
};

// The user switched to another input method.
struct ImeSwitched {
  SessionId session;
  friend bool operator==(const ImeSwitched&, const ImeSwitched&) = default;
};

struct CloseSession {
  SessionId session;
  friend bool operator==(const CloseSession&, const CloseSession&) = default;
};

} // namespace request

struct ClientMessage {
  using OpenSession = request::OpenSession;
  using Key = request::Key;
  using Commit = request::Commit;
  using Poll = request::Poll;
  using Surrounding = request::Surrounding;
  using Privacy = request::Privacy;
  using Selection = request::Selection;
  using PositionCandidates = request::PositionCandidates;
  using HideCandidates = request::HideCandidates;
  using ModeChanged = request::ModeChanged;
  using SyncMode = request::SyncMode;
  using ImeSwitched = request::ImeSwitched;
  using CloseSession = request::CloseSession;

  // The variant index is the kind's index on the wire.
  using Kind = std::variant<OpenSession, Key, Commit, Poll, Surrounding, Privacy, Selection,
                            PositionCandidates, HideCandidates, ModeChanged, SyncMode, ImeSwitched,
                            CloseSession>;

  Kind kind;

  SessionId session() const;
  // The kind's name as on the wire: "OpenSession", "Key", ...
  std::string_view kind_name() const;

  friend bool operator==(const ClientMessage&, const ClientMessage&) = default;
};

// The largest nesting of arrays and objects a request body may have; real requests nest four
// deep, and the limit keeps a hostile body from exhausting the stack.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Decodes one request body (the bytes of a frame).
std::expected<ClientMessage, JsonError> deserialize_client_message(std::string_view body);

} // namespace kestrune::server
