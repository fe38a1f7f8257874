/*
 * Turns a prediction request into a system prompt and a JSON user message, and turns the reply
 * back into words and a sentence. The reply passes two stages: read_raw_reply checks its JSON
 * shape and refuses it whole on a wrong type or a repeated known key, then one reader per request
 * kind filters the single texts. The readers share a Refusals counter, from which
 * parse_predict_reply writes a single warning. predict_once runs the whole path and blocks its
 * caller during the chat call.
 */
#include "kestrune/predict/prompt.h"

#include <nlohmann/json.hpp>

#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "kestrune/predict/internal/reply_text.h"
#include "kestrune/predict/internal/strict_json.h"

namespace kestrune::predict {

namespace {

using internal::JsonNode;
using Json = nlohmann::ordered_json;

constexpr std::string_view kTarget = "kestrune_predict::chat_client";

// The reply contract of each kind is fixed by its prompt: Compose answers {"words", "sentence"},
// Question {"answers"}, Translate {"sentence"}.
// One literal per line of the prompt, kept as it is.
// clang-format off
constexpr std::string_view kComposePrompt =
    "你是一个拼音输入法的云端联想引擎。用户正在打拼音，还没选词。你会收到一段 JSON：letters（用户实际敲的字母，**可能有错字、漏字、多字、音节切错**）、pinyin（输入法按 letters 做的切分，' 分隔音节，单个字母是声母缩写，切分可能是错的）、syllables（切分出的音节数，仅供参考）、before / after（当前光标前后的文本，应用给不出时为空）、local_sentence（本地整句转换的结果，可能错）、local_candidates（本地词库排在前面的候选，第一个是本地首选）、max_items、want_sentence。\n"
    "\n"
    "**local_candidates 和 local_sentence 只是本地的猜测，可能全错。**它们的用途是告诉你本地已经能给什么：和它们重复的词会被丢掉，所以不要照抄；也不要被它们带偏——请只根据 letters 与 before / after 独立判断用户想打什么。\n"
    "\n"
    "输出 JSON：{\"words\": [{\"text\": \"…\", \"pinyin\": \"…\"}], \"sentence\": \"…\" 或 null}\n"
    "\n"
    "words：用户最可能想输入、而本地又给不出（或排错了）的词或短语，0 到 max_items 个，按可能性排序。要求：\n"
    "- 按 letters 推断用户想打什么，允许纠正错字、漏字、多字（如 zhgdoima → 这个东西吗）；pinyin 给该词**正确**的全拼，音节间用空格，字数等于音节数，不要比用户敲的多出或少掉音节；\n"
    "- 你的价值在：本地词库缺的术语、新词、人名机构名、缩写扩展；按 before / after 体现的领域（财务、软件开发、医学……）选对同音词；纠正错拼；\n"
    "- 本地首选已经对了就不必再给同一个词；没有更好的就给空数组，不要凑数。\n"
    "\n"
    "sentence：want_sentence 为 true 时给一条以这个词开头的完整短句或常用说法，用户常常是想不起来整句怎么说才只敲了开头几个字，或者敲到一半（如 suoyiwoxiangq → 所以我想去吃饭）；有 before / after 就接得上它们，没有就给最常见、最自然的完整表达。它只替换这段拼音，**不要把 before 的内容抄进来**。want_sentence 为 false 时给 null。语言跟随上下文。\n"
    "\n"
    "不解释、不加引号、不加序号。";

// The member names quoted in this prompt are the ones predict_user_json writes for a question,
// with `question` carrying the request's local_sentence. A name changed on one side must change on
// the other, and `answers` must stay the key that read_raw_reply looks up.
constexpr std::string_view kQuestionPrompt =
    "你是一个拼音输入法的问字助手。用户以 ? 开头用**拼音**敲了一个问题，你会收到 JSON：letters（实际敲的字母，可能有错字、漏字、多字）、pinyin（输入法的切分，' 分隔，可能切错）、question（输入法本地把拼音转成的汉字，可能有错字，只是帮你理解问题；为空就自己还原）、max_items。\n"
    "\n"
    "用户是**打不出某个字**才来问的：问题通常是问某个汉字——描述字形（san ge mu shi shen me zi → 森）、报部件（mu mu mu → 森）、描述读音或意思（biao shi gao xing de zi → 悦 / 欣 / 喜）；也可能是要一个很短的事实答案（fa guo shou du → 巴黎）。先把拼音还原成问题，再作答。**只给答案，绝不要把问题本身或它的汉字写法当作答案**：「三个直是什么字」答 矗，不答「三个直是什么字」；答案通常是一个字，几个可能的字各占一条。\n"
    "\n"
    "输出 JSON：{\"answers\": [{\"text\": \"…\", \"pinyin\": \"…\"}]}\n"
    "\n"
    "answers：1 到 max_items 个，按可能性排序。text 是能直接上屏的字、词或短答案，不要解释；pinyin 是 text 的带声调拼音（如 sēn），非中文答案给空字符串。不确定就少给，实在不懂就给空数组。";

// The reply uses the same `sentence` key as a Compose completion, so both arrive in
// RawReply::sentence and the request kind decides which rules apply.
constexpr std::string_view kTranslatePrompt =
    "你是一个输入法的翻译助手。用户在应用里选中了一段文字并按了翻译快捷键，你会收到 JSON：text（选中的原文）、target_language（目标语言代码：zh 中文、en 英语、ja 日语）。把 text 完整、自然地译成目标语言，保留原文的语气、换行与标点习惯；原文已经是目标语言时：目标不是中文就改译成中文，目标是中文就原样返回。不要解释、不要加引号、不要加「译文：」之类的前缀。输出 JSON：{\"sentence\": \"译文\"}";
// clang-format on

struct RawWord {
  std::string text;
  std::string pinyin;
};

// One shape for the replies of all kinds. A member the reply leaves out stays empty here, so
// absence is not an error; the reader of the request's kind takes what it needs and ignores the
// rest.
struct RawReply {
  std::vector<RawWord> words;
  std::optional<std::string> sentence;
  std::vector<RawWord> answers;
};

// The one member named `key`: none when absent, unreadable (false) when given twice.
bool single_member(const JsonNode& object, std::string_view key, const JsonNode*& member) {
  const std::vector<const JsonNode*> found = object.members_named(key);
  if (found.size() > 1) {
    return false;
  }
  member = found.empty() ? nullptr : found.front();
  return true;
}

// False means the reply is unreadable: the key is given twice or its value is not a string, null
// included. An absent key returns true and leaves `out` as it was.
bool read_string_member(const JsonNode& object, std::string_view key, std::string& out) {
  const JsonNode* member = nullptr;
  if (!single_member(object, key, member)) {
    return false;
  }
  if (member == nullptr) {
    return true;
  }
  if (!member->is(JsonNode::Kind::String)) {
    return false;
  }
  out = member->text;
  return true;
}

// One bad item refuses the whole list, and with it the reply. `out` may then hold the items read
// before it, so a caller must discard it on false, as read_raw_reply does.
bool read_words(const JsonNode& object, std::string_view key, std::vector<RawWord>& out) {
  const JsonNode* member = nullptr;
  if (!single_member(object, key, member)) {
    return false;
  }
  if (member == nullptr) {
    return true;
  }
  if (!member->is(JsonNode::Kind::Array)) {
    return false;
  }
  for (const JsonNode& item : member->items) {
    RawWord word;
    if (!item.is(JsonNode::Kind::Object) || !read_string_member(item, "text", word.text) ||
        !read_string_member(item, "pinyin", word.pinyin)) {
      return false;
    }
    out.push_back(std::move(word));
  }
  return true;
}

// All three known members are checked whatever the request kind, so a malformed `answers` also
// refuses a Compose reply. Members with other names are ignored.
std::optional<RawReply> read_raw_reply(std::string_view text) {
  const std::optional<JsonNode> document =
      internal::read_json_document(base::trim_white_space(text));
  if (!document || !document->is(JsonNode::Kind::Object)) {
    return std::nullopt;
  }
  RawReply reply;
  if (!read_words(*document, "words", reply.words) ||
      !read_words(*document, "answers", reply.answers)) {
    return std::nullopt;
  }
  const JsonNode* sentence = nullptr;
  if (!single_member(*document, "sentence", sentence)) {
    return std::nullopt;
  }
  // Null is a valid way to say that there is no sentence and leaves the optional empty, the same
  // as an absent member. A number, boolean, array or object refuses the reply.
  if (sentence != nullptr) {
    if (sentence->is(JsonNode::Kind::String)) {
      reply.sentence = sentence->text;
    } else if (!sentence->is(JsonNode::Kind::Null)) {
      return std::nullopt;
    }
  }
  return reply;
}

// Line breaks inside the text are removed without a space in their place, so "ab\ncd" becomes
// "abcd".
std::string clean(std::string_view text) {
  return strip_line_breaks(base::trim_white_space(text));
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> points;
  for (std::size_t pos = 0; pos < text.size();) {
    points.push_back(base::next_code_point(text, pos));
  }
  return points;
}

// `sentence` without the longest start that repeats the end of `before`.
std::string drop_overlap(const std::string& sentence, std::string_view before) {
  // Comparing code points rather than bytes keeps the cut on a character boundary. The lossy
  // decoding makes the text before the caret valid UTF-8 first.
  const std::string valid_before = base::decode_utf8_lossy(before);
  const std::vector<char32_t> b = code_points(valid_before);
  const std::vector<char32_t> s = code_points(sentence);
  // Longest overlap first, so that a short accidental match does not hide a longer one. With
  // before "我今天想" and sentence "想去吃饭", k = 4, 3 and 2 fail, k = 1 matches "想", and "去吃饭" remains.
  // If the whole sentence repeats the end of before, the result is empty and read_compose drops
  // it.
  for (std::size_t k = std::min(b.size(), s.size()); k > 0; --k) {
    if (std::equal(b.end() - static_cast<std::ptrdiff_t>(k), b.end(), s.begin())) {
      return std::string(base::slice_code_points(sentence, k));
    }
  }
  return sentence;
}

// How many texts of one reply were dropped or cut as too long or holding unshown characters.
struct Refusals {
  std::size_t count = 0;

