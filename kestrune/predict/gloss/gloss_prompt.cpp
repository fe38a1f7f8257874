/*
 * Writes the two parts of a dictionary request to a chat model, system prompt and word list, and
 * turns the model's answer into glosses. Reading runs in two passes: read_items checks the JSON
 * structure and gives up on the whole reply at the first fault, then parse_gloss_reply filters the
 * items one by one, so an unsuitable text there costs only itself. The same list of words must go
 * to gloss_user_json and parse_gloss_reply, since the reply is matched to the words by their text
 * and not by position. No state is kept between calls.
 */
#include "kestrune/predict/gloss/gloss_prompt.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "kestrune/core/candidate/part_of_speech.h"
#include "kestrune/predict/internal/reply_text.h"
#include "kestrune/predict/internal/strict_json.h"

namespace kestrune::predict {

namespace {

using internal::JsonNode;

// The worker loop logs under this same target, so the events of one request stay together.
constexpr std::string_view kTarget = "kestrune_predict::gloss::worker";

// One literal per line of the prompt, kept as it is.
// clang-format off
constexpr std::string_view kEnglishPrompt =
    "你是汉英词典编纂者。给每个中文词写最简短的英文对应词，供拼音输入法在候选词旁边一行显示，所以只要词、不要解释。\n"
    "规则：\n"
    "- pos：这个中文词最主要的词性，只能是 n. v. adj. adv. pron. prep. conj. num. m. part. int. phr. 之一（m. 量词，part. 助词，phr. 短语或成语）。\n"
    "- senses：1 到 2 条最贴切的英文对应词，按常用度排；每条不超过 3 个英文单词；动词用原形，名词用单数；不要括号、不要解释、不要例句。\n"
    "- 人名地名等专名照译；多义词只取最常用的义项；网络用语、方言也要给最接近的说法；没有把握也要给最可能的答案，不要留空。\n"
    "输出严格的 JSON：{\"items\":[{\"w\":\"开发\",\"pos\":\"v.\",\"senses\":[{\"t\":\"develop\"},{\"t\":\"exploit\"}]}]}。\n"
    "items 与输入的词一一对应、顺序一致、每个词恰好一项，w 必须原样照抄输入的词。";

// Unlike the English prompt, this one asks for a reading in "r". The keys named in both prompts
// are the ones read_items looks up, so a renamed key has to change in both places.
constexpr std::string_view kJapanesePrompt =
    "你是汉日词典编纂者。给每个中文词写最简短的日文对应词，供拼音输入法在候选词旁边一行显示，所以只要词、不要解释。\n"
    "规则：\n"
    "- pos：这个中文词最主要的词性，只能是 n. v. adj. adv. pron. prep. conj. num. m. part. int. phr. 之一（m. 量词，part. 助词，phr. 短语或成语）。\n"
    "- senses：1 到 2 条最贴切的日文对应词，按常用度排；每条给 t（通常写法，汉字假名混写）和 r（t 的完整读音，只用平假名，外来语用片假名）；サ変动词写成「〜する」；不要解释。\n"
    "- 人名地名等专名照译（日文用惯用写法）；多义词只取最常用的义项；网络用语、方言也要给最接近的说法；没有把握也要给最可能的答案，不要留空。\n"
    "输出严格的 JSON：{\"items\":[{\"w\":\"开发\",\"pos\":\"v.\",\"senses\":[{\"t\":\"開発する\",\"r\":\"かいはつする\"}]}]}。\n"
    "items 与输入的词一一对应、顺序一致、每个词恰好一项，w 必须原样照抄输入的词。";
// clang-format on

// Senses kept per word.
constexpr std::size_t kMaxSenses = 2;
// Counted in code points, as kana and kanji take several bytes each in UTF-8.
constexpr std::size_t kMaxJapaneseChars = 16;
// Bytes equal characters here, because fits_other accepts only ASCII.
constexpr std::size_t kMaxOtherBytes = 40;
// One more than the three words the prompt asks for, so a slightly longer answer still passes.
constexpr std::size_t kMaxOtherWords = 4;

// A sense as the reply gave it, untrimmed and not yet checked for length or characters.
struct RawSense {
  std::string text;
  std::optional<std::string> reading;
};

struct RawItem {
  std::string word;
  std::optional<std::string> part_of_speech;
  std::vector<RawSense> senses;
};

// The one member named `key` (nullptr when absent); false when it is given twice.
bool single_member(const JsonNode& object, std::string_view key, const JsonNode*& member) {
  // With a repeated key, `member` still points at the first one, so callers must test the result
  // before they use it.
  const std::vector<const JsonNode*> found = object.members_named(key);
  member = found.empty() ? nullptr : found.front();
  return found.size() <= 1;
}

// Missing, repeated, null and non-string members all fail and leave `out` untouched. An empty
// string passes; parse_gloss_reply drops it later.
bool required_string(const JsonNode& object, std::string_view key, std::string& out) {
  const JsonNode* member = nullptr;
  if (!single_member(object, key, member) || member == nullptr ||
      !member->is(JsonNode::Kind::String)) {
    return false;
  }
  out = member->text;
  return true;
}

bool optional_string(const JsonNode& object, std::string_view key,
                     std::optional<std::string>& out) {
  const JsonNode* member = nullptr;
  if (!single_member(object, key, member)) {
    return false;
  }
  // An explicit null counts as absent, so "r": null does not spoil the reply.
  if (member == nullptr || member->is(JsonNode::Kind::Null)) {
    return true;
  }
  if (!member->is(JsonNode::Kind::String)) {
    return false;
  }
  out = member->text;
  return true;
}

// An array member; absent reads as empty.
bool array_member(const JsonNode& object, std::string_view key, const JsonNode*& member) {
  return single_member(object, key, member) &&
         (member == nullptr || member->is(JsonNode::Kind::Array));
}

// No value means an unreadable reply; an empty vector means a readable object without items. Item
// order is kept, as the first usable item for a word wins later.
std::optional<std::vector<RawItem>> read_items(std::string_view reply) {
  const std::optional<JsonNode> document =
      internal::read_json_document(base::trim_white_space(reply));
  const JsonNode* items = nullptr;
  if (!document || !document->is(JsonNode::Kind::Object) ||
      !array_member(*document, "items", items)) {
    return std::nullopt;
  }
  std::vector<RawItem> read;
  if (items == nullptr) {
    return read;
  }
  for (const JsonNode& node : items->items) {
    RawItem item;
    const JsonNode* senses = nullptr;
    // One malformed item rejects the reply as a whole: in {"items":[{"w":"开发"},{"pos":"n."}]} the
    // second item has no "w", so the first is lost too.
    if (!node.is(JsonNode::Kind::Object) || !required_string(node, "w", item.word) ||
        !optional_string(node, "pos", item.part_of_speech) ||
        !array_member(node, "senses", senses)) {
      return std::nullopt;
    }
    if (senses != nullptr) {
      for (const JsonNode& sense_node : senses->items) {
        RawSense sense;
        if (!sense_node.is(JsonNode::Kind::Object) ||
            !required_string(sense_node, "t", sense.text) ||
            !optional_string(sense_node, "r", sense.reading)) {
          return std::nullopt;
        }
        item.senses.push_back(std::move(sense));
      }
    }
    read.push_back(std::move(item));
  }
  return read;
}

// The sense text trimmed, without trailing separators and full stops, trimmed again.
std::string sense_text(std::string_view raw) {
  std::string_view text = base::trim_white_space(raw);
  while (true) {
    bool removed = false;
    // One mark goes per pass and the search restarts, since marks can be mixed: "develop.;" loses
    // ";" and then ".", leaving "develop". The suffix is cut by the mark's byte length, so a
    // full-width mark goes as a whole character.
    for (const std::string_view mark : {",", ".", ";", "。", "，", "；"}) {
      if (text.ends_with(mark)) {
        text.remove_suffix(mark.size());
        removed = true;
        break;
      }
    }
    if (!removed) {
      break;
    }
  }
  return std::string(base::trim_white_space(text));
}

bool fits_japanese(std::string_view text) {
  if (base::count_code_points(text) > kMaxJapaneseChars) {
    return false;
  }
  // Any of these marks inside the text shows a list or an added explanation: "開発、展開" is only five
  // characters long but is refused.
  for (const std::string_view mark : {"(", ",", "、", "（", "，"}) {
    if (text.find(mark) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Brackets, commas and accented letters all fall outside the accepted set. Hyphens and slashes do
// not separate words, so "well-known" counts as one.
bool fits_other(std::string_view text) {
  if (text.size() > kMaxOtherBytes) {
    return false;
  }
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '\'' || c == '-' || c == '.' || c == '/';
  });
  if (!plain) {
    return false;
  }
  // Plain ASCII here, where the only white space left is the space.
  std::size_t words = 0;
  // A word is counted where it begins, so repeated spaces add nothing. "give up on it" has four
  // words and passes; "to give up on it" has five and fails.
  bool in_word = false;
  for (const char c : text) {
    if (c == ' ') {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++words;
    }
  }
  return words <= kMaxOtherWords;
}

bool is_kana(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::next_code_point(text, pos);
    // The range spans hiragana and katakana, including the long vowel mark U+30FC. Kanji, Latin
    // letters and inner spaces fail. An empty text would pass, so the caller tests for that
    // itself.
    if (c < 0x3041 || c > 0x30FF) {
      return false;
    }
  }
  return true;
}

// A reading longer than a window can show beside its sense is left out, and counted.
std::optional<std::string> japanese_reading(const std::optional<std::string>& raw,
                                            std::size_t& refused) {
  if (!raw) {
    return std::nullopt;
  }
  const std::string_view reading = base::trim_white_space(*raw);
  // An unusable reading is dropped without being counted, and its sense is still kept.
  if (reading.empty() || !is_kana(reading)) {
    return std::nullopt;
  }
  if (base::count_code_points(reading) > internal::kMaxReadingChars) {
    ++refused;
    return std::nullopt;
  }
  return std::string(reading);
}

} // namespace

std::string_view gloss_system_prompt(core::Language language) {
  return language == core::Language::Japanese ? kJapanesePrompt : kEnglishPrompt;
}

std::string gloss_user_json(const std::vector<std::string>& words) {
  using Json = nlohmann::ordered_json;
  try {
    Json message = Json::object();
    message["words"] = words;
    // The replace handler writes U+FFFD for invalid UTF-8, where the default handler would throw
    // and lose the whole message.
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

std::vector<core::GlossResult> parse_gloss_reply(std::string_view reply, core::Language language,
                                                 const std::vector<std::string>& asked) {
  std::vector<core::GlossResult> results;
  const std::optional<std::vector<RawItem>> items = read_items(reply);
  if (!items) {
    return results;
  }
  results.reserve(asked.size());
  const bool japanese = language == core::Language::Japanese;
  // Senses and readings go into the personal glossary and beside candidates: one holding a
  // control or bidirectional character is dropped (English senses are plain ASCII already).
  std::size_t refused = 0;
  for (const RawItem& item : *items) {
    const std::string word(base::trim_white_space(item.word));
    // Words that were not asked are ignored, and so are repeats of a word that already has a
    // result. An earlier item whose senses were all dropped left no result, so a later item for
    // the same word can still fill it.
    if (std::find(asked.begin(), asked.end(), word) == asked.end() ||
        std::any_of(results.begin(), results.end(),
                    [&](const core::GlossResult& r) { return r.word == word; })) {
      continue;
    }
    std::optional<core::PartOfSpeech> part_of_speech;
    if (item.part_of_speech) {
      // A label that does not parse costs only the label; the senses go on without a part of
      // speech.
      if (auto parsed = core::parse_part_of_speech(base::trim_white_space(*item.part_of_speech))) {
        part_of_speech = *parsed;
      }
    }
    std::vector<core::Sense> senses;
    for (const RawSense& raw : item.senses) {
      // Only accepted senses count towards the limit, so a dropped one leaves room for the next.
      // From "develop", "Develop." and "exploit", the second becomes "Develop", matches the first
      // when folded and is skipped, and "exploit" takes the second place.
      if (senses.size() == kMaxSenses) {
        break;
      }
      std::string text = sense_text(raw.text);
      if (text.empty() || !(japanese ? fits_japanese(text) : fits_other(text))) {
        continue;
      }
      // This comes after the length and form checks, so a sense that failed those is skipped
      // without adding to the warning's count.
      if (!internal::is_shown_text(text, text.size())) {
        ++refused;
        continue;
      }
      // Only ASCII letters are folded; kana and kanji must match exactly to count as repeats.
      const std::string folded = base::ascii_lower(text);
      if (std::any_of(senses.begin(), senses.end(), [&](const core::Sense& kept) {
            return base::ascii_lower(kept.text) == folded;
          })) {
        continue;
      }
      // Each sense carries the part of speech of its item. For other languages than Japanese a
      // reading in the reply is ignored, though read_items has still checked its type.
      senses.push_back(
          core::Sense{.part_of_speech = part_of_speech,
                      .text = std::move(text),
                      .reading = japanese ? japanese_reading(raw.reading, refused) : std::nullopt,
                      .fresh = false});
    }
    if (!senses.empty()) {
      results.push_back(core::GlossResult{
          .word = word,
          .translation = core::Translation{.language = language, .senses = std::move(senses)}});
    }
  }
  if (refused > 0) {
    base::log_warn(kTarget, "云端释义里有过长或带控制字符的文字，已舍去",
                   {{"language", core::language_code(language)}, {"texts", refused}});
  }
  return results;
}

} // namespace kestrune::predict
