#include "kestrune/translate/personal_glossary.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "kestrune/base/file_io.h"
#include "kestrune/base/lines.h"
#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "kestrune/core/candidate/part_of_speech.h"
#include "kestrune/translate/internal/gloss_lines.h"

namespace kestrune::translate {
namespace {

constexpr std::string_view kLogTarget = "kestrune_translate::personal_glossary";
constexpr std::size_t kMaxSenses = 2;

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A TAB, CR or LF would split the word's line or its fields when the file is written.
bool holds_line_break_or_tab(std::string_view text) {
  return text.find_first_of("\t\r\n") != std::string_view::npos;
}

bool is_storable(std::string_view word, const std::vector<core::Sense>& senses) {
  if (word.empty() || holds_line_break_or_tab(word)) {
    return false;
  }
  return std::none_of(senses.begin(), senses.end(), [](const core::Sense& sense) {
    return holds_line_break_or_tab(sense.text) ||
           (sense.reading && holds_line_break_or_tab(*sense.reading));
  });
}

void append_sense(std::string& out, const core::Sense& sense) {
  if (sense.part_of_speech) {
    out += core::part_of_speech_label(*sense.part_of_speech);
    out += ' ';
  }
  out += internal::escape_gloss_text(sense.text);
  if (sense.reading) {
    out += '|';
    out += internal::escape_gloss_text(*sense.reading);
  }
}

// The word's line as the file holds it, without its LF.
std::string word_line(std::string_view word, const std::vector<core::Sense>& senses) {
  std::string line(word);
  for (const core::Sense& sense : senses) {
    line += '\t';
    append_sense(line, sense);
  }
  return line;
}

// Whether the file's line of the gloss reads back as the same word and senses. Escapes keep
// every "|" and backslash; what they cannot keep (white space at either end of a text, an
// empty text, a text that begins like a part-of-speech tag, a word that reads as a comment)
// makes the gloss one that the file would change.
bool reads_back(std::string_view word, const std::vector<core::Sense>& senses) {
  if (!is_storable(word, senses)) {
    return false;
  }
  bool same = false;
  internal::for_each_gloss_line(word_line(word, senses), GlossSyntax::Escaped,
                                [&](internal::GlossLine&& line) {
                                  same = line.word == word && line.senses == senses;
                                  return false;
                                });
  return same;
}

// Escapes are read only where the writer said it wrote them: a file from before they were
// written holds its backslashes as they stand.
GlossSyntax file_syntax(std::string_view text) {
  for (const base::Line& line : base::Lines(text)) {
    const std::string_view trimmed = base::trim_white_space(line.text);
    if (trimmed == kPersonalGlossaryEscapesLine) {
      return GlossSyntax::Escaped;
    }
    if (!trimmed.empty() && trimmed.front() != '#') {
      break;
    }
  }
  return GlossSyntax::Plain;
}

} // namespace

std::string personal_glossary_header(core::Language language) {
  std::string header = "# 岚舟个人释义表（";
  header += core::language_code(language);
  header += "）：释义兜底从云端写来的，格式同随包释义表，可手改。词\\t[词性. ]译词[|读音]";
  return header;
}

PersonalGlossary::WordMap parse_personal_glossary(core::Language language, std::string_view text) {
  PersonalGlossary::WordMap words;
  internal::for_each_gloss_line(text, file_syntax(text), [&](internal::GlossLine&& line) {
    if (line.senses.empty() || !is_storable(line.word, line.senses)) {
      base::log_warn(kLogTarget, "个人释义表有坏行，跳过", {{"line", line.number}});
    } else {
      words.insert_or_assign(std::string(line.word),
                             core::Translation{language, std::move(line.senses)});
    }
    return true;
  });
  return words;
}

std::string render_personal_glossary(core::Language language,
                                     const PersonalGlossary::WordMap& words) {
  std::vector<const PersonalGlossary::WordMap::value_type*> lines;
  lines.reserve(words.size());
  for (const auto& entry : words) {
    lines.push_back(&entry);
  }
  // std::string compares as unsigned bytes: the byte order of the UTF-8 texts.
  std::sort(lines.begin(), lines.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });

  std::string out = personal_glossary_header(language);
  out += '\n';
  out += kPersonalGlossaryEscapesLine;
  out += '\n';
  for (const auto* entry : lines) {
    out += word_line(entry->first, entry->second.senses);
    out += '\n';
  }
  return out;
}

PersonalGlossary open_personal_glossary(core::Language language,
                                        const std::filesystem::path& path) {
  auto text = base::read_text_if_exists(path);
  if (!text) {
    base::log_warn(kLogTarget, "个人释义表读不了，本次只在内存里记",
                   {{"path", path_text(path)}, {"error", text.error().message()}});
    return new_memory_personal_glossary(language);
  }
  if (!*text) {
    return PersonalGlossary(language, path);
  }
  return PersonalGlossary(language, path, parse_personal_glossary(language, **text));
}

PersonalGlossary new_memory_personal_glossary(core::Language language) {
  return PersonalGlossary(language, std::nullopt);
}

void PersonalGlossary::remember_personal_gloss(std::string_view word,
                                               core::Translation translation) {
  if (translation.language != language_ || translation.senses.empty()) {
    return;
  }
  if (translation.senses.size() > kMaxSenses) {
    translation.senses.resize(kMaxSenses);
  }
  // The file does not keep the flag; a stored gloss reads back as the file would give it.
  for (core::Sense& sense : translation.senses) {
    sense.fresh = false;
  }
  // A gloss that would read back changed after a restart is not taken at all.
  if (!reads_back(word, translation.senses)) {
    return;
  }
  auto [found, inserted] = words_.try_emplace(std::string(word), translation);
  if (!inserted) {
    if (found->second == translation) {
      return; // the same gloss again changes nothing to write
    }
    found->second = std::move(translation);
  }
  dirty_ = true;
}

std::optional<core::Translation>
PersonalGlossary::lookup_personal_gloss(std::string_view word) const {
  const auto found = words_.find(word);
  if (found == words_.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::expected<void, TranslateError> PersonalGlossary::save_personal_glossary() {
  if (!path_ || !dirty_) {
    return {};
  }
  auto written = base::write_file_atomically(*path_, render_personal_glossary(language_, words_));
  if (!written) {
    return std::unexpected(TranslateError::io(written.error().message()));
  }
  dirty_ = false;
  return {};
}

} // namespace kestrune::translate