  // False (and counted) for a text that may not be shown.
  bool allows(std::string_view text, std::size_t max_chars) {
    if (internal::is_shown_text(text, max_chars)) {
      return true;
    }
    ++count;
    return false;
  }
};

// Keeps the reply's order, and the first of equal answers wins. Texts are compared after cleaning,
// so two that differ only in line breaks or outer white space count as repeats.
PredictAnswer read_question(const RawReply& reply, const core::PredictRequest& request,
                            Refusals& refusals) {
  PredictAnswer answer;
  for (const RawWord& raw : reply.answers) {
    std::string text = clean(raw.text);
    if (text.empty() || !refusals.allows(text, internal::kMaxWordChars) ||
        std::any_of(answer.words.begin(), answer.words.end(),
                    [&](const auto& kept) { return kept.text == text; })) {
      continue;
    }
    std::string reading = clean(raw.pinyin);
    // A reading that may not be shown costs only the reading: the answer stays without it, and the
    // refusal is still counted.
    const bool with_reading =
        !reading.empty() && refusals.allows(reading, internal::kMaxReadingChars);
    answer.words.push_back(core::PredictedWord{
        .text = std::move(text),
        .syllables = {},
        .reading = with_reading ? std::optional(std::move(reading)) : std::nullopt});
    // Counts kept answers rather than those looked at, so with max_items 3 a skipped entry leaves
    // its place to a later one.
    if (answer.words.size() >= request.max_items) {
      break;
    }
  }
  return answer;
}

// A translation is committed rather than learned, and a long one should not be lost to one
// stray mark: unshown characters are taken out. One too long for the window is dropped whole,
// as a cut one would commit half a text.
PredictAnswer read_translate(const RawReply& reply, Refusals& refusals) {
  PredictAnswer answer;
  if (!reply.sentence) {
    return answer;
  }
  // Trims without calling clean, because line breaks inside a translation belong to it and must
  // survive.
  const std::string_view trimmed = base::trim_white_space(*reply.sentence);
  std::string sentence = internal::without_unshown_characters(trimmed);
  // The length is measured after the unshown characters are gone, so 1001 characters with one
  // control among them still pass as 1000.
  if (base::count_code_points(sentence) > internal::kMaxTranslationChars) {
    ++refusals.count;
    return answer;
  }
  // Removing a mark can bare white space that the first trim could not reach, such as a space
  // after a leading control, hence the second trim.
  if (sentence != trimmed) {
    ++refusals.count;
    sentence = std::string(base::trim_white_space(sentence));
  }
  if (!sentence.empty()) {
    answer.sentence = std::move(sentence);
  }
  return answer;
}

// Words and the sentence are committed and learned as they are: one that breaks a bound is
// dropped, never altered.
PredictAnswer read_compose(const RawReply& reply, const core::PredictRequest& request,
                           Refusals& refusals) {
  PredictAnswer answer;
  // The local first choice, or null when there are no local candidates. It points into the
  // request, which outlives this call.
  const std::string* top =
      request.local_candidates.empty() ? nullptr : &request.local_candidates.front();
  for (const RawWord& raw : reply.words) {
    std::string text = clean(raw.text);
    std::vector<std::string> syllables = collect_pinyin_syllables(raw.pinyin);
    // The order matters for the count: an empty text or a word without syllables is skipped before
    // allows() sees it, so only texts that break a display bound are counted. A word equal to the
    // local top choice or to one already kept goes uncounted too, unless it breaks a bound.
    if (text.empty() || syllables.empty() || !refusals.allows(text, internal::kMaxWordChars) ||
        (top != nullptr && text == *top) ||
        std::any_of(answer.words.begin(), answer.words.end(),
                    [&](const auto& kept) { return kept.text == text; })) {
      continue;
    }
    answer.words.push_back(core::PredictedWord{
        .text = std::move(text), .syllables = std::move(syllables), .reading = std::nullopt});
    if (answer.words.size() >= request.max_items) {
      break;
    }
  }
  // A sentence the service sends unasked is ignored.
  if (request.want_sentence && reply.sentence) {
    // The overlap is cut before the length check, so the limit applies to what would be shown: 70
    // characters of which 10 repeat the text before the caret leave 60 and pass.
    std::string sentence = drop_overlap(clean(*reply.sentence), request.before);
    if (!sentence.empty() && refusals.allows(sentence, internal::kMaxSentenceChars) &&
        (top == nullptr || sentence != *top)) {
      answer.sentence = std::move(sentence);
    }
  }
  return answer;
}

} // namespace

std::string_view system_prompt(core::PromptKind kind) {
  // Each view refers to a string literal, so it stays valid for the whole run. Compose leaves the
  // switch and shares the last return with any value outside the enum.
  switch (kind) {
  case core::PromptKind::Question:
    return kQuestionPrompt;
  case core::PromptKind::Translate:
    return kTranslatePrompt;
  case core::PromptKind::Compose:
    break;
  }
  return kComposePrompt;
}

std::string predict_user_json(const core::PredictRequest& request) {
  // ordered_json writes members in the order they are assigned below, where plain nlohmann::json
  // would sort them by name.
  Json message = Json::object();
  switch (request.kind) {
  case core::PromptKind::Question:
    message["letters"] = request.letters;
    message["pinyin"] = request.pinyin;
    message["question"] = request.local_sentence;
    message["max_items"] = request.max_items;
    break;
  case core::PromptKind::Translate:
    message["text"] = request.text;
    message["target_language"] = request.target_language;
    break;
  case core::PromptKind::Compose:
    message["letters"] = request.letters;
    message["pinyin"] = request.pinyin;
    message["syllables"] = request.syllables;
    message["before"] = request.before;
    message["after"] = request.after;
    message["local_sentence"] = request.local_sentence;
    message["local_candidates"] = request.local_candidates;
    message["max_items"] = request.max_items;
    message["want_sentence"] = request.want_sentence;
    break;
  }
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

PredictAnswer parse_predict_reply(std::string_view reply, const core::PredictRequest& request) {
  const std::optional<RawReply> raw = read_raw_reply(reply);
  // An unreadable reply returns here without a warning; the one below is for single texts refused
  // in a readable reply.
  if (!raw) {
    return {};
  }
  Refusals refusals;
  PredictAnswer answer;
  switch (request.kind) {
  case core::PromptKind::Question:
    answer = read_question(*raw, request, refusals);
    break;
  case core::PromptKind::Translate:
    answer = read_translate(*raw, refusals);
    break;
  case core::PromptKind::Compose:
    answer = read_compose(*raw, request, refusals);
    break;
  }
  if (refusals.count > 0) {
    base::log_warn(kTarget, "云端回复里有过长或带控制字符的文字，已舍去",
                   {{"kind", core::prompt_kind_name(request.kind)}, {"texts", refusals.count}});
  }
  return answer;
}

// Works byte by byte without harm to UTF-8, since every byte of a multi-byte character is 0x80 or
// above and cannot equal a line break.
std::string strip_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != '\n' && c != '\r') {
      out.push_back(c);
    }
  }
  return out;
}

