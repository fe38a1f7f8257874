/*
 * Maps commit sources and input events to the fixed names the log writes, as views of string
 * literals that stay valid for the whole run.
 */
#include "kestrune/core/engine/components/input_event.h"

namespace kestrune::core {

std::string_view commit_source_name(CommitSource source) {
  switch (source) {
  case CommitSource::Word:
    return "word";
  case CommitSource::Cloud:
    return "cloud";
  case CommitSource::Sentence:
    return "sentence";
  case CommitSource::English:
    return "english";
  case CommitSource::Shortcut:
    return "shortcut";
  case CommitSource::Emoji:
    return "emoji";
  case CommitSource::Raw:
    return "raw";
  case CommitSource::Translation:
    return "translation";
  case CommitSource::CloudSentence:
    return "cloud_sentence";
  }
  // Reached only by a value outside the enumerators, such as a cast 9, which then reads as a Word
  // commit.
  return "word";
}

std::string_view input_event_name(const InputEvent& event) {
  // One overload per alternative of InputEvent and no generic one, so an alternative added to the
  // variant fails to compile at std::visit until it is named here.
  struct Name {
    std::string_view operator()(const CommitEvent&) const { return "commit"; }
    std::string_view operator()(const RetractEvent&) const { return "retract"; }
    std::string_view operator()(const SessionEvent&) const { return "session"; }
    std::string_view operator()(const RetypeEvent&) const { return "retype"; }
    std::string_view operator()(const PassthroughEvent&) const { return "passthrough"; }
    std::string_view operator()(const PredictionEvent&) const { return "prediction"; }
    std::string_view operator()(const BreakEvent&) const { return "break"; }
  };
  return std::visit(Name{}, event);
}

} // namespace kestrune::core
