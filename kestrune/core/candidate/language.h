// Language: the language of a gloss and the user's learning language, with the parser of the
// `learning_language` setting and the choice of the language a selected text is translated
// into.
//
//   auto language = core::parse_learning_language(config.general.learning_language)
//                       .value_or(core::Language::English);
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kestrune::core {

// The numbers are the values stored and compared wherever a language is kept.
enum class Language : std::uint8_t {
  Chinese = 0,
  English = 1,
  Japanese = 2,
};

// "Chinese", "English", "Japanese": the name written where a language is sent to the client.
std::string_view language_name(Language language);

// "zh", "en", "ja": the code in file names, log fields and cloud requests.
std::string_view language_code(Language language);

// Trims white space, lower-cases ASCII letters and reads "zh", "zh-cn", "chinese", "en",
// "english", "ja", "jp" or "japanese". Any other text is returned, normalised, as the error.
std::expected<Language, std::string> parse_learning_language(std::string_view text);

// The language a selected text is translated into: Chinese for a text with kana or with at
// least as many Latin letters as Han characters; otherwise (Han without kana) the learning
// language, English when that is Chinese.
Language translation_target_language(std::string_view text, Language learning);

} // namespace kestrune::core
