/*
 * Plays the client's side of the pipe protocol for tests: requests go out as JSON in either of two
 * forms, and replies are decoded strictly. send_request encodes a ClientMessage and writes it as
 * one frame; receive_reply reads one frame and hands its body to decode_server_message. Below
 * that, the decode functions check a value's shape before reading it and report a mismatch by
 * throwing from bad() with the path of the value, which decode_server_message turns into an error
 * string. ordered_json keeps members in the order received, which the reply checks depend on.
 */
#include "tests/support/pipe_test_codec.h"

#include <array>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "apps/server/ipc/frame_codec.h"
#include "kestrune/base/text.h"

namespace kestrune::test_support {
namespace {

using Json = nlohmann::ordered_json;
using server::ClientMessage;
using server::ServerMessage;

// ---- requests --------------------------------------------------------------------------

// Collects a record's fields in declaration order, then gives the object or the array form.
class Record {
public:
  explicit Record(RequestForm form) : form_(form) {}

  // Call order is part of the format: in the array form a value is known by its position alone.
  Record& add(std::string_view name, Json value) {
    names_.emplace_back(name);
    values_.push_back(std::move(value));
    return *this;
  }

  Json json() const {
    if (form_ == RequestForm::Array) {
      // The names are dropped: a rect of 1, 2, 3, 4 becomes [1,2,3,4] here and
      // {"left":1,"top":2,"right":3,"bottom":4} below.
      return Json(values_);
    }
    Json object = Json::object();
    for (std::size_t i = 0; i < names_.size(); ++i) {
      object[names_[i]] = values_[i];
    }
    return object;
  }

private:
  RequestForm form_;
  std::vector<std::string> names_;
  std::vector<Json> values_;
};

// An absent text becomes null rather than being left out, so the fields after it keep their places
// in the array form.
Json nullable(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json();
}

Json rect_json(const server::ScreenRect& rect, RequestForm form) {
  return Record(form)
      .add("left", rect.left)
      .add("top", rect.top)
      .add("right", rect.right)
      .add("bottom", rect.bottom)
      .json();
}

Json key_event_json(const server::KeyEvent& event, RequestForm form) {
  const server::KeyModifiers& m = event.modifiers;
  // The nested record takes the same form as its parent, so one request does not mix arrays and
  // objects below its kind.
  const Json modifiers = Record(form)
                             .add("ctrl", m.ctrl)
                             .add("shift", m.shift)
                             .add("alt", m.alt)
                             .add("win", m.win)
                             .add("caps", m.caps)
                             .add("english_mode", m.english_mode)
                             .json();
  return Record(form)
      .add("virtual_key", event.virtual_key)
      .add("character", event.character ? Json(base::to_utf8(*event.character)) : Json())
      .add("modifiers", modifiers)
      .json();
}

Json fields_json(const ClientMessage& message, RequestForm form) {
  Record record(form);
  record.add("session", message.session().value);
  // A kind without a branch here sends the session alone, and nothing at compile time points that
  // out; a new kind with fields needs its own branch.
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, ClientMessage::OpenSession>) {
          record.add("app", nullable(m.app)).add("protocol", m.protocol);
        } else if constexpr (std::is_same_v<T, ClientMessage::Key>) {
          record.add("event", key_event_json(m.event, form));
        } else if constexpr (std::is_same_v<T, ClientMessage::Surrounding>) {
          record.add("text", m.text);
        } else if constexpr (std::is_same_v<T, ClientMessage::Privacy>) {
          record.add("private", m.is_private);
        } else if constexpr (std::is_same_v<T, ClientMessage::Selection>) {
          record.add("request", m.request).add("text", m.text).add("rect", rect_json(m.rect, form));
        } else if constexpr (std::is_same_v<T, ClientMessage::PositionCandidates>) {
          record.add("rect", rect_json(m.rect, form));
        } else if constexpr (std::is_same_v<T, ClientMessage::ModeChanged>) {
          record.add("english", m.english);
        }
      },
      message.kind);
  return record.json();
}

// ---- replies ---------------------------------------------------------------------------

[[noreturn]] void bad(const std::string& path, std::string_view what) {
  throw std::runtime_error(path + ": " + std::string(what));
}

// `value` must be an object with exactly these members, in this order.
void expect_members(const Json& value, const std::string& path,
                    std::initializer_list<std::string_view> names) {
  // The decoders call this before they use value["name"]: on a const Json, operator[] with a
  // missing key is undefined behaviour, not an error.
  if (!value.is_object()) {
    bad(path, "not an object");
  }
  std::vector<std::string> keys;
  for (const auto& [key, member] : value.items()) {
    keys.push_back(key);
  }
  // The four-iterator form also compares lengths, so a missing, extra or misplaced member fails.
  // For Committed, {"text":null,"session":1} is refused with "Committed: members are
  // text,session".
  if (!std::equal(keys.begin(), keys.end(), names.begin(), names.end())) {
    std::string got;
    for (const auto& key : keys) {
      got += (got.empty() ? "" : ",") + key;
    }
    bad(path, "members are " + got);
  }
}

