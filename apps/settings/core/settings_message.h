// SettingsMessage: the one message type of the settings program. Every change of its state
// goes through a message and Settings::update: each control's handler turns the control's new
// value into one, each button holds a complete one, the navigation pane sends SelectPage and
// the connection-test task sends ConnectionTested.
//
//   SettingsMessage m = message::PageSize{2.5};       // the number box's new value
//   settings.update(std::move(m), context);             // writes page_size = 3
//
// The variant's index is the message's fixed tag (0 to 40, declaration order). Messages are
// plain values: a button sends a copy of its message on every click, and two handlers built
// for the same message compare equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kestrune::settings {

namespace message {

// Payload members are named by kind, so that a control's event can fill any message of its
// kind: `index` (combo box), `value` (number box), `on` (toggle, check box), `text` (text and
// password boxes).
struct SelectPage {
  std::optional<std::string> page;
  friend bool operator==(const SelectPage&, const SelectPage&) = default;
};
struct LearningLanguage {
  std::optional<std::size_t> index;
  friend bool operator==(const LearningLanguage&, const LearningLanguage&) = default;
};
struct PageSize {
  std::optional<double> value;
  friend bool operator==(const PageSize&, const PageSize&) = default;
};
struct Shuangpin {
  std::optional<std::size_t> index;
  friend bool operator==(const Shuangpin&, const Shuangpin&) = default;
};
struct EnglishCandidates {
  bool on = false;
  friend bool operator==(const EnglishCandidates&, const EnglishCandidates&) = default;
};
struct FullWidthPunctuation {
  bool on = false;
  friend bool operator==(const FullWidthPunctuation&, const FullWidthPunctuation&) = default;
};
struct EnglishFullWidthPunctuation {
  bool on = false;
  friend bool operator==(const EnglishFullWidthPunctuation&,
                         const EnglishFullWidthPunctuation&) = default;
};
struct EnglishCandidatesOff {
  bool on = false;
  friend bool operator==(const EnglishCandidatesOff&, const EnglishCandidatesOff&) = default;
};
struct Theme {
  std::optional<std::size_t> index;
  friend bool operator==(const Theme&, const Theme&) = default;
};
struct Layout {
  std::optional<std::size_t> index;
  friend bool operator==(const Layout&, const Layout&) = default;
};
struct Preedit {
  std::optional<std::size_t> index;
  friend bool operator==(const Preedit&, const Preedit&) = default;
};
struct StatusBar {
  bool on = false;
  friend bool operator==(const StatusBar&, const StatusBar&) = default;
};
struct LocalModel {
  bool on = false;
  friend bool operator==(const LocalModel&, const LocalModel&) = default;
};
struct CloudPredict {
  bool on = false;
  friend bool operator==(const CloudPredict&, const CloudPredict&) = default;
};
struct ApiKey {
  std::string text;
  friend bool operator==(const ApiKey&, const ApiKey&) = default;
};
struct Model {
  std::string text;
  friend bool operator==(const Model&, const Model&) = default;
};
struct BaseUrl {
  std::string text;
  friend bool operator==(const BaseUrl&, const BaseUrl&) = default;
};
struct Slots {
  std::optional<double> value;
  friend bool operator==(const Slots&, const Slots&) = default;
};
struct Sentence {
  bool on = false;
  friend bool operator==(const Sentence&, const Sentence&) = default;
};
struct TestConnection {
  friend bool operator==(const TestConnection&, const TestConnection&) = default;
};
// The success text, or the error text.
struct ConnectionTested {
  std::expected<std::string, std::string> result;
  friend bool operator==(const ConnectionTested&, const ConnectionTested&) = default;
};
struct PageKeys {
  std::optional<std::size_t> index;
  friend bool operator==(const PageKeys&, const PageKeys&) = default;
};
struct ExpressionKey {
  std::optional<std::size_t> index;
  friend bool operator==(const ExpressionKey&, const ExpressionKey&) = default;
};
struct QuestionKey {
  std::optional<std::size_t> index;
  friend bool operator==(const QuestionKey&, const QuestionKey&) = default;
};
struct TranslationKeys {
  std::optional<std::size_t> index;
  friend bool operator==(const TranslationKeys&, const TranslationKeys&) = default;
};
struct TranslationSecondKeys {
  std::optional<std::size_t> index;
  friend bool operator==(const TranslationSecondKeys&, const TranslationSecondKeys&) = default;
};
struct DeleteCandidateKeys {
  std::optional<std::size_t> index;
  friend bool operator==(const DeleteCandidateKeys&, const DeleteCandidateKeys&) = default;
};
struct TranslateSelectionKeys {
  std::optional<std::size_t> index;
  friend bool operator==(const TranslateSelectionKeys&, const TranslateSelectionKeys&) = default;
};
// `key` is one of the nine [fuzzy] keys, bound by the page.
struct FuzzyRule {
  std::string key;
  bool on = false;
  friend bool operator==(const FuzzyRule&, const FuzzyRule&) = default;
};
struct DomainDictionary {
  std::string name;
  bool on = false;
  friend bool operator==(const DomainDictionary&, const DomainDictionary&) = default;
};
struct ImportedDictionary {
  std::string name;
  bool on = false;
  friend bool operator==(const ImportedDictionary&, const ImportedDictionary&) = default;
};
struct RemoveDictionary {
  std::string name;
  friend bool operator==(const RemoveDictionary&, const RemoveDictionary&) = default;
};
struct ImportDictionary {
  friend bool operator==(const ImportDictionary&, const ImportDictionary&) = default;
};
struct VerboseLog {
  bool on = false;
  friend bool operator==(const VerboseLog&, const VerboseLog&) = default;
};
struct InputLog {
  bool on = false;
  friend bool operator==(const InputLog&, const InputLog&) = default;
};
struct OpenConfigFile {
  friend bool operator==(const OpenConfigFile&, const OpenConfigFile&) = default;
};
struct OpenDataFolder {
  friend bool operator==(const OpenDataFolder&, const OpenDataFolder&) = default;
};
struct OpenLogFolder {
  friend bool operator==(const OpenLogFolder&, const OpenLogFolder&) = default;
};
struct ClearInputLog {
  friend bool operator==(const ClearInputLog&, const ClearInputLog&) = default;
};
struct OpenWebsite {
  friend bool operator==(const OpenWebsite&, const OpenWebsite&) = default;
};
struct OpenRepository {
  friend bool operator==(const OpenRepository&, const OpenRepository&) = default;
};

} // namespace message

