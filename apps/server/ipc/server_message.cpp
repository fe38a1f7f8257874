/*
 * Turns a reply or a bare frame into JSON appended to the caller's string. A reply becomes an
 * object with one member, named after its kind, whose value holds the session and then the fields
 * of that kind. The variant selects the write_reply_fields overload, and the nested write
 * functions call one another down from frame to candidate to translation to sense. They all share
 * one JsonWriter, whose comma state carries across the calls, so the order of calls is the order
 * of the output.
 */
#include "apps/server/ipc/server_message.h"

#include <array>
#include <charconv>

#include "kestrune/base/text.h"

namespace kestrune::server {
namespace {

// Indexed by the variant's index, so the names must stand in the order of the alternatives in
// ServerMessage::Kind. The assertion below checks the count only; two swapped names would still
// compile.
constexpr std::array<std::string_view, 5> kKindNames{"KeyResult", "Committed", "Update", "ModeSync",
                                                     "RequestSelection"};
static_assert(kKindNames.size() == std::variant_size_v<ServerMessage::Kind>);

std::string_view outcome_name(KeyOutcome outcome) {
  return outcome == KeyOutcome::Passthrough ? "Passthrough" : "Consumed";
}

std::string_view segment_kind_name(core::SegmentKind kind) {
  switch (kind) {
  case core::SegmentKind::Typed:
    return "Typed";
  case core::SegmentKind::Rest:
    return "Rest";
  case core::SegmentKind::Corrected:
    return "Corrected";
  }
  // Reached only by a value outside the enumerators, which is written as Typed.
  return "Typed";
}

// Appends JSON text to a buffer, placing the commas itself: every value and every member name
// is preceded by a comma unless it opens its object or array. Strings escape the quotation
// mark, the backslash and the characters below U+0020 (the five with a short form as \b \t
// \n \f \r, the rest as \u00xx); everything else, U+007F and non-ASCII included, stays raw
// UTF-8.
class JsonWriter {
public:
  // Keeps a reference, so the string must outlive the writer; text already in it stays in front.
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  // `"name":`; the member's value follows.
  void member(std::string_view name) {
    separate();
    out_.push_back('"');
    out_.append(name);
    out_.append("\":");
    need_comma_ = false;
  }

  void null() { token("null"); }
  void boolean(bool value) { token(value ? "true" : "false"); }

  void number(std::uint64_t value) {
    // Twenty digits hold the largest value, 18446744073709551615, so to_chars cannot run out of
    // room. It writes no terminator; the view is bounded by the returned end.
    std::array<char, 20> digits;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    token(std::string_view(digits.data(), end));
  }

  // An enumeration's name; never needs escaping.
  void name(std::string_view enum_name) {
    separate();
    out_.push_back('"');
    out_.append(enum_name);
    out_.push_back('"');
  }

  void string(std::string_view text) {
    separate();
    // The body must be one UTF-8 document; a text that is not valid UTF-8 (it never should
    // be) is written with its bad bytes replaced.
    if (base::is_valid_utf8(text)) {
      escaped(text);
    } else {
      escaped(base::decode_utf8_lossy(text));
    }
  }

  void optional_string(const std::optional<std::string>& text) {
    if (text) {
      string(*text);
    } else {
      null();
    }
  }

private:
  // Called before each value and member name. For {"a":1,"b":2} the brace clears the flag, so "a"
  // gets no comma; member() clears it again, so neither does 1; writing 1 leaves it set, and "b"
  // gets its comma.
  void separate() {
    if (need_comma_) {
      out_.push_back(',');
    }
    need_comma_ = true;
  }
  void open(char bracket) {
    separate();
    out_.push_back(bracket);
    need_comma_ = false;
  }
  // No comma goes before a closing bracket, but the finished object or array counts as a value, so
  // whatever follows it needs one.
  void close(char bracket) {
    out_.push_back(bracket);
    need_comma_ = true;
  }
  void token(std::string_view text) {
    separate();
    out_.append(text);
  }

  void escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_.push_back('"');
    // Plain bytes are copied in runs, not singly. For a"b the quotation mark at index 1 flushes
    // "a", run becomes 2, the escape is written, and the append after the loop adds "b".
    std::size_t run = 0; // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Without the cast, bytes of non-ASCII characters would be negative where char is signed and
      // would pass for control characters.
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x20 && c != '"' && c != '\\') {
        continue;
      }
      out_.append(text.substr(run, i - run));
      run = i + 1;
      switch (c) {
      case '"':
        out_.append("\\\"");
        break;
      case '\\':
        out_.append("\\\\");
        break;
      case '\b':
        out_.append("\\b");
        break;
      case '\t':
        out_.append("\\t");
        break;
      case '\n':
        out_.append("\\n");
        break;
      case '\f':
        out_.append("\\f");
        break;
      case '\r':
        out_.append("\\r");
        break;
      default:
        out_.append("\\u00");
        out_.push_back(kHex[c >> 4]);
        out_.push_back(kHex[c & 0xF]);
      }
    }
    // When the last byte was escaped, run equals the size and substr gives an empty view.
    out_.append(text.substr(run));
    out_.push_back('"');
  }

  std::string& out_;
  bool need_comma_ = false;
};