std::uint64_t get_u64(const Json& value, const std::string& path) {
  // The parser stores 5 as unsigned, -1 as signed and 5.0 as floating point, so the last two are
  // refused instead of being converted by get.
  if (!value.is_number_unsigned()) {
    bad(path, "not an unsigned integer");
  }
  return value.get<std::uint64_t>();
}

std::string get_string(const Json& value, const std::string& path) {
  if (!value.is_string()) {
    bad(path, "not a string");
  }
  return value.get<std::string>();
}

// Null is the one way to say no text; a member left out has already failed expect_members, and
// other types fail in get_string.
std::optional<std::string> get_nullable_string(const Json& value, const std::string& path) {
  if (value.is_null()) {
    return std::nullopt;
  }
  return get_string(value, path);
}

bool get_bool(const Json& value, const std::string& path) {
  if (!value.is_boolean()) {
    bad(path, "not a boolean");
  }
  return value.get<bool>();
}

// The enumerator whose name is the string `value`; names are listed in value order.
template <class E, std::size_t N>
E get_enum(const Json& value, const std::string& path,
           const std::array<std::string_view, N>& names) {
  const std::string name = get_string(value, path);
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) {
      // The position is the enumerator's value: "Shortcut", at index 3 in kCandidateKinds, gives
      // the CandidateKind with value 3.
      return static_cast<E>(i);
    }
  }
  bad(path, "unknown name " + name);
}

// Each table must list its enum's names from value 0 up, without gaps; a wrong order would decode
// to the wrong enumerator without an error. Spelling and case must match the reply exactly.
constexpr std::array<std::string_view, 6> kCandidateKinds{"Chinese",  "English", "Cloud",
                                                          "Shortcut", "Emoji",   "Sentence"};
constexpr std::array<std::string_view, 3> kLanguages{"Chinese", "English", "Japanese"};
constexpr std::array<std::string_view, 12> kPartsOfSpeech{
    "Noun",        "Verb",    "Adjective", "Adverb",   "Pronoun",      "Preposition",
    "Conjunction", "Numeral", "Measure",   "Particle", "Interjection", "Phrase"};
constexpr std::array<std::string_view, 3> kSegmentKinds{"Typed", "Rest", "Corrected"};
constexpr std::array<std::string_view, 2> kLayouts{"vertical", "horizontal"};
constexpr std::array<std::string_view, 3> kThemes{"system", "light", "dark"};
constexpr std::array<std::string_view, 2> kOutcomes{"Consumed", "Passthrough"};

core::Sense decode_sense(const Json& value, const std::string& path) {
  expect_members(value, path, {"part_of_speech", "text", "reading", "fresh"});
  core::Sense sense;
  if (!value["part_of_speech"].is_null()) {
    sense.part_of_speech = get_enum<core::PartOfSpeech>(value["part_of_speech"],
                                                        path + ".part_of_speech", kPartsOfSpeech);
  }
  sense.text = get_string(value["text"], path + ".text");
  sense.reading = get_nullable_string(value["reading"], path + ".reading");
  sense.fresh = get_bool(value["fresh"], path + ".fresh");
  return sense;
}

core::CandidateItem decode_candidate(const Json& value, const std::string& path) {
  expect_members(value, path, {"text", "kind", "syllables", "reading", "translation"});
  core::CandidateItem item;
  item.text = get_string(value["text"], path + ".text");
  item.kind = get_enum<core::CandidateKind>(value["kind"], path + ".kind", kCandidateKinds);
  // Checked by hand because a range-for over JSON accepts other types: null gives no rounds and a
  // string gives one, so a wrong type could pass or be reported at the wrong path.
  if (!value["syllables"].is_array()) {
    bad(path + ".syllables", "not an array");
  }
  for (const Json& syllable : value["syllables"]) {
    item.syllables.push_back(get_string(syllable, path + ".syllables[]"));
  }
  item.reading = get_nullable_string(value["reading"], path + ".reading");
  const Json& translation = value["translation"];
  if (!translation.is_null()) {
    const std::string tpath = path + ".translation";
    expect_members(translation, tpath, {"language", "senses"});
    // Built aside and moved into the item once its senses are decoded; a null translation leaves
    // item.translation untouched.
    core::Translation t;
    t.language = get_enum<core::Language>(translation["language"], tpath + ".language", kLanguages);
    if (!translation["senses"].is_array()) {
      bad(tpath + ".senses", "not an array");
    }
    for (const Json& sense : translation["senses"]) {
      t.senses.push_back(decode_sense(sense, tpath + ".senses[]"));
    }
    item.translation = std::move(t);
  }
  return item;
}

