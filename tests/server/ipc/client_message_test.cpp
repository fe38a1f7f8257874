/*
 * Checks how JSON request bodies become `ClientMessage` values, and the exact error text when they
 * don't. One table pairs accepted bodies with the message they must equal, another pairs malformed
 * bodies with the full error text including line and column. Further tests cover the nesting limit
 * and the names a message gives for its kind and session. The error strings are compared whole, so
 * any change in wording or in where the parser stops counting shows up here.
 */
#include "apps/server/ipc/client_message.h"

#include <gtest/gtest.h>

namespace kestrune::server {
namespace {

using M = ClientMessage;

// 16,777,216, used as the number of opening brackets in the largest nesting case.
constexpr std::size_t kMaxFrameBodyForTest = 16 << 20;
constexpr SessionId S1{1};
constexpr SessionId S7{7};

// Leaving out `m` means no modifier is held, which is also what a body with only false flags must
// produce.
KeyEvent key(std::uint32_t vk, std::optional<char32_t> ch, KeyModifiers m = {}) {
  return KeyEvent{vk, ch, m};
}

// The parameters follow the order of the array form, so `[false,true,false,false]` corresponds to
// `mods(false, true, false, false)`, which is shift. They are all plain bools, so a swapped pair
// would still compile. The last two default to false because a body may leave them out.
KeyModifiers mods(bool ctrl, bool shift, bool alt, bool win, bool caps = false,
                  bool english_mode = false) {
  return KeyModifiers{ctrl, shift, alt, win, caps, english_mode};
}

// Holds just the four flags that a request must give; `caps` and `english_mode` are absent and
// read as false.
constexpr std::string_view kNoMods = R"({"ctrl":false,"shift":false,"alt":false,"win":false})";

// Puts the modifiers object between two pieces of JSON, so `before` must end right after a colon
// and `after` must close every object that `before` opened.
std::string with_mods(std::string_view before, std::string_view after) {
  return std::string(before) + std::string(kNoMods) + std::string(after);
}

// A body and the message it must equal, field for field.
struct Accepted {
  std::string body;
  ClientMessage expected;
};

// Each kind can arrive as an object with named fields in any order or as an array with the fields
// in fixed order, and nested records choose their form independently of the record around them.
TEST(DeserializeClientMessage, AcceptsEveryKindInBothForms) {
  const Accepted cases[] = {
      // OpenSession: app and protocol may be left out in both forms.
      {R"({"OpenSession":{"session":1}})", {M::OpenSession{S1, std::nullopt, 0}}},
      {R"({"OpenSession":[1]})", {M::OpenSession{S1, std::nullopt, 0}}},
      {R"({"OpenSession":[1,"notepad.exe"]})", {M::OpenSession{S1, "notepad.exe", 0}}},
      {R"({"OpenSession":[1,null,4]})", {M::OpenSession{S1, std::nullopt, 4}}},
      {R"({"OpenSession":{"protocol":4,"app":"a.exe","session":1}})",
       {M::OpenSession{S1, "a.exe", 4}}},
      {R"({"OpenSession":{"session":1,"app":null,"protocol":4294967295}})",
       {M::OpenSession{S1, std::nullopt, 4294967295u}}},
      // Key, with the nested records in either form.
      {R"({"Key":{"session":7,"event":{"virtual_key":65,"character":"a","modifiers":{"ctrl":false,"shift":false,"alt":false,"win":false}}}})",
       {M::Key{S7, key(65, U'a')}}},
      {with_mods(R"({"Key":{"session":1,"event":{"virtual_key":8,"modifiers":)", "}}}"),
       {M::Key{S1, key(8, std::nullopt)}}},
      {R"({"Key":[7,[65,"A",[false,true,false,false]]]})",
       {M::Key{S7, key(65, U'A', mods(false, true, false, false))}}},
      {R"({"Key":[7,[65,null,[true,false,true,false,true]]]})",
       {M::Key{S7, key(65, std::nullopt, mods(true, false, true, false, true))}}},
      {R"({"Key":[7,{"modifiers":[false,false,false,true,false,true],"virtual_key":13,"character":null}]})",
       {M::Key{S7, key(13, std::nullopt, mods(false, false, false, true, false, true))}}},
      {R"({"Key":{"session":7,"event":[229,"中",{"win":false,"alt":false,"shift":false,"ctrl":false,"english_mode":true}]}})",
       {M::Key{S7, key(229, U'中', mods(false, false, false, false, false, true))}}},
      {R"({"Key":[7,[65,"\ud83d\ude00",[false,false,false,false]]]})",
       {M::Key{S7, key(65, U'\U0001F600')}}},
      {R"({"Key":[7,[65,"\u00e9",[false,false,false,false]]]})", {M::Key{S7, key(65, U'é')}}},
      // The single-field kinds.
      {R"({"Commit":{"session":7}})", {M::Commit{S7}}},
      {R"({"Commit":[7]})", {M::Commit{S7}}},
      {R"({"Poll":{"session":7}})", {M::Poll{S7}}},
      {R"({"Poll":[7]})", {M::Poll{S7}}},
      {R"({"HideCandidates":{"session":7}})", {M::HideCandidates{S7}}},
      {R"({"HideCandidates":[7]})", {M::HideCandidates{S7}}},
      {R"({"SyncMode":{"session":7}})", {M::SyncMode{S7}}},
      {R"({"SyncMode":[7]})", {M::SyncMode{S7}}},
      {R"({"ImeSwitched":{"session":7}})", {M::ImeSwitched{S7}}},
      {R"({"ImeSwitched":[7]})", {M::ImeSwitched{S7}}},
      {R"({"CloseSession":{"session":18446744073709551615}})",
       {M::CloseSession{SessionId{18446744073709551615u}}}},
      {R"({"CloseSession":[0]})", {M::CloseSession{SessionId{0}}}},
      // The kinds with text, flags and rectangles.
      {R"({"Surrounding":{"session":7,"text":"你好\n\"x\"\\"}})",
       {M::Surrounding{S7, "你好\n\"x\"\\"}}},
      {R"({"Surrounding":[7,""]})", {M::Surrounding{S7, ""}}},
      {R"({"Privacy":{"session":7,"private":true}})", {M::Privacy{S7, true}}},
      {R"({"Privacy":[7,false]})", {M::Privacy{S7, false}}},
      {R"({"Selection":{"session":7,"request":3,"text":"学习","rect":{"left":-10,"top":20,"right":30,"bottom":40}}})",
       {M::Selection{S7, 3, "学习", ScreenRect{-10, 20, 30, 40}}}},
      {R"({"Selection":[7,3,"x",[-2147483648,0,2147483647,5]]})",
       {M::Selection{S7, 3, "x", ScreenRect{-2147483647 - 1, 0, 2147483647, 5}}}},
      {R"({"PositionCandidates":{"session":7,"rect":[1,2,3,4]}})",
       {M::PositionCandidates{S7, ScreenRect{1, 2, 3, 4}}}},
      {R"({"PositionCandidates":[7,{"bottom":4,"right":3,"top":2,"left":1}]})",
       {M::PositionCandidates{S7, ScreenRect{1, 2, 3, 4}}}},
      {R"({"ModeChanged":{"session":7,"english":true}})", {M::ModeChanged{S7, true}}},
      {R"({"ModeChanged":[7,false]})", {M::ModeChanged{S7, false}}},
      // Unknown members are skipped whatever they hold; white space is free around tokens.
      {R"({"Poll":{"session":7,"extra":[1,2,{"x":null}]}})", {M::Poll{S7}}},
      {R"({"Poll":{"a":-1.5e3,"session":7,"b":"\u0000","c":{"d":[true,false,null]}}})",
       {M::Poll{S7}}},
      {" \r\n\t{ \"Poll\" :\n{ \"session\" : 7 } }\n ", {M::Poll{S7}}},
      {"{\"Poll\":[ 7 ]}", {M::Poll{S7}}},
  };
  for (const auto& c : cases) {
    const auto result = deserialize_client_message(c.body);
    // Stops the test at the first rejected body, since the next line dereferences the result; the
    // parser's own error is printed with it.
    ASSERT_TRUE(result.has_value()) << c.body << "\n" << to_string(result.error());
    EXPECT_EQ(*result, c.expected) << c.body;
  }
}

