/*
 * Parses one client request from JSON: an object with a single member, whose name selects the kind
 * and whose value holds the fields. The work is driven by constant tables: kKinds maps a name to a
 * reader, RecordLayout lists a record's fields, and each field carries the function that fills its
 * member. Readers return false on failure and leave the error in the shared JsonReader, so a
 * caller must stop at the first false. The order of kKinds must match the variant, because
 * kind_name looks names up by index.
 */
#include "apps/server/ipc/client_message.h"

#include <array>
#include <limits>

#include "apps/server/ipc/internal/json_reader.h"
#include "kestrune/base/text.h"

namespace kestrune::server {
namespace {

using internal::JsonNumber;
using internal::JsonReader;

// Each record is read from an object with its fields by name or from an array with them in
// declaration order. A value-level error is positioned once the record's closing bracket has
// been read past, so it points at the end of the record it concerns.

enum class Presence : std::uint8_t {
  Required,      // missing in either form is an error
  // Left out by name, the field keeps its initial value and no error is raised.
  NullIfMissing, // may be left out by name (none), but the array form must give it
  Defaulted,     // may be left out in both forms (a short array stops before it)
};

template <class Record> struct Field {
  std::string_view name;
  Presence presence;
  // A plain function pointer rather than std::function, so that whole layouts can be constexpr
  // arrays.
  bool (*read)(JsonReader&, Record&);
};

// ---- values ----------------------------------------------------------------------------

bool read_value(JsonReader& r, bool& out);
bool read_value(JsonReader& r, std::uint32_t& out);
bool read_value(JsonReader& r, std::uint64_t& out);
bool read_value(JsonReader& r, std::int32_t& out);
bool read_value(JsonReader& r, std::string& out);
bool read_value(JsonReader& r, std::optional<std::string>& out);
bool read_value(JsonReader& r, std::optional<char32_t>& out);
bool read_value(JsonReader& r, SessionId& out);
// The record overloads are defined after the field template that calls them, so they have to be
// declared before it.
bool read_value(JsonReader& r, KeyModifiers& out);
bool read_value(JsonReader& r, KeyEvent& out);
bool read_value(JsonReader& r, ScreenRect& out);

// The first letter decides which literal must follow: after `t` only `rue` will do. `out` may be
// set even when the rest does not match, so it counts only if true is returned.
bool read_value(JsonReader& r, bool& out) {
  const auto next = r.peek();
  bool ok = false;
  if (!next) {
    return r.fail_at_next("EOF while parsing a value");
  }
  if (*next == 't') {
    r.bump();
    ok = r.literal_rest("rue");
    out = true;
  } else if (*next == 'f') {
    r.bump();
    ok = r.literal_rest("alse");
    out = false;
  } else {
    ok = r.invalid_type("a boolean");
  }
  if (!ok) {
    r.fix_position();
  }
  return ok;
}

// An integer of type T, whose name in messages is `type_name`.
template <class T> bool read_integer(JsonReader& r, T& out, std::string_view type_name) {
  const auto next = r.peek();
  if (!next) {
    return r.fail_at_next("EOF while parsing a value");
  }
  JsonNumber number;
  bool ok = false;
  // The minus sign is consumed here and passed on as `false`; a leading digit is left unread for
  // number_rest.
  if (*next == '-') {
    r.bump();
    ok = r.number_rest(false, number);
  } else if (*next >= '0' && *next <= '9') {
    ok = r.number_rest(true, number);
  } else {
    ok = r.invalid_type(type_name);
  }
  if (ok) {
    const auto invalid_value = [&] {
      return r.fail_unpositioned("invalid value: " + internal::describe_number(number) +
                                 ", expected " + std::string(type_name));
    };
    switch (number.type) {
    case JsonNumber::Type::Unsigned:
      // The maximum is never negative, so widening it keeps its value. For u32, 4294967295 is
      // accepted and 4294967296 is an invalid value.
      if (number.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        ok = invalid_value();
      } else {
        out = static_cast<T>(number.unsigned_value);
      }
      break;
    case JsonNumber::Type::Signed:
      // Only the lower bound is tested, which relies on Signed being used for negative numbers:
      // for i32, -2147483648 passes and -2147483649 does not. Unsigned targets refuse this form
      // outright, and if constexpr keeps the mixed-sign comparison from being compiled for them.
      if constexpr (std::numeric_limits<T>::is_signed) {
        if (number.signed_value < std::numeric_limits<T>::min()) {
          ok = invalid_value();
        } else {
          out = static_cast<T>(number.signed_value);
        }
      } else {
        ok = invalid_value();
      }
      break;
    // Refused as a wrong type, not as a value out of range; nothing is rounded or cut to fit.
    case JsonNumber::Type::Float:
      ok = r.fail_unpositioned("invalid type: " + internal::describe_number(number) +
                               ", expected " + std::string(type_name));
      break;
    }
  }
  if (!ok) {
    r.fix_position();
  }
  return ok;
}

bool read_value(JsonReader& r, std::uint32_t& out) {
  return read_integer(r, out, "u32");
}
bool read_value(JsonReader& r, std::uint64_t& out) {
  return read_integer(r, out, "u64");
}
bool read_value(JsonReader& r, std::int32_t& out) {
  return read_integer(r, out, "i32");
}
// On the wire a session id is a bare number such as 7, not an object with a `value` member.
bool read_value(JsonReader& r, SessionId& out) {
  return read_integer(r, out.value, "u64");
}

// A JSON string, or "invalid type ... expected <expected>".
bool read_string(JsonReader& r, std::string& out, std::string_view expected) {
  const auto next = r.peek();
  if (!next) {
    return r.fail_at_next("EOF while parsing a value");
  }
  bool ok = false;
  if (*next == '"') {
    r.bump();
    ok = r.string_rest(out);
  } else {
    ok = r.invalid_type(expected);
  }
  if (!ok) {
    r.fix_position();
  }
  return ok;
}

bool read_value(JsonReader& r, std::string& out) {
  return read_string(r, out, "a string");
}

// `null`, or the value `read` reads.
template <class F> bool read_nullable(JsonReader& r, bool& is_null, F read) {
  // An `n` settles the choice: something like `nope` fails as a broken literal and is never passed
  // to `read`.
  if (r.peek() == 'n') {
    r.bump();
    is_null = true;
    return r.literal_rest("ull");
  }
  is_null = false;
  return read();
}

bool read_value(JsonReader& r, std::optional<std::string>& out) {
  bool is_null = false;
  std::string text;
  if (!read_nullable(r, is_null, [&] { return read_value(r, text); })) {
    return false;
  }
  // Null gives none, whereas an empty string gives a present but empty text.
  out = is_null ? std::nullopt : std::optional(std::move(text));
  return true;
}

bool read_value(JsonReader& r, std::optional<char32_t>& out) {
  bool is_null = false;
  std::string text;
  if (!read_nullable(r, is_null, [&] { return read_string(r, text, "a character"); })) {
    return false;
  }
  if (is_null) {
    out.reset();
    return true;
  }
  if (!text.empty()) {
    std::size_t pos = 0;
    const char32_t character = base::next_code_point(text, pos);
    // For `a` the position moves from 0 to 1, the text's size, and the character is taken. For
    // `ab` it stops at 1 of 2 and the value is refused, as is an empty string, which never gets
    // this far.
    if (pos == text.size()) { // exactly one Unicode scalar value
      out = character;
      return true;
    }
  }
  r.fail_unpositioned("invalid value: string, expected a character");
  r.fix_position();
  return false;
}

// ---- records ---------------------------------------------------------------------------

template <class> struct MemberOf;
// Takes the record type out of a pointer to member, so that &KeyEvent::modifiers yields KeyEvent
// and a layout entry need not repeat it.
template <class R, class T> struct MemberOf<T R::*> { using Record = R; };

// The field bound to `Member`, read with the read_value overload of its type.
template <auto Member>
constexpr Field<typename MemberOf<decltype(Member)>::Record>
field(std::string_view name, Presence presence = Presence::Required) {
  using Record = typename MemberOf<decltype(Member)>::Record;
  // Member is a template argument, so the lambda captures nothing and converts to the function
  // pointer in Field.
  return {name, presence,
          [](JsonReader& r, Record& record) { return read_value(r, record.*Member); }};
}

template <class Record, std::size_t N>
bool read_fields_from_array(JsonReader& r, Record& out, std::string_view expecting,
                            const std::array<Field<Record>, N>& fields) {
  bool first = true;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    bool more = false;
    if (!r.next_element(first, more)) {
      return false;
    }
    if (!more) {
      // Defaulted fields have to stand at the end of a layout: a required one after them would
      // still fail once the array is over. Four booleans are enough for KeyModifiers, with caps
      // and english_mode keeping their initial values.
      if (fields[i].presence == Presence::Defaulted) {
        continue; // and so are the fields after it, since the array has ended
      }
      // The length is the number of elements read so far. A KeyEvent array that ends after
      // virtual_key gives "invalid length 1, expected struct KeyEvent with 3 elements".
      return r.fail_unpositioned("invalid length " + std::to_string(i) + ", expected " +
                                 std::string(expecting) + " with " + std::to_string(N) +
                                 (N == 1 ? " element" : " elements"));
    }
    if (!fields[i].read(r, out)) {
      return false;
    }
  }
  // Surplus elements are not looked for here; the caller's end_array meets whatever follows the
  // last field.
  return true;
}

template <class Record, std::size_t N>
bool read_fields_from_object(JsonReader& r, Record& out,
                             const std::array<Field<Record>, N>& fields) {
  // Marks fields by their index in the layout, for finding both repeated and missing ones.
  std::array<bool, N> seen{};
  bool first = true;
  std::optional<std::string> name;
  while (true) {
    if (!r.next_member(first, name)) {
      return false;
    }
    if (!name) {
      break;
    }
    std::size_t i = 0;
    while (i < fields.size() && fields[i].name != *name) {
      ++i;
    }
    // Unknown names are not recorded, so repeating one is no error.
    if (i == fields.size()) { // not ours: skipped, whatever it holds
      if (!r.member_colon() || !r.skip_value()) {
        return false;
      }
      continue;
    }
    // Found before the second value is read, so the first value is still the one in `out`.
    if (seen[i]) {
      return r.fail_unpositioned("duplicate field `" + std::string(fields[i].name) + "`");
    }
    seen[i] = true;
    if (!r.member_colon() || !fields[i].read(r, out)) {
      return false;
    }
  }
  // Can run only after the object has ended, since members may come in any order. The first gap in
  // layout order is reported: an empty object for KeyEvent names virtual_key, even though
  // modifiers is missing too.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && fields[i].presence == Presence::Required) {
      return r.fail_unpositioned("missing field `" + std::string(fields[i].name) + "`");
    }
  }
  return true;
}

