/*
 * Converts the learner's tables to and from tab-separated text and replaces their files. Parsers
 * run each row through a callback, merge it into the caller's table without clearing that first,
 * and return the number of bad rows, which report_skipped_learning_lines can log. Writers build
 * the whole text in memory, header first, then hand it to write_learning_file, which fills a
 * temporary file and commits it over the target.
 */
#include "kestrune/learning/learning_files.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kestrune/base/file_io.h"
#include "kestrune/base/lines.h"
#include "kestrune/base/log.h"
#include "kestrune/base/path.h"
#include "kestrune/base/text.h"
#include "kestrune/learning/internal/record_text.h"

namespace kestrune::learning {
namespace {

constexpr std::string_view kLoaderTarget = "kestrune_learning::frequency_learner";

// Calls `row(trimmed_line)` for every line that holds a row; `row` returns false for a bad row.
template <class Row> std::size_t read_rows(std::string_view text, Row row) {
  std::size_t bad = 0;
  for (const base::Line& line : base::Lines(text)) {
    const std::string_view trimmed = base::trim_white_space(line.text);
    // Blank and '#' lines are neither rows nor errors, and a bad row does not stop the rest from
    // being read.
    if (trimmed.empty() || trimmed.front() == '#') {
      continue;
    }
    if (!row(trimmed)) {
      ++bad;
    }
  }
  return bad;
}

std::optional<std::uint32_t> read_count(std::string_view field) {
  return base::parse_u32(base::trim_white_space(field));
}

// A row of word, TAB, count: the count is the rest of the line, so a third field is bad.
struct WordCount {
  std::string_view word;
  std::uint32_t count = 0;
};
std::optional<WordCount> read_word_count(std::string_view line) {
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) {
    return std::nullopt;
  }
  const auto count = read_count(line.substr(tab + 1));
  if (!count) {
    return std::nullopt;
  }
  return WordCount{line.substr(0, tab), *count};
}

std::size_t read_nested(NestedCounts& table, std::string_view text) {
  return read_rows(text, [&](std::string_view line) {
    const auto fields = internal::split_tabs(line);
    if (fields.size() < 3) {
      return false;
    }
    const auto count = read_count(fields[2]);
    if (!count) {
      return false;
    }
    // A zero count carries nothing, and an empty inner word could never have been recorded.
    if (*count == 0 || !internal::is_recordable(fields[1])) {
      return true;
    }
    // Looked up by view first, so a string for the outer key is built only when the key is new.
    auto outer = table.find(fields[0]);
    if (outer == table.end()) {
      outer = table.emplace(std::string(fields[0]), core::TextMap<std::uint32_t>{}).first;
    }
    // The last row of a pair wins: counts 3 and then 5 leave 5, not 8. A later zero row was
    // skipped above and does not clear it.
    outer->second.insert_or_assign(std::string(fields[1]), *count);
    return true;
  });
}

// The header line and the rows. `rows(emit)` calls `emit(row)` once per row, the row ending in
// its LF.
template <class Rows> std::string table_text(std::string_view header, Rows rows) {
  std::string text(header);
  text.push_back('\n');
  rows([&](std::string_view row) { text.append(row); });
  return text;
}

void append_count_row(std::string& row, std::string_view first, std::uint32_t count) {
  row.clear();
  row.append(first).append("\t").append(std::to_string(count)).append("\n");
}

// Outer key ascending, then count descending, then inner key ascending.
template <class Emit> void emit_nested(const NestedCounts& table, Emit& emit) {
  std::vector<const NestedCounts::value_type*> outers;
  outers.reserve(table.size());
  for (const auto& entry : table) {
    outers.push_back(&entry);
  }
  std::sort(outers.begin(), outers.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  std::vector<std::pair<std::string_view, std::uint32_t>> inner;
  std::string row;
  for (const auto* outer : outers) {
    inner.assign(outer->second.begin(), outer->second.end());
    // With x 1, z 4 and y 4 under one outer key, the rows come out as y 4, z 4, x 1. The fixed
    // order makes the text independent of how the map iterates.
    std::sort(inner.begin(), inner.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    for (const auto& [word, count] : inner) {
      row.clear();
      row.append(outer->first).append("\t").append(word).append("\t");
      row.append(std::to_string(count)).append("\n");
      emit(row);
    }
  }
}

} // namespace

// Counts distinct pairs, not occurrences: outer keys with 2 and 3 inner words give 5, whatever
// their counts.
std::uint64_t nested_pair_count(const NestedCounts& table) {
  std::uint64_t pairs = 0;
  for (const auto& [outer, inner] : table) {
    pairs += inner.size();
  }
  return pairs;
}

// Works on a copy and swaps only the last component: dir/user.tsv with typos.tsv gives
// dir/typos.tsv.
std::filesystem::path sibling_path(const std::filesystem::path& user_tsv,
                                   std::string_view file_name) {
  return std::filesystem::path(user_tsv).replace_filename(base::path_from_utf8(file_name));
}

std::size_t parse_choice_counts(ChoiceCounts& table, std::string_view text) {
  return read_rows(text, [&](std::string_view line) {
    const auto row = read_word_count(line);
    if (!row) {
      return false;
    }
    // A count of 0 is kept: the file said so.
    table.insert_or_assign(std::string(row->word), row->count);
    return true;
  });
}

std::size_t parse_user_words(UserWords& table, std::string_view text) {
  return read_rows(text, [&](std::string_view line) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      return false;
    }
    const std::string_view word = line.substr(0, tab);
    std::string_view rest = line.substr(tab + 1);
    // Takes the field up to the next TAB, or the whole rest when there is none. What follows, such
    // as the frequency that user_words_text writes, is not read, so a wrong number there does not
    // make the row bad.
    const std::string_view pinyin = base::trim_white_space(rest.substr(0, rest.find('\t')));
    if (word.empty() || pinyin.empty()) {
      return false;
    }
    table.insert_or_assign(std::string(word), std::string(pinyin));
    return true;
  });
}