server::Frame decode_frame(const Json& value, const std::string& path) {
  expect_members(value, path,
                 {"preedit", "cursor", "candidates", "highlight", "page", "page_count", "layout",
                  "theme", "sentence", "notice"});
  server::Frame frame;
  if (!value["preedit"].is_array()) {
    bad(path + ".preedit", "not an array");
  }
  for (const Json& segment : value["preedit"]) {
    expect_members(segment, path + ".preedit[]", {"text", "kind"});
    frame.preedit.push_back(core::PreeditSegment{
        get_string(segment["text"], path + ".preedit[].text"),
        get_enum<core::SegmentKind>(segment["kind"], path + ".preedit[].kind", kSegmentKinds)});
  }
  // Cursor, highlight, page and page_count are checked for type only; whether they fit the preedit
  // or the candidates is left to the caller.
  frame.cursor = get_u64(value["cursor"], path + ".cursor");
  expect_members(value["candidates"], path + ".candidates", {"items"});
  if (!value["candidates"]["items"].is_array()) {
    bad(path + ".candidates.items", "not an array");
  }
  for (const Json& item : value["candidates"]["items"]) {
    frame.candidates.items.push_back(decode_candidate(item, path + ".candidates.items[]"));
  }
  frame.highlight = get_u64(value["highlight"], path + ".highlight");
  frame.page = get_u64(value["page"], path + ".page");
  frame.page_count = get_u64(value["page_count"], path + ".page_count");
  frame.layout = get_enum<platform::LayoutMode>(value["layout"], path + ".layout", kLayouts);
  frame.theme = get_enum<platform::ThemeMode>(value["theme"], path + ".theme", kThemes);
  frame.sentence = get_nullable_string(value["sentence"], path + ".sentence");
  frame.notice = get_nullable_string(value["notice"], path + ".notice");
  return frame;
}

ServerMessage decode_reply(const Json& document) {
  // With exactly one member, begin() below is that member and its key is the reply's kind.
  if (!document.is_object() || document.size() != 1) {
    bad("reply", "not an object with one member");
  }
  const auto member = document.begin();
  const std::string kind = member.key();
  const Json& body = member.value();
  const std::string path = kind;
  // A lambda, so that the session is read after the branch has checked body's members; at this
  // point body might not even be an object.
  const auto session = [&] {
    return server::SessionId{get_u64(body["session"], path + ".session")};
  };
  if (kind == "KeyResult") {
    expect_members(body, path, {"session", "outcome", "commit", "frame"});
    // Braced initialisers are evaluated left to right, so with several bad members the first one
    // in the reply is reported.
    return ServerMessage{ServerMessage::KeyResult{
        session(), get_enum<server::KeyOutcome>(body["outcome"], path + ".outcome", kOutcomes),
        get_nullable_string(body["commit"], path + ".commit"),
        decode_frame(body["frame"], path + ".frame")}};
  }
  if (kind == "Committed") {
    expect_members(body, path, {"session", "text"});
    return ServerMessage{
        ServerMessage::Committed{session(), get_nullable_string(body["text"], path + ".text")}};
  }
  if (kind == "Update") {
    expect_members(body, path, {"session", "frame"});
    return ServerMessage{
        ServerMessage::Update{session(), decode_frame(body["frame"], path + ".frame")}};
  }
  if (kind == "ModeSync") {
    expect_members(body, path, {"session", "english"});
    // Stays empty for null, which is kept apart from false.
    std::optional<bool> english;
    if (!body["english"].is_null()) {
      english = get_bool(body["english"], path + ".english");
    }
    return ServerMessage{ServerMessage::ModeSync{session(), english}};
  }
  if (kind == "RequestSelection") {
    expect_members(body, path, {"session", "request"});
    return ServerMessage{
        ServerMessage::RequestSelection{session(), get_u64(body["request"], path + ".request")}};
  }
  bad(path, "unknown reply kind");
}

} // namespace

std::string encode_client_message(const ClientMessage& message, RequestForm form) {
  Json document = Json::object();
  // The form shapes the fields only; the outer object with the kind as its one key is the same in
  // both. dump() throws on text that is not valid UTF-8, and that exception reaches the caller.
  document[std::string(message.kind_name())] = fields_json(message, form);
  return document.dump();
}

std::expected<ServerMessage, std::string> decode_server_message(std::string_view body) {
  try {
    return decode_reply(Json::parse(body));
  } catch (const std::exception& e) {
    // Catches the parser's exceptions as well as those from bad(), so malformed JSON and an
    // unexpected shape both come back as a string.
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<void, server::FrameError>
send_request(server::ByteStream& stream, const ClientMessage& message, RequestForm form) {
  return server::write_frame(stream, encode_client_message(message, form));
}

std::expected<ServerMessage, std::string> receive_reply(server::ByteStream& stream) {
  // Two layers: the outer result holds a frame error, and the inner optional is empty when the
  // connection was closed. A test waiting for a reply gets an error string for either.
  auto body = server::read_frame(stream);
  if (!body) {
    return std::unexpected(to_string(body.error()));
  }
  if (!*body) {
    return std::unexpected(std::string("the server closed the connection"));
  }
  return decode_server_message(**body);
}

} // namespace kestrune::test_support