using SettingsMessage = std::variant<
    message::SelectPage, message::LearningLanguage, message::PageSize, message::Shuangpin,
    message::EnglishCandidates, message::FullWidthPunctuation, message::EnglishFullWidthPunctuation,
    message::EnglishCandidatesOff, message::Theme, message::Layout, message::Preedit,
    message::StatusBar, message::LocalModel, message::CloudPredict, message::ApiKey, message::Model,
    message::BaseUrl, message::Slots, message::Sentence, message::TestConnection,
    message::ConnectionTested, message::PageKeys, message::ExpressionKey, message::QuestionKey,
    message::TranslationKeys, message::TranslationSecondKeys, message::DeleteCandidateKeys,
    message::TranslateSelectionKeys, message::FuzzyRule, message::DomainDictionary,
    message::ImportedDictionary, message::RemoveDictionary, message::ImportDictionary,
    message::VerboseLog, message::InputLog, message::OpenConfigFile, message::OpenDataFolder,
    message::OpenLogFolder, message::ClearInputLog, message::OpenWebsite, message::OpenRepository>;

inline constexpr std::size_t kSettingsMessageCount = std::variant_size_v<SettingsMessage>;

// The message's tag, 0 to 40.
inline std::size_t message_tag(const SettingsMessage& message) {
  return message.index();
}

// The variant's name ("PageSize").
std::string_view message_name(const SettingsMessage& message);

// The message with its payload, for tree dumps and test output: `PageSize(2.5)`,
// `FuzzyRule("an_ang", true)`, `TestConnection`. An API key's text is never shown.
std::string describe_message(const SettingsMessage& message);

// What a control reports when the user changes it.
namespace event {
struct Click {
  friend bool operator==(const Click&, const Click&) = default;
};
// A combo box: the selected item, none when the selection was cleared.
struct Selected {
  std::optional<std::size_t> index;
  friend bool operator==(const Selected&, const Selected&) = default;
};
// The navigation pane: the tag of the selected item, none when nothing is selected.
struct Navigated {
  std::optional<std::string> tag;
  friend bool operator==(const Navigated&, const Navigated&) = default;
};
// A number box: its new value (NaN when it was emptied), none when it delivers none.
struct ValueChanged {
  std::optional<double> value;
  friend bool operator==(const ValueChanged&, const ValueChanged&) = default;
};
// A toggle switch or a check box.
struct Toggled {
  bool on = false;
  friend bool operator==(const Toggled&, const Toggled&) = default;
};
// A text box or a password box: its whole text.
struct TextChanged {
  std::string text;
  friend bool operator==(const TextChanged&, const TextChanged&) = default;
};
} // namespace event

using ControlEvent = std::variant<event::Click, event::Selected, event::Navigated,
                                  event::ValueChanged, event::Toggled, event::TextChanged>;

// `prototype` with the event's value put into its payload; a click sends the message as it
// is. None when the event does not fit the message (a combo box's selection for a toggle's
// message, say).
std::optional<SettingsMessage> message_with_event(SettingsMessage prototype,
                                                  const ControlEvent& event);

} // namespace kestrune::settings