std::size_t parse_input_choices(NestedCounts& table, std::string_view text) {
  return read_nested(table, text);
}

std::size_t parse_english_words(EnglishWords& table, std::string_view text) {
  return read_rows(text, [&](std::string_view line) {
    bool english_mode_only = false;
    if (const std::size_t tab = line.find('\t'); tab != std::string_view::npos) {
      // Only a second TAB brings in the mode mark. It must match exactly after trimming, and it is
      // cut off before read_word_count, which takes everything after the first TAB as the count.
      if (const std::size_t mark = line.find('\t', tab + 1); mark != std::string_view::npos) {
        if (base::trim_white_space(line.substr(mark + 1)) != kEnglishModeOnlyMark) {
          return false;
        }
        english_mode_only = true;
        line = line.substr(0, mark);
      }
    }
    const auto row = read_word_count(line);
    if (!row) {
      return false;
    }
    if (row->count != 0) {
      // The key is the ASCII lower-case form while the value keeps the spelling: Hello 3 followed
      // by HELLO 5 leaves one entry, written HELLO with count 5.
      table.insert_or_assign(base::ascii_lower(row->word),
                             EnglishWord{std::string(row->word), row->count, english_mode_only});
    }
    return true;
  });
}

std::size_t parse_typos(NestedCounts& table, std::string_view text) {
  return read_nested(table, text);
}

std::size_t parse_sentences(SentenceRecords& table, std::string_view text) {
  return read_rows(text, [&](std::string_view line) {
    const auto fields = internal::split_tabs(line);
    if (fields.size() < 5) {
      return false;
    }
    const auto count = read_count(fields[4]);
    if (!count) {
      return false;
    }
    // The sentence and the taught word must be recordable; the two context fields between them are
    // not checked and may be empty.
    if (*count == 0 || !internal::is_recordable(fields[0]) || !internal::is_recordable(fields[3])) {
      return true;
    }
    // A sentence met first comes first: the file lists them least recently committed first.
    auto [record, added] = table.try_emplace(std::string(fields[0]));
    if (added) {
      // The size already includes the new entry, so an empty table gives ranks 1, 2, 3. Further
      // rows of a known sentence keep its rank and touch only its pairs.
      record->second.last_committed = table.size();
    }
    std::vector<TaughtPair>& pairs = record->second.pairs;
    // All three words together identify a pair; a repeat overwrites its count instead of adding a
    // second entry.
    const auto same = std::find_if(pairs.begin(), pairs.end(), [&](const TaughtPair& pair) {
      return pair.earlier == fields[1] && pair.previous == fields[2] && pair.word == fields[3];
    });
    if (same != pairs.end()) {
      same->count = *count;
    } else {
      pairs.push_back(TaughtPair{.earlier = std::string(fields[1]),
                                 .previous = std::string(fields[2]),
                                 .word = std::string(fields[3]),
                                 .count = *count});
    }
    return true;
  });
}

std::string choice_counts_text(const ChoiceCounts& table) {
  return table_text(kChoiceCountsHeader, [&](auto emit) {
    std::vector<std::pair<std::string_view, std::uint32_t>> rows(table.begin(), table.end());
    // Highest count first, ties by word: b 2, a 2, c 5 become c, a, b. The views point into the
    // table, so it must not change meanwhile.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::string row;
    for (const auto& [word, count] : rows) {
      append_count_row(row, word, count);
      emit(row);
    }
  });
}

std::string user_words_text(const UserWords& table) {
  return table_text(kUserWordsHeader, [&](auto emit) {
    std::string row;
    // Rows follow the table's own order, and each gets the same kUserWordFrequency, since the
    // table holds no count per word.
    for (const auto& [word, pinyin] : table) {
      row.clear();
      row.append(word).append("\t").append(pinyin).append("\t");
      row.append(std::to_string(kUserWordFrequency)).append("\n");
      emit(row);
    }
  });
}