template <class Record, std::size_t N>
bool read_record(JsonReader& r, Record& out, std::string_view expecting,
                 const std::array<Field<Record>, N>& fields) {
  const auto next = r.peek();
  if (!next) {
    return r.fail_at_next("EOF while parsing a value");
  }
  bool ok = false;
  if (*next == '[' || *next == '{') {
    // Nesting is counted before the bracket is consumed. A refusal returns at once, without the
    // matching leave().
    if (!r.enter()) {
      return false;
    }
    r.bump();
    const bool is_array = *next == '[';
    ok = is_array ? read_fields_from_array(r, out, expecting, fields)
                  : read_fields_from_object(r, out, fields);
    const auto close = [&] { return is_array ? r.end_array() : r.end_object(); };
    if (ok) {
      ok = close();
    } else {
      // The closing attempt's own outcome is ignored; `ok` stays false from the field that failed.
      r.quietly(close); // a failed record still reads past its closing bracket
    }
    // Reached on success and failure alike, so that it balances enter() for the enclosing record.
    r.leave();
  } else {
    ok = r.invalid_type(expecting);
  }
  if (!ok) {
    r.fix_position();
  }
  return ok;
}

// Each record's fields in wire order, and the record's name in messages.
template <class Record> struct RecordLayout;

template <> struct RecordLayout<KeyModifiers> {
  static constexpr std::string_view expecting = "struct KeyModifiers";
  // The order is part of the wire format, because the array form has no names; new fields belong
  // at the end and should be Defaulted, or shorter arrays from existing clients stop being
  // accepted.
  static constexpr std::array fields{
      field<&KeyModifiers::ctrl>("ctrl"),
      field<&KeyModifiers::shift>("shift"),
      field<&KeyModifiers::alt>("alt"),
      field<&KeyModifiers::win>("win"),
      field<&KeyModifiers::caps>("caps", Presence::Defaulted),
      field<&KeyModifiers::english_mode>("english_mode", Presence::Defaulted),
  };
};