void split_pinyin_syllables(std::string_view text,
                            const std::function<void(std::string syllable)>& each) {
  const std::string valid = base::decode_utf8_lossy(text);
  std::string piece;
  // Does nothing on an empty piece, so repeated or outer separators yield no syllable: "Ni'hao
  // ma" gives "ni", "hao" and "ma".
  const auto flush = [&] {
    if (!piece.empty()) {
      each(base::ascii_lower(piece));
      piece.clear();
    }
  };
  for (std::size_t pos = 0; pos < valid.size();) {
    const std::size_t start = pos;
    const char32_t c = base::next_code_point(valid, pos);
    if (c == U'\'' || base::is_white_space(c)) {
      flush();
    } else {
      // Copies the character's own bytes, so a letter with a tone mark passes through whole.
      piece.append(valid, start, pos - start);
    }
  }
  // The last syllable has no separator after it and would be lost without this call.
  flush();
}

std::vector<std::string> collect_pinyin_syllables(std::string_view text) {
  std::vector<std::string> syllables;
  split_pinyin_syllables(text,
                         [&](std::string syllable) { syllables.push_back(std::move(syllable)); });
  return syllables;
}

// Only a failed chat call gives an error. A reply that cannot be read counts as success with an
// empty answer, so callers must check the words and the sentence too.
std::expected<PredictAnswer, PredictError> predict_once(ChatClient& client,
                                                        const core::PredictRequest& request) {
  const std::string user = predict_user_json(request);
  base::log_debug(kTarget, "联想请求", {{"sequence", request.sequence}, {"user", user}});
  auto reply = client.chat_completion(system_prompt(request.kind), user, kPredictMaxTokens);
  if (!reply) {
    return std::unexpected(std::move(reply.error()));
  }
  return parse_predict_reply(*reply, request);
}

} // namespace kestrune::predict