std::string english_text(const EnglishWords& table) {
  return table_text(kEnglishHeader, [&](auto emit) {
    std::vector<const EnglishWord*> rows;
    rows.reserve(table.size());
    for (const auto& [key, word] : table) {
      rows.push_back(&word);
    }
    // Ties go by the spelling as written, not by the lower-case key, so Zoo comes before apple at
    // equal counts.
    std::sort(rows.begin(), rows.end(), [](const EnglishWord* a, const EnglishWord* b) {
      return a->count != b->count ? a->count > b->count : a->written < b->written;
    });
    std::string row;
    for (const EnglishWord* word : rows) {
      append_count_row(row, word->written, word->count);
      if (word->english_mode_only) {
        // The row already ends in its LF, so the mark goes in just before that: word, TAB, count,
        // TAB, mark, LF.
        row.insert(row.size() - 1, "\t" + std::string(kEnglishModeOnlyMark));
      }
      emit(row);
    }
  });
}

std::string ngram_text(std::string_view rows) {
  return table_text(kNgramHeader, [&](auto emit) { emit(rows); });
}

std::string input_choices_text(const NestedCounts& table) {
  return table_text(kInputChoicesHeader, [&](auto emit) { emit_nested(table, emit); });
}

std::string typos_text(const NestedCounts& table) {
  return table_text(kTyposHeader, [&](auto emit) { emit_nested(table, emit); });
}

std::string sentences_text(const SentenceRecords& table) {
  return table_text(kSentencesHeader, [&](auto emit) {
    std::vector<SentenceRecords::const_pointer> records;
    records.reserve(table.size());
    for (const auto& entry : table) {
      records.push_back(&entry);
    }
    // Least recently committed first, the order that parse_sentences turns back into ranks. Only
    // the order survives: 7 and 12 are read back as 1 and 2.
    std::sort(records.begin(), records.end(), [](const auto* a, const auto* b) {
      return a->second.last_committed < b->second.last_committed;
    });
    std::string row;
    for (const auto* entry : records) {
      const std::string& sentence = entry->first;
      // One row per pair, in stored order. A sentence without pairs leaves no row and is gone
      // after a reload.
      for (const TaughtPair& pair : entry->second.pairs) {
        row.clear();
        row.append(sentence).append("\t").append(pair.earlier).append("\t");
        row.append(pair.previous).append("\t").append(pair.word).append("\t");
        row.append(std::to_string(pair.count)).append("\n");
        emit(row);
      }
    }
  });
}

std::expected<void, LearningFileError> write_learning_file(const std::filesystem::path& target,
                                                           std::string_view text) {
  const auto temp = base::temp_path_for(target);
  auto file = base::create_temp_file(temp);
  // Cleans up after a failure before the commit. The file is closed before it is removed, because
  // Windows may refuse to delete an open one, and the removal's own error is dropped so that the
  // first error reaches the caller.
  auto discard = [&](std::error_code error) -> std::expected<void, LearningFileError> {
    if (file) {
      (void)file->close();
    }
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return std::unexpected(LearningFileError{error});
  };
  if (!file) {
    return discard(file.error());
  }
  if (auto written = file->write(text); !written) {
    return discard(written.error());
  }
  // The file is moved into the commit, so discard, which would close it, no longer applies from
  // here on.
  if (auto committed = base::commit_temp_file(std::move(*file), temp, target); !committed) {
    return std::unexpected(LearningFileError{committed.error()});
  }
  return {};
}

std::expected<void, LearningFileError> write_choice_counts_tsv(const std::filesystem::path& path,
                                                               const ChoiceCounts& table) {
  return write_learning_file(path, choice_counts_text(table));
}

std::expected<void, LearningFileError> write_user_words_tsv(const std::filesystem::path& path,
                                                            const UserWords& table) {
  return write_learning_file(path, user_words_text(table));
}

std::expected<void, LearningFileError> write_english_tsv(const std::filesystem::path& path,
                                                         const EnglishWords& table) {
  return write_learning_file(path, english_text(table));
}

std::expected<void, LearningFileError> write_ngram_tsv(const std::filesystem::path& path,
                                                       std::string_view rows) {
  return write_learning_file(path, ngram_text(rows));
}

std::expected<void, LearningFileError> write_input_choices_tsv(const std::filesystem::path& path,
                                                               const NestedCounts& table) {
  return write_learning_file(path, input_choices_text(table));
}

std::expected<void, LearningFileError> write_typos_tsv(const std::filesystem::path& path,
                                                       const NestedCounts& table) {
  return write_learning_file(path, typos_text(table));
}

// Gives one warning for the whole file, with the count a parser returned; zero logs nothing.
void report_skipped_learning_lines(const std::filesystem::path& path, std::size_t skipped) {
  if (skipped == 0) {
    return;
  }
  base::log_warn(kLoaderTarget, "学习数据里有格式不对的行，已跳过",
                 {{"path", base::path_to_utf8(path)}, {"skipped", skipped}});
}

} // namespace kestrune::learning