template <> struct RecordLayout<KeyEvent> {
  static constexpr std::string_view expecting = "struct KeyEvent";
  // By name, `character` may be left out; in an array its place must be filled, with null when
  // there is none, since modifiers comes after it.
  static constexpr std::array fields{
      field<&KeyEvent::virtual_key>("virtual_key"),
      field<&KeyEvent::character>("character", Presence::NullIfMissing),
      field<&KeyEvent::modifiers>("modifiers"),
  };
};

template <> struct RecordLayout<ScreenRect> {
  static constexpr std::string_view expecting = "struct ScreenRect";
  // In array form [0, 0, 100, 20] means left 0, top 0, right 100 and bottom 20.
  static constexpr std::array fields{
      field<&ScreenRect::left>("left"),
      field<&ScreenRect::top>("top"),
      field<&ScreenRect::right>("right"),
      field<&ScreenRect::bottom>("bottom"),
  };
};

template <class Record> bool read_nested(JsonReader& r, Record& out) {
  // The general RecordLayout is only declared, so a record type without a layout of its own fails
  // to compile here.
  return read_record(r, out, RecordLayout<Record>::expecting, RecordLayout<Record>::fields);
}

bool read_value(JsonReader& r, KeyModifiers& out) {
  return read_nested(r, out);
}
bool read_value(JsonReader& r, KeyEvent& out) {
  return read_nested(r, out);
}
bool read_value(JsonReader& r, ScreenRect& out) {
  return read_nested(r, out);
}