// A malformed body and the error it must give.
struct Rejected {
  std::string body;
  std::string message; // the full display text of the JsonError
};

TEST(DeserializeClientMessage, RejectsMalformedRequestsWithPositionedMessages) {
  // An unknown kind lists every valid one in this order, so a new kind must be added here at the
  // same place. Matching is case-sensitive: `poll` is unknown although `Poll` exists.
  const std::string kinds =
      "`OpenSession`, `Key`, `Commit`, `Poll`, `Surrounding`, `Privacy`, `Selection`, "
      "`PositionCandidates`, `HideCandidates`, `ModeChanged`, `SyncMode`, `ImeSwitched`, "
      "`CloseSession`";
  // A column is the number of bytes read on the line when the error was raised, so empty input
  // gives 0. In `{"Poll":{}}` the missing session is noticed at the closing brace, byte 10. A
  // scalar of the wrong type is read first, so `null` starting at byte 20 is reported at 23, while
  // an array is refused unread at 19. A control character is reported where it stands, but invalid
  // UTF-8 only after the closing quote. A misspelt field such as `Session` is skipped as unknown,
  // so the error is the missing `session`.
  const Rejected cases[] = {
      // The document's shape.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {R"("Poll")", "invalid type: unit variant, expected struct variant at line 1 column 6"},
      {R"({"Poll":null})",
       "invalid type: null, expected struct variant ClientMessage::Poll at line 1 column 12"},
      {R"({"Poll":7})",
       "invalid type: integer `7`, expected struct variant ClientMessage::Poll at line 1 column 9"},
      {R"({"Poll":"7"})",
       "invalid type: string, expected struct variant ClientMessage::Poll at line 1 column 11"},
      {R"({"poll":{"session":1}})",
       "unknown variant `poll`, expected one of " + kinds + " at line 1 column 7"},
      {R"({"Poll":{"session":1},"Key":{}})", "expected `}` at line 1 column 22"},
      {R"({"Poll":{"session":1}} x)", "trailing characters at line 1 column 24"},
      {R"({"Poll":{"session":1}}{})", "trailing characters at line 1 column 23"},
      {R"({})", "expected value at line 1 column 2"},
      {R"({1:{}})", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
      {R"([{"Poll":[1]}])", "expected value at line 1 column 1"},
      {R"({"Poll" {"session":1}})", "expected `:` at line 1 column 9"},
      {R"({"Poll":{"session":1})", "EOF while parsing an object at line 1 column 21"},
      {"\xEF\xBB\xBF{\"Poll\":[1]}", "expected value at line 1 column 1"},
      // Fields by name.
      {R"({"Poll":{}})", "missing field `session` at line 1 column 10"},
      {R"({"Poll":{"session":1,"session":2}})", "duplicate field `session` at line 1 column 30"},
      {R"({"Poll":{"Session":1}})", "missing field `session` at line 1 column 21"},
      {R"({"Poll":{"session":1,}})", "trailing comma at line 1 column 22"},
      {R"({"Poll":{"session":1 "x":2}})", "expected `,` or `}` at line 1 column 22"},
      {R"({"Poll":{session:1}})", "key must be a string at line 1 column 10"},
      {R"({"Key":{"session":1,"event":{"virtual_key":8}}})",
       "missing field `modifiers` at line 1 column 45"},
      {R"({"Privacy":{"session":1}})", "missing field `private` at line 1 column 24"},
      // Fields by position.
      {R"({"Poll":[]})",
       "invalid length 0, expected struct variant ClientMessage::Poll with 1 element at line 1 "
       "column 10"},
      {R"({"Key":[1]})",
       "invalid length 1, expected struct variant ClientMessage::Key with 2 elements at line 1 "
       "column 10"},
      {R"({"Poll":[1,2]})", "trailing characters at line 1 column 12"},
      {R"({"Poll":[1,]})", "trailing comma at line 1 column 12"},
      {R"({"OpenSession":[1,"a",4,5]})", "trailing characters at line 1 column 25"},
      {R"({"Key":[1,[65,"a"]]})",
       "invalid length 2, expected struct KeyEvent with 3 elements at line 1 column 18"},
      {R"({"Key":[1,[65,"a",[false,false,false]]]})",
       "invalid length 3, expected struct KeyModifiers with 6 elements at line 1 column 37"},
      {R"({"Key":[1,[65,"a",[false,false,false,false,false,false,false]]]})",
       "trailing characters at line 1 column 56"},
      {R"({"Selection":[1,2,"x",[1,2,3]]})",
       "invalid length 3, expected struct ScreenRect with 4 elements at line 1 column 29"},
      {R"({"Key":[1,7]})",
       "invalid type: integer `7`, expected struct KeyEvent at line 1 column 11"},
      // Value forms.
      {R"({"Poll":{"session":-1}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 21"},
      {R"({"Poll":{"session":1.0}})",
       "invalid type: floating point `1.0`, expected u64 at line 1 column 22"},
      {R"({"Poll":{"session":1e2}})",
       "invalid type: floating point `100.0`, expected u64 at line 1 column 22"},
      {R"({"Poll":{"session":-0}})",
       "invalid type: floating point `-0.0`, expected u64 at line 1 column 21"},
      {R"({"Poll":{"session":18446744073709551616}})",
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 39"},
      {R"({"Poll":{"session":"1"}})", "invalid type: string, expected u64 at line 1 column 22"},
      {R"({"Poll":{"session":true}})",
       "invalid type: boolean `true`, expected u64 at line 1 column 23"},
      {R"({"Poll":{"session":null}})", "invalid type: null, expected u64 at line 1 column 23"},
      {R"({"Poll":{"session":[1]}})", "invalid type: sequence, expected u64 at line 1 column 19"},
      {R"({"Poll":{"session":01}})", "invalid number at line 1 column 21"},
      {R"({"Poll":{"session":1.}})", "invalid number at line 1 column 22"},
      {R"({"Poll":{"session":1e999}})", "number out of range at line 1 column 24"},
      {R"({"OpenSession":[1,null,4294967296]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 33"},
      {R"({"OpenSession":[1,7]})",
       "invalid type: integer `7`, expected a string at line 1 column 19"},
      {R"({"PositionCandidates":[1,[2147483648,0,0,0]]})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 36"},
      {R"({"PositionCandidates":[1,[-2147483649,0,0,0]]})",
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 37"},
      {R"({"Privacy":[1,1]})", "invalid type: integer `1`, expected a boolean at line 1 column 15"},
      {R"({"Privacy":[1,"true"]})", "invalid type: string, expected a boolean at line 1 column 20"},
      {R"({"Privacy":[1,True]})", "expected value at line 1 column 15"},
      {R"({"Privacy":[1,tru]})", "expected ident at line 1 column 18"},
      {R"({"Surrounding":[1,null]})", "invalid type: null, expected a string at line 1 column 22"},
      // The character: exactly one Unicode scalar value.
      {R"({"Key":[1,[65,"ab",[false,false,false,false]]]})",
       "invalid value: string, expected a character at line 1 column 18"},
      {R"({"Key":[1,[65,"",[false,false,false,false]]]})",
       "invalid value: string, expected a character at line 1 column 16"},
      {R"({"Key":[1,[65,65,[false,false,false,false]]]})",
       "invalid type: integer `65`, expected a character at line 1 column 16"},
      // Strings.
      {R"({"Surrounding":[1,"\ud83d"]})", "unexpected end of hex escape at line 1 column 26"},
      {R"({"Surrounding":[1,"\ude00"]})",
       "lone trailing surrogate in hex escape at line 1 column 25"},
      {R"({"Surrounding":[1,"\ud83d\u0041"]})",
       "lone leading surrogate in hex escape at line 1 column 31"},
      {R"({"Surrounding":[1,"\x"]})", "invalid escape at line 1 column 21"},
      {R"({"Surrounding":[1,"\u12G4"]})", "invalid escape at line 1 column 24"},
      {"{\"Surrounding\":[1,\"a\tb\"]}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 21"},
      {"{\"Surrounding\":[1,\"\xff\"]}", "invalid unicode code point at line 1 column 21"},
      {R"({"Surrounding":[1,"abc)", "EOF while parsing a string at line 1 column 22"},
      // Lines are counted; columns count bytes within the line.
      {"{\"Poll\":\n{\"session\":\"1\"}}",
       "invalid type: string, expected u64 at line 2 column 14"},
      {"{\n\"Poll\":[\n]}", "invalid length 0, expected struct variant ClientMessage::Poll with 1 "
                            "element at line 3 column 1"},
  };
  // An integer beyond 64 bits is read as floating point, so 18446744073709551616 fails by type,
  // whereas 4294967296 for a u32 is still an integer and fails by value. In arrays, a length error
  // names the full number of elements even where fewer would do: three modifiers are refused with
  // "6 elements", though four are accepted.
  for (const auto& c : cases) {
    const auto result = deserialize_client_message(c.body);
    // Must stop here on an accepted body, because `error()` may be read only when there is no
    // value.
    ASSERT_FALSE(result.has_value()) << c.body;
    EXPECT_EQ(to_string(result.error()), c.message) << c.body;
  }
}

// The limit counts arrays and objects together and also holds inside members that are otherwise
// skipped.
TEST(DeserializeClientMessage, LimitsNestingDepth) {
  // Within the limit, an unknown member may nest deeply.
  const std::size_t fits = kMaxJsonDepth - 2; // the message object and the Poll record
  // The closing brackets match the opening ones, so the body is valid JSON and depth is the one
  // thing that could make it fail.
  const std::string ok =
      R"({"Poll":{"session":1,"x":)" + std::string(fits, '[') + std::string(fits, ']') + "}}";
  EXPECT_TRUE(deserialize_client_message(ok).has_value());

  // One bracket more than the body above, which makes this the smallest depth that must be
  // refused.
  const std::string over = R"({"Poll":{"session":1,"x":)" + std::string(fits + 1, '[') +
                           std::string(fits + 1, ']') + "}}";
  const auto result = deserialize_client_message(over);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "recursion limit exceeded");
  // The text before the brackets is 25 bytes, so the first bracket is in column 26 and the last of
  // `fits + 1` brackets is in column 26 + `fits`. The error therefore points at the very bracket
  // that goes one level too deep.
  EXPECT_EQ(result.error().column, 26 + kMaxJsonDepth - 2);

  // Bodies of nothing but openings, one as large as a frame may be, fail at the limit.
  const std::string arrays = R"({"Poll":{"x":)" + std::string(kMaxFrameBodyForTest, '[');
  std::string objects = R"({"Poll":{"x":)";
  // Ten times the limit, this time through objects, whose nesting must be counted just as that of
  // arrays is.
  for (std::size_t i = 0; i < 10 * kMaxJsonDepth; ++i) {
    objects += R"({"a":)";
  }
  // The cast gives both pointers the same type; `objects` is not const, and a braced list of mixed
  // pointer types would not deduce.
  for (const std::string* body : {&arrays, static_cast<const std::string*>(&objects)}) {
    const auto deep = deserialize_client_message(*body);
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().message, "recursion limit exceeded");
  }
}

// The kind name is the same spelling that serves as the key in the JSON, and the session is read
// through the message whatever kind it holds.
TEST(ClientMessage, NamesItsKindAndSession) {
  const ClientMessage message{M::Selection{SessionId{42}, 1, "x", {}}};
  EXPECT_EQ(message.kind_name(), "Selection");
  EXPECT_EQ(message.session(), SessionId{42});
  EXPECT_EQ(ClientMessage{M::CloseSession{S1}}.kind_name(), "CloseSession");
  // The extra parentheses keep the commas inside the braces from being taken as separators between
  // macro arguments.
  EXPECT_EQ((ClientMessage{M::OpenSession{S1, {}, 0}}.kind_name()), "OpenSession");
  EXPECT_EQ(to_debug_string(SessionId{7}), "SessionId(7)");
}

} // namespace
} // namespace kestrune::server