void write_sense(JsonWriter& w, const core::Sense& sense) {
  w.begin_object();
  w.member("part_of_speech");
  if (sense.part_of_speech) {
    w.name(core::part_of_speech_name(*sense.part_of_speech));
  } else {
    w.null();
  }
  w.member("text");
  w.string(sense.text);
  w.member("reading");
  w.optional_string(sense.reading);
  w.member("fresh");
  w.boolean(sense.fresh);
  w.end_object();
}

void write_translation(JsonWriter& w, const core::Translation& translation) {
  w.begin_object();
  w.member("language");
  w.name(core::language_name(translation.language));
  w.member("senses");
  w.begin_array();
  for (const core::Sense& sense : translation.senses) {
    write_sense(w, sense);
  }
  w.end_array();
  w.end_object();
}

void write_candidate(JsonWriter& w, const core::CandidateItem& item) {
  w.begin_object();
  w.member("text");
  w.string(item.text);
  w.member("kind");
  w.name(core::candidate_kind_name(item.kind));
  w.member("syllables");
  w.begin_array();
  for (const std::string& syllable : item.syllables) {
    w.string(syllable);
  }
  w.end_array();
  w.member("reading");
  w.optional_string(item.reading);
  w.member("translation");
  if (item.translation) {
    write_translation(w, *item.translation);
  } else {
    w.null();
  }
  w.end_object();
}

void write_frame(JsonWriter& w, const Frame& frame) {
  w.begin_object();
  w.member("preedit");
  w.begin_array();
  for (const core::PreeditSegment& segment : frame.preedit) {
    w.begin_object();
    w.member("text");
    w.string(segment.text);
    w.member("kind");
    w.name(segment_kind_name(segment.kind));
    w.end_object();
  }
  w.end_array();
  w.member("cursor");
  w.number(frame.cursor);
  w.member("candidates");
  // The candidates member is an object wrapping the items array, not the array itself.
  w.begin_object();
  w.member("items");
  w.begin_array();
  for (const core::CandidateItem& item : frame.candidates.items) {
    write_candidate(w, item);
  }
  w.end_array();
  w.end_object();
  w.member("highlight");
  w.number(frame.highlight);
  w.member("page");
  w.number(frame.page);
  w.member("page_count");
  w.number(frame.page_count);
  w.member("layout");
  w.name(platform::layout_mode_name(frame.layout));
  w.member("theme");
  w.name(platform::theme_mode_name(frame.theme));
  w.member("sentence");
  w.optional_string(frame.sentence);
  w.member("notice");
  w.optional_string(frame.notice);
  w.end_object();
}

// One overload for each alternative of ServerMessage::Kind. Each continues an object that
// serialize_server_message has opened and writes members only, no braces. A new alternative
// without an overload fails to compile at the visit.
void write_reply_fields(JsonWriter& w, const ServerMessage::KeyResult& r) {
  w.member("outcome");
  w.name(outcome_name(r.outcome));
  w.member("commit");
  w.optional_string(r.commit);
  w.member("frame");
  write_frame(w, r.frame);
}

void write_reply_fields(JsonWriter& w, const ServerMessage::Committed& r) {
  w.member("text");
  w.optional_string(r.text);
}

void write_reply_fields(JsonWriter& w, const ServerMessage::Update& r) {
  w.member("frame");
  write_frame(w, r.frame);
}

void write_reply_fields(JsonWriter& w, const ServerMessage::ModeSync& r) {
  w.member("english");
  if (r.english) {
    w.boolean(*r.english);
  } else {
    w.null();
  }
}

void write_reply_fields(JsonWriter& w, const ServerMessage::RequestSelection& r) {
  w.member("request");
  w.number(r.request);
}

} // namespace

SessionId ServerMessage::session() const {
  // Compiles only while every alternative has a session member of the same type.
  return std::visit([](const auto& reply) { return reply.session; }, kind);
}

std::string_view ServerMessage::kind_name() const {
  return kKindNames[kind.index()];
}

// Writes the frame object alone, without the kind and session that wrap it in a reply.
void serialize_frame(const Frame& frame, std::string& out) {
  JsonWriter w(out);
  write_frame(w, frame);
}

void serialize_server_message(const ServerMessage& message, std::string& out) {
  JsonWriter w(out);
  // The outer object holds just the kind name, the inner one the fields. Committed with session 7
  // and no text gives {"Committed":{"session":7,"text":null}}.
  w.begin_object();
  w.member(message.kind_name());
  w.begin_object();
  w.member("session");
  w.number(message.session().value);
  std::visit([&](const auto& reply) { write_reply_fields(w, reply); }, message.kind);
  w.end_object();
  w.end_object();
}

} // namespace kestrune::server