using M = ClientMessage;

template <> struct RecordLayout<M::OpenSession> {
  static constexpr std::string_view expecting = "struct variant ClientMessage::OpenSession";
  // The shortest forms are {"session":1} and [1]. To give `protocol` in an array, `app` has to be
  // given too.
  static constexpr std::array fields{
      field<&M::OpenSession::session>("session"),
      field<&M::OpenSession::app>("app", Presence::Defaulted),
      field<&M::OpenSession::protocol>("protocol", Presence::Defaulted),
  };
};
template <> struct RecordLayout<M::Key> {
  static constexpr std::string_view expecting = "struct variant ClientMessage::Key";
  // Each level chooses its form separately, so
  // {"session":1,"event":[65,"a",[false,false,false,false]]} is a complete Key.
  static constexpr std::array fields{
      field<&M::Key::session>("session"),
      field<&M::Key::event>("event"),
  };
};
template <> struct RecordLayout<M::Commit> {
  static constexpr std::string_view expecting = "struct variant ClientMessage::Commit";
  // With one field the array form is [1]; an empty array is reported as length 0 where 1 element
  // was expected.
  static constexpr std::array fields{field<&M::Commit::session>("session")};
};
template <> struct RecordLayout<M::Poll> {
  static constexpr std::string_view expecting = "struct variant ClientMessage::Poll";
  static constexpr std::array fields{field<&M::Poll::session>("session")};
};
template <> struct RecordLayout<M::Surrounding> {
  static constexpr std::string_view expecting = "struct variant ClientMessage::Surrounding";
  static constexpr std::array fields{
      field<&M::Surrounding::session>("session"),
      field<&M::Surrounding::text>("text"),
  };
};
template <> struct RecordLayout<M::Privacy> {
  static constexpr std::string_view expecting = "struct variant ClientMessage::Privacy";
  // The wire name differs from the member's because `private` is a C++ keyword.
  static constexpr std::array fields{
      field<&M::Privacy::session>("session"),
      field<&M::Privacy::is_private>("private"),
  };
};
template <> struct RecordLayout<M::Selection> {
  static constexpr std::string_view expecting = "struct variant ClientMessage::Selection";
  // The request number comes before the text; swapping entries would change how arrays are read,
  // while objects would still parse.
  static constexpr std::array fields{
      field<&M::Selection::session>("session"),
      field<&M::Selection::request>("request"),
      field<&M::Selection::text>("text"),
      field<&M::Selection::rect>("rect"),
  };
};
template <> struct RecordLayout<M::PositionCandidates> {
  static constexpr std::string_view expecting = "struct variant ClientMessage::PositionCandidates";
  static constexpr std::array fields{
      field<&M::PositionCandidates::session>("session"),
      field<&M::PositionCandidates::rect>("rect"),
  };
};
template <> struct RecordLayout<M::HideCandidates> {
  static constexpr std::string_view expecting = "struct variant ClientMessage::HideCandidates";
  static constexpr std::array fields{field<&M::HideCandidates::session>("session")};
};
template <> struct RecordLayout<M::ModeChanged> {
  static constexpr std::string_view expecting = "struct variant ClientMessage::ModeChanged";
  static constexpr std::array fields{
      field<&M::ModeChanged::session>("session"),
      field<&M::ModeChanged::english>("english"),
  };
};
template <> struct RecordLayout<M::SyncMode> {
  static constexpr std::string_view expecting = "struct variant ClientMessage::SyncMode";
  static constexpr std::array fields{field<&M::SyncMode::session>("session")};
};
template <> struct RecordLayout<M::ImeSwitched> {
  static constexpr std::string_view expecting = "struct variant ClientMessage::ImeSwitched";
  static constexpr std::array fields{field<&M::ImeSwitched::session>("session")};
};
template <> struct RecordLayout<M::CloseSession> {
  static constexpr std::string_view expecting = "struct variant ClientMessage::CloseSession";
  static constexpr std::array fields{field<&M::CloseSession::session>("session")};
};

