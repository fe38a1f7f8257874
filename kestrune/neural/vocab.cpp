/*
 * Turns vocabulary JSON into a map from character to token id, and text into the ids of its
 * characters. A file is checked for UTF-8, parsed, reduced to its list of strings and then indexed
 * by position. Text is encoded by looking up one code point at a time in the finished map.
 */
#include "kestrune/neural/vocab.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "kestrune/base/file_io.h"
#include "kestrune/base/text.h"

namespace kestrune::neural {

namespace {

using Json = nlohmann::json;

// The tokens array of either accepted form, or why the document is not a VocabFile.
std::expected<const Json*, std::string> tokens_of(const Json& document) {
  // Points into `document`, so the result may be used only while the caller's document lives.
  const Json* tokens = nullptr;
  if (document.is_object()) {
    const auto found = document.find("tokens");
    if (found == document.end()) {
      return std::unexpected(std::string("missing key \"tokens\""));
    }
    tokens = &*found;
  } else if (document.is_array()) {
    if (document.size() != 1) {
      return std::unexpected("expected an array of 1 element, found " +
                             std::to_string(document.size()));
    }
    tokens = &document[0];
  } else {
    return std::unexpected(std::string("expected an object, found ") + document.type_name());
  }
  if (!tokens->is_array()) {
    return std::unexpected(std::string("\"tokens\" is not an array"));
  }
  for (const Json& token : *tokens) {
    if (!token.is_string()) {
      return std::unexpected(std::string("a token is not a string"));
    }
  }
  // Positions become 32-bit ids, so 4294967296 tokens still fit: the last has id 4294967295.
  if (tokens->size() > std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1) {
    return std::unexpected(std::string("more tokens than 32-bit ids"));
  }
  return tokens;
}

} // namespace

std::expected<Vocab, NeuralError> parse_vocab_json(std::string_view bytes,
                                                   const std::filesystem::path& path) {
  // The parser keeps just one value of a repeated key, so a duplicate can't be seen in the
  // finished document and has to be caught during parsing.
  bool duplicate = false;
  bool seen = false;
  const Json::parser_callback_t note_keys = [&](int depth, Json::parse_event_t event,
                                                Json& parsed) {
    // Depth 1 is a key of the outermost object; a "tokens" key nested deeper does not count.
    if (event == Json::parse_event_t::key && depth == 1 && parsed == "tokens") {
      duplicate = duplicate || seen;
      seen = true;
    }
    return true;
  };
  Json document;
  try {
    document = Json::parse(bytes.begin(), bytes.end(), note_keys);
  } catch (const Json::exception& error) {
    return std::unexpected(NeuralError::json(path, error.what()));
  }
  if (duplicate) {
    return std::unexpected(NeuralError::json(path, "duplicate key \"tokens\""));
  }
  const auto tokens = tokens_of(document);
  if (!tokens) {
    return std::unexpected(NeuralError::json(path, tokens.error()));
  }
  const Json& list = **tokens;
  Vocab vocab;
  vocab.size = list.size();
  vocab.map.reserve(list.size());
  // The strings at 0 to 2 count towards `size` but get no map entry. A list of three or fewer
  // leaves the map empty.
  for (std::size_t index = 3; index < list.size(); ++index) {
    const std::string& token = list[index].get_ref<const std::string&>();
    // The reader hands out valid UTF-8 only.
    std::size_t end = 0;
    const char32_t character = token.empty() ? U'\0' : base::next_code_point(token, end);
    // `end` has moved past the first character only: for "ab" it is 1 while the size is 2, so the
    // token is refused.
    if (token.empty() || end != token.size()) {
      return std::unexpected(NeuralError::corrupt(kVocabTokenNotSingle));
    }
    vocab.map.insert_or_assign(character, static_cast<std::uint32_t>(index));
  }
  return vocab;
}

std::expected<Vocab, NeuralError> read_vocab_file(const std::filesystem::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes) {
    return std::unexpected(NeuralError::io(path, bytes.error().message()));
  }
  if (!base::is_valid_utf8(*bytes)) {
    return std::unexpected(NeuralError::io(path, "stream did not contain valid UTF-8"));
  }
  return parse_vocab_json(*bytes, path);
}

std::vector<std::uint32_t> encode_text(std::string_view text, const Vocab& vocab) {
  // Declared outside the branch because `text` may view it until the loop ends.
  std::string lossy;
  if (!base::is_valid_utf8(text)) {
    lossy = base::decode_utf8_lossy(text);
    text = lossy;
  }
  std::vector<std::uint32_t> ids;
  // A character takes at least one byte, so the byte count is enough room for the ids.
  ids.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    ids.push_back(vocab.id_of(base::next_code_point(text, pos)));
  }
  return ids;
}

} // namespace kestrune::neural
