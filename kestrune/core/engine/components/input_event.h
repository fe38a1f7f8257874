// InputEvent: one event of the input log, as the engine builds it and hands it to its
// InputLogSink, with CommitSource, the origin of a committed text. The sink writes each event
// as one JSON line: "t" and "event" (the kind's name) first, then the kind's fields in the
// order they are declared here.
//
//   engine.push_input_event(PassthroughEvent{.text = "abc"});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrune::core {

// The numbers are the values stored; the names are what the log writes.
enum class CommitSource : std::uint8_t {
  Word = 0,          // a Chinese candidate of the dictionaries or the user's words
  Cloud = 1,         // a word predicted by the cloud assistant
  Sentence = 2,      // a whole-sentence candidate
  English = 3,       // an English word candidate
  Shortcut = 4,      // a date, time, numeral or expression candidate
  Emoji = 5,         // an emoji candidate
  Raw = 6,           // the typed letters committed as they are
  Translation = 7,   // a translation word committed with the translation shortcut
  CloudSentence = 8, // the cloud's whole-sentence completion accepted with Tab
};

// "word", "cloud", "sentence", "english", "shortcut", "emoji", "raw", "translation",
// "cloud_sentence".
std::string_view commit_source_name(CommitSource source);

// One committed text with the candidate list it was chosen from.
struct CommitEvent {
  std::uint64_t id = 0;
  std::string scope; // the keys the latest candidate query covered
  std::string keys;  // the keys this commit consumed
  std::string pinyin;
  bool corrected = false;
  std::string text;
  CommitSource source = CommitSource::Word;
  std::optional<std::uint64_t> index; // written as null when absent
  std::vector<std::string> top;
  std::string scheme;
  bool english = false;
  bool rescored = false;
  std::optional<std::string> app; // left out when absent
  std::uint32_t pages = 0;
  std::uint64_t ms = 0;

  friend bool operator==(const CommitEvent&, const CommitEvent&) = default;
};

// An earlier commit judged a wrong choice and taken back.
struct RetractEvent {
  std::uint64_t of = 0;
  std::string text;
  std::string chosen;

  friend bool operator==(const RetractEvent&, const RetractEvent&) = default;
};

// The start of a server session, and each installation of a neural model.
struct SessionEvent {
  std::uint32_t v = 1;
  std::string version;
  std::string platform;
  bool model = false;
  std::string scheme;

  friend bool operator==(const SessionEvent&, const SessionEvent&) = default;
};

// An input typed again with a change.
struct RetypeEvent {
  std::string before;
  std::string after;
  std::uint64_t of = 0;

  friend bool operator==(const RetypeEvent&, const RetypeEvent&) = default;
};

// Characters that went straight to the application.
struct PassthroughEvent {
  std::string text;

  friend bool operator==(const PassthroughEvent&, const PassthroughEvent&) = default;
};

// A cloud prediction that the engine took.
struct PredictionEvent {
  std::string scope;
  std::vector<std::string> words;
  std::optional<std::string> sentence; // left out when absent

  friend bool operator==(const PredictionEvent&, const PredictionEvent&) = default;
};

// The end of a composition after at least one commit.
struct BreakEvent {
  std::optional<std::string> app; // left out when absent

  friend bool operator==(const BreakEvent&, const BreakEvent&) = default;
};

using InputEvent = std::variant<CommitEvent, RetractEvent, SessionEvent, RetypeEvent,
                                PassthroughEvent, PredictionEvent, BreakEvent>;

// "commit", "retract", "session", "retype", "passthrough", "prediction", "break".
std::string_view input_event_name(const InputEvent& event);

} // namespace kestrune::core