// ---- the message -----------------------------------------------------------------------

struct KindEntry {
  std::string_view name;
  bool (*read)(JsonReader&, ClientMessage&);
};

template <class Kind> bool read_kind(JsonReader& r, ClientMessage& out) {
  // Left-out fields keep whatever the kind's own member initialisers give, so a field that is not
  // Required needs one.
  Kind value;
  if (!read_nested(r, value)) {
    return false;
  }
  // `out` receives the kind only after all its fields have been read; a failed read leaves it as
  // it was.
  out.kind = std::move(value);
  return true;
}

// In the variant's order, which is the wire's index order.
constexpr std::array<KindEntry, 13> kKinds{{
    {"OpenSession", read_kind<M::OpenSession>},
    {"Key", read_kind<M::Key>},
    {"Commit", read_kind<M::Commit>},
    {"Poll", read_kind<M::Poll>},
    {"Surrounding", read_kind<M::Surrounding>},
    {"Privacy", read_kind<M::Privacy>},
    {"Selection", read_kind<M::Selection>},
    {"PositionCandidates", read_kind<M::PositionCandidates>},
    {"HideCandidates", read_kind<M::HideCandidates>},
    {"ModeChanged", read_kind<M::ModeChanged>},
    {"SyncMode", read_kind<M::SyncMode>},
    {"ImeSwitched", read_kind<M::ImeSwitched>},
    {"CloseSession", read_kind<M::CloseSession>},
}};
// Compares only the number of entries. Two swapped rows would still compile and kind_name would
// then return the wrong name, so the order has to be kept by hand.
static_assert(kKinds.size() == std::variant_size_v<ClientMessage::Kind>);

// The kind named by the string at the reader, or an unknown-variant error.
const KindEntry* read_kind_name(JsonReader& r) {
  std::string name;
  if (!read_string(r, name, "variant identifier")) {
    return nullptr;
  }
  for (const KindEntry& kind : kKinds) {
    // The match is exact, including case: `key` is an unknown variant although `Key` exists. The
    // returned pointer refers to the constant table and stays valid.
    if (kind.name == name) {
      return &kind;
    }
  }
  std::string message = "unknown variant `" + name + "`, expected one of ";
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    message += (i == 0 ? "`" : ", `") + std::string(kKinds[i].name) + "`";
  }
  r.fail_unpositioned(std::move(message));
  r.fix_position();
  return nullptr;
}

bool read_message(JsonReader& r, ClientMessage& out) {
  const auto next = r.peek();
  if (!next) {
    return r.fail_at_next("EOF while parsing a value");
  }
  if (*next == '"') {
    // A bare kind name: every kind carries fields.
    if (read_kind_name(r) != nullptr) {
      r.fail_unpositioned("invalid type: unit variant, expected struct variant");
      r.fix_position();
    }
    return false;
  }
  if (*next != '{') {
    return r.fail_at_next("expected value");
  }
  if (!r.enter()) {
    return false;
  }
  r.bump();
  // An empty object fails here, because the reader finds `}` where the kind's name should start.
  const KindEntry* kind = read_kind_name(r);
  // The three steps must run in this order, and the short circuit stops at the first failure so
  // that later steps do not read from the wrong place.
  if (kind == nullptr || !r.member_colon() || !kind->read(r, out)) {
    return false;
  }
  r.leave();
  const auto close = r.peek();
  if (!close) {
    return r.fail_at_next("EOF while parsing an object");
  }
  // The object must hold exactly one member, so a comma introducing a second kind is an error.
  if (*close != '}') {
    return r.fail_at_next("expected `}`");
  }
  r.bump();
  return true;
}

} // namespace

SessionId ClientMessage::session() const {
  // Compiles only while all kinds have a `session` member of the type returned here, which a new
  // kind must therefore provide.
  return std::visit([](const auto& request) { return request.session; }, kind);
}

std::string_view ClientMessage::kind_name() const {
  return kKinds[kind.index()].name;
}

std::expected<ClientMessage, JsonError> deserialize_client_message(std::string_view body) {
  JsonReader reader(body, kMaxJsonDepth);
  ClientMessage message;
  // The end of the document is checked only after a message was read, and both must succeed; a
  // well-formed request whose end check fails is refused as a whole.
  if (read_message(reader, message) && reader.end_document()) {
    return message;
  }
  return std::unexpected(reader.error());
}

} // namespace kestrune::server
