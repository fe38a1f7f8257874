/*
 * Renders settings messages as text and fills a message's payload from a control's event. Both
 * jobs visit the variant through an `if constexpr` chain that mostly asks which payload members a
 * message has rather than which type it is. A new message that reuses a payload name is therefore
 * handled without a new branch, but it still needs its entry in the name table. The first matching
 * branch wins, so special cases stand before the general ones.
 */
#include "apps/settings/core/settings_message.h"

#include "apps/settings/core/internal/text_form.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace kestrune::settings {
namespace {

// Looked up by variant index, so the order must match the alternatives of SettingsMessage:
// PageSize is index 2 and the third name. Swapped names still compile and mislabel messages, and a
// missing one leaves an empty name at the end.
constexpr std::array<std::string_view, kSettingsMessageCount> kMessageNames{
    "SelectPage",
    "LearningLanguage",
    "PageSize",
    "Shuangpin",
    "EnglishCandidates",
    "FullWidthPunctuation",
    "EnglishFullWidthPunctuation",
    "EnglishCandidatesOff",
    "Theme",
    "Layout",
    "Preedit",
    "StatusBar",
    "LocalModel",
    "CloudPredict",
    "ApiKey",
    "Model",
    "BaseUrl",
    "Slots",
    "Sentence",
    "TestConnection",
    "ConnectionTested",
    "PageKeys",
    "ExpressionKey",
    "QuestionKey",
    "TranslationKeys",
    "TranslationSecondKeys",
    "DeleteCandidateKeys",
    "TranslateSelectionKeys",
    "FuzzyRule",
    "DomainDictionary",
    "ImportedDictionary",
    "RemoveDictionary",
    "ImportDictionary",
    "VerboseLog",
    "InputLog",
    "OpenConfigFile",
    "OpenDataFolder",
    "OpenLogFolder",
    "ClearInputLog",
    "OpenWebsite",
    "OpenRepository",
};

// An absent value prints a bare none, while a present string goes through quoted_text, which keeps
// a page called "none" distinguishable.
template <class T> std::string optional_text(const std::optional<T>& value) {
  if (!value) {
    return "none";
  }
  if constexpr (std::is_same_v<T, std::string>) {
    return internal::quoted_text(*value);
  } else if constexpr (std::is_same_v<T, double>) {
    return internal::number_text(*value);
  } else {
    return std::to_string(*value);
  }
}

std::string flag_text(bool on) {
  return on ? "true" : "false";
}

} // namespace

std::string_view message_name(const SettingsMessage& message) {
  return kMessageNames[message.index()];
}

std::string describe_message(const SettingsMessage& message) {
  const std::string name(message_name(message));
  return std::visit(
      [&name](const auto& m) -> std::string {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, message::SelectPage>) {
          return name + "(" + optional_text(m.page) + ")";
        } else if constexpr (std::is_same_v<M, message::ApiKey>) {
          // ApiKey also has a `text` member, so this branch must stay ahead of the `text` one,
          // which would print the key.
          return name + "(…)"; // a secret
        } else if constexpr (std::is_same_v<M, message::ConnectionTested>) {
          return name + (m.result ? "(ok " + internal::quoted_text(*m.result) + ")"
                                  : "(error " + internal::quoted_text(m.result.error()) + ")");
        } else if constexpr (requires { m.key; }) {
          return name + "(" + internal::quoted_text(m.key) + ", " + flag_text(m.on) + ")";
        } else if constexpr (requires {
                               m.name;
                               m.on;
                             }) {
          // Tested before the branches for `name` alone and `on` alone, since either would match
          // here and drop half of the payload.
          return name + "(" + internal::quoted_text(m.name) + ", " + flag_text(m.on) + ")";
        } else if constexpr (requires { m.name; }) {
          return name + "(" + internal::quoted_text(m.name) + ")";
        } else if constexpr (requires { m.index; }) {
          return name + "(" + optional_text(m.index) + ")";
        } else if constexpr (requires { m.value; }) {
          return name + "(" + optional_text(m.value) + ")";
        } else if constexpr (requires { m.on; }) {
          return name + "(" + flag_text(m.on) + ")";
        } else if constexpr (requires { m.text; }) {
          return name + "(" + internal::quoted_text(m.text) + ")";
        } else {
          return name;
        }
      },
      message);
}

// Works on its own copy of the prototype, so the message held by the caller stays unchanged and
// can be filled again by the next event.
std::optional<SettingsMessage> message_with_event(SettingsMessage prototype,
                                                  const ControlEvent& event) {
  const bool fits = std::visit(
      [](auto& m, const auto& e) -> bool {
        using M = std::decay_t<decltype(m)>;
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, event::Click>) {
          return true;
        } else if constexpr (std::is_same_v<E, event::Navigated> &&
                             std::is_same_v<M, message::SelectPage>) {
          m.page = e.tag;
          return true;
        } else if constexpr (std::is_same_v<E, event::Selected> && requires { m.index; }) {
          m.index = e.index;
          return true;
        } else if constexpr (std::is_same_v<E, event::ValueChanged> && requires { m.value; }) {
          m.value = e.value;
          return true;
        } else if constexpr (std::is_same_v<E, event::Toggled> && requires { m.on; }) {
          // Only the flag is replaced: FuzzyRule{"an_ang", false} with Toggled{true} becomes
          // FuzzyRule{"an_ang", true}, keeping the bound key.
          m.on = e.on;
          return true;
        } else if constexpr (std::is_same_v<E, event::TextChanged> && requires { m.text; }) {
          m.text = e.text;
          return true;
        } else {
          return false;
        }
      },
      prototype, event);
  if (!fits) {
    return std::nullopt;
  }
  return prototype;
}

} // namespace kestrune::settings
