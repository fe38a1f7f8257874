/*
 * Pins the exact JSON text of the server's replies, so that a renamed key, a moved field or
 * another number format fails here. Messages and frames built by hand go through the two json
 * helpers, which run the serializers on an empty string, and the result is checked against literal
 * text. The frame cases look at a frame alone, while the message cases see it wrapped in its kind
 * and session. Further cases cover escaping, appending to a buffer already in use, and the
 * accessors for kind and session.
 */
#include "apps/server/ipc/server_message.h"

#include <gtest/gtest.h>

namespace kestrune::server {
namespace {

using core::CandidateItem;
using core::CandidateKind;

// The serializers append to their argument, so each helper starts from a fresh string to get the
// one value alone.
std::string json(const ServerMessage& message) {
  std::string out;
  serialize_server_message(message, out);
  return out;
}

std::string json(const Frame& frame) {
  std::string out;
  serialize_frame(frame, out);
  return out;
}

// The text of a default Frame, shared by the cases that carry one, so a changed default is
// corrected in one place. Unset optionals are written as null and empty lists as [], none are left
// out.
constexpr std::string_view kEmptyFrame =
    R"({"preedit":[],"cursor":0,"candidates":{"items":[]},"highlight":0,"page":0,)"
    R"("page_count":0,"layout":"vertical","theme":"system","sentence":null,"notice":null})";

// Leaves the reading and the translation unset, so both come out as null unless a test fills them
// in.
CandidateItem candidate(std::string text, CandidateKind kind, std::vector<std::string> syllables) {
  CandidateItem item;
  item.text = std::move(text);
  item.kind = kind;
  item.syllables = std::move(syllables);
  return item;
}

// The page and the highlight are not set here and appear as 0, and the optional fields appear as
// null. The order of the keys is part of what is compared.
TEST(SerializeServerMessage, WritesAConsumedKeyExactly) {
  Frame frame;
  frame.preedit = {core::PreeditSegment{"ni", core::SegmentKind::Typed}};
  frame.cursor = 2;
  frame.candidates.items = {candidate("你", CandidateKind::Chinese, {"ni"})};
  frame.page_count = 1;
  const ServerMessage reply{
      ServerMessage::KeyResult{SessionId{7}, KeyOutcome::Consumed, std::nullopt, frame}};
  EXPECT_EQ(
      json(reply),
      R"({"KeyResult":{"session":7,"outcome":"Consumed","commit":null,"frame":{"preedit":[{"text":"ni","kind":"Typed"}],"cursor":2,"candidates":{"items":[{"text":"你","kind":"Chinese","syllables":["ni"],"reading":null,"translation":null}]},"highlight":0,"page":0,"page_count":1,"layout":"vertical","theme":"system","sentence":null,"notice":null}}})");
}

TEST(SerializeServerMessage, WritesEveryReplyKindWithEveryFieldPresent) {
  const SessionId s{7};
  // The three ModeSync rows tell null, true and false apart. The RequestSelection row uses the
  // largest 64-bit unsigned value, which must be written in full digits without a sign or an
  // exponent, and the last row shows that session 0 is written like any other.
  const struct {
    ServerMessage reply;
    std::string expected;
  } cases[] = {
      {{ServerMessage::ModeSync{s, std::nullopt}}, R"({"ModeSync":{"session":7,"english":null}})"},
      {{ServerMessage::ModeSync{s, true}}, R"({"ModeSync":{"session":7,"english":true}})"},
      {{ServerMessage::ModeSync{s, false}}, R"({"ModeSync":{"session":7,"english":false}})"},
      {{ServerMessage::Committed{s, std::nullopt}}, R"({"Committed":{"session":7,"text":null}})"},
      {{ServerMessage::Committed{s, "nihao"}}, R"({"Committed":{"session":7,"text":"nihao"}})"},
      {{ServerMessage::RequestSelection{SessionId{18446744073709551615u}, 18446744073709551615u}},
       R"({"RequestSelection":{"session":18446744073709551615,"request":18446744073709551615}})"},
      {{ServerMessage::Update{s, Frame{}}},
       R"({"Update":{"session":7,"frame":)" + std::string(kEmptyFrame) + "}}"},
      {{ServerMessage::KeyResult{SessionId{0}, KeyOutcome::Passthrough, "好", Frame{}}},
       R"({"KeyResult":{"session":0,"outcome":"Passthrough","commit":"好","frame":)" +
           std::string(kEmptyFrame) + "}}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json(c.reply), c.expected);
  }
}

TEST(SerializeServerMessage, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  const ServerMessage reply{
      ServerMessage::Committed{SessionId{1}, "\"\\\t\x01 中文 \x7f\b\f\n\r\x1f/"}};
  EXPECT_EQ(json(reply), "{\"Committed\":{\"session\":1,\"text\":"
                         "\"\\\"\\\\\\t\\u0001 中文 \x7f\\b\\f\\n\\r\\u001f/\"}}");

  // NUL is a character like the others; invalid UTF-8 never reaches the wire.
  const ServerMessage nul{ServerMessage::Committed{SessionId{1}, std::string("a\0b", 3)}};
  // The length given above keeps the NUL and the b after it in the string. A serializer that
  // stopped at the NUL would write only the a.
  EXPECT_EQ(json(nul), R"({"Committed":{"session":1,"text":"a\u0000b"}})");
  // The literal is split because b is a hex digit and would otherwise join the escape before it.
  // The byte 0xff cannot occur in UTF-8, and a single U+FFFD takes its place.
  const ServerMessage bad{ServerMessage::Committed{SessionId{1}, "a\xff"
                                                                 "b"}};
  EXPECT_EQ(json(bad), R"({"Committed":{"session":1,"text":"a�b"}})");
}

TEST(SerializeFrame, WritesTheEmptyFrame) {
  EXPECT_EQ(json(Frame{}), kEmptyFrame);
}

// One large frame that sets every key to something other than its default, so a field that is
// written from the wrong member shows up in the text.
TEST(SerializeFrame, WritesEveryFieldAndEnumerationByName) {
  Frame frame;
  frame.preedit = {core::PreeditSegment{"zhong'guo", core::SegmentKind::Typed},
                   core::PreeditSegment{"ren", core::SegmentKind::Corrected},
                   core::PreeditSegment{"'a", core::SegmentKind::Rest}};
  // "zhong'guo" has nine characters, so the cursor stands just after the typed segment.
  frame.cursor = 9;
  CandidateItem glossed = candidate("中国", CandidateKind::Chinese, {"zhong", "guo"});
  // Two senses, one with a part of speech and marked fresh, the other with neither, to show null
  // and false inside the list as well.
  glossed.translation =
      core::Translation{core::Language::English,
                        {core::Sense{core::PartOfSpeech::Noun, "China", std::nullopt, true},
                         core::Sense{std::nullopt, "Chinese", std::nullopt, false}}};
  CandidateItem japanese = candidate("学生", CandidateKind::Sentence, {});
  // Here the sense has a reading of its own. The candidate's reading stays null, so the two keys
  // of that name cannot be mistaken for each other.
  japanese.translation =
      core::Translation{core::Language::Japanese,
                        {core::Sense{core::PartOfSpeech::Interjection, "学生", "がくせい", false}}};
  CandidateItem emoji = candidate("🇨🇳", CandidateKind::Emoji, {});
  emoji.reading = "中国";
  frame.candidates.items = {glossed,
                            japanese,
                            emoji,
                            candidate("China", CandidateKind::English, {}),
                            candidate("中", CandidateKind::Cloud, {"zhong"}),
                            candidate("2024-01-01", CandidateKind::Shortcut, {})};
  // There is no null for this on the wire: it is written as 18446744073709551615, and a reader has
  // to know that value as no highlight.
  frame.highlight = kNoHighlight;
  frame.page = 2;
  frame.page_count = 3;
  frame.layout = platform::LayoutMode::Horizontal;
  frame.theme = platform::ThemeMode::Dark;
  frame.sentence = "中国人";
  frame.notice = "已删除";
  // Layout and theme are written in lowercase, whereas kinds, languages and parts of speech keep
  // their capital. Readers match these names exactly.
  EXPECT_EQ(
      json(frame),
      R"({"preedit":[{"text":"zhong'guo","kind":"Typed"},{"text":"ren","kind":"Corrected"},)"
      R"({"text":"'a","kind":"Rest"}],"cursor":9,"candidates":{"items":[)"
      R"({"text":"中国","kind":"Chinese","syllables":["zhong","guo"],"reading":null,)"
      R"("translation":{"language":"English","senses":[)"
      R"({"part_of_speech":"Noun","text":"China","reading":null,"fresh":true},)"
      R"({"part_of_speech":null,"text":"Chinese","reading":null,"fresh":false}]}},)"
      R"({"text":"学生","kind":"Sentence","syllables":[],"reading":null,)"
      R"("translation":{"language":"Japanese","senses":[)"
      R"({"part_of_speech":"Interjection","text":"学生","reading":"がくせい","fresh":false}]}},)"
      R"({"text":"🇨🇳","kind":"Emoji","syllables":[],"reading":"中国","translation":null},)"
      R"({"text":"China","kind":"English","syllables":[],"reading":null,"translation":null},)"
      R"({"text":"中","kind":"Cloud","syllables":["zhong"],"reading":null,"translation":null},)"
      R"({"text":"2024-01-01","kind":"Shortcut","syllables":[],"reading":null,"translation":null}]},)"
      R"("highlight":18446744073709551615,"page":2,"page_count":3,"layout":"horizontal",)"
      R"("theme":"dark","sentence":"中国人","notice":"已删除"})");

  // A frame carries only one theme, so the remaining name needs a second pass, and searching for
  // its key is enough.
  frame.theme = platform::ThemeMode::Light;
  EXPECT_NE(json(frame).find(R"("theme":"light")"), std::string::npos);
}

// A caller can already have bytes in the buffer ahead of the JSON, so a serializer that cleared it
// first would lose them.
TEST(SerializeServerMessage, AppendsToWhatTheBufferHolds) {
  std::string out = "xx";
  serialize_server_message(ServerMessage{ServerMessage::ModeSync{SessionId{1}, true}}, out);
  EXPECT_EQ(out, R"(xx{"ModeSync":{"session":1,"english":true}})");
}

TEST(ServerMessage, NamesItsKindAndSession) {
  const ServerMessage reply{ServerMessage::RequestSelection{SessionId{3}, 9}};
  // The same name is the outer key of this reply in the JSON.
  EXPECT_EQ(reply.kind_name(), "RequestSelection");
  EXPECT_EQ(reply.session(), SessionId{3});
}

} // namespace
} // namespace kestrune::server
