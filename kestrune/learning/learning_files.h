// The seven files of the frequency learner, beside each other in the user folder: their names,
// header lines, readers and writers. Rows are tab-separated UTF-8; every file starts with a
// header comment naming its columns; a row that does not parse is skipped and counted.
//
//   auto words = sibling_path(user_tsv, kUserWordsFile);       // .../user-words.tsv
//   std::size_t bad = parse_user_words(table, text);
//   auto written = write_user_words_tsv(words, table);          // atomic: temp file + rename
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kestrune/learning/learning_file_error.h"
#include "kestrune/learning/learning_tables.h"

namespace kestrune::learning {

inline constexpr std::string_view kChoiceCountsFile = "user.tsv";
inline constexpr std::string_view kUserWordsFile = "user-words.tsv";
inline constexpr std::string_view kNgramFile = "user-ngram.tsv";
inline constexpr std::string_view kInputChoicesFile = "user-choices.tsv";
inline constexpr std::string_view kEnglishFile = "user-english.tsv";
inline constexpr std::string_view kTyposFile = "user-typos.tsv";
inline constexpr std::string_view kSentencesFile = "user-sentences.tsv";

// The header lines, without their LF. Three hold the two characters backslash and t, four
// hold real TABs.
inline constexpr std::string_view kChoiceCountsHeader = "# 岚舟用户词频：词\\t选择次数";
inline constexpr std::string_view kUserWordsHeader =
    "# 岚舟用户词：词\\t拼音\\t词频，与主词库同格式";
inline constexpr std::string_view kEnglishHeader = "# 岚舟个人英文词：词\\t次数";
inline constexpr std::string_view kNgramHeader = "# 岚舟个人 n-gram：前词\t后词\t次数，句首用 <s>";
inline constexpr std::string_view kInputChoicesHeader = "# 岚舟按输入串记的选择：输入串\t词\t次数";
inline constexpr std::string_view kTyposHeader = "# 岚舟个人敲错表：敲的\t要的\t次数";
inline constexpr std::string_view kSentencesHeader =
    "# 岚舟整句上屏教的词转移：句子\t前前词\t前词\t词\t次数，句首用 <s>，最久没整句上屏的在前";

// The frequency every user word gets in the user dictionary (and in user-words.tsv).
inline constexpr std::uint32_t kUserWordFrequency = 100;

// `user_tsv` with its file name replaced by `file_name`.
std::filesystem::path sibling_path(const std::filesystem::path& user_tsv,
                                   std::string_view file_name);

// Readers: each line is trimmed of white space; empty and '#' lines are skipped; a key met
// again replaces the earlier row. Each returns the number of bad rows.
std::size_t parse_choice_counts(ChoiceCounts& table, std::string_view text);
std::size_t parse_user_words(UserWords& table, std::string_view text);
std::size_t parse_input_choices(NestedCounts& table, std::string_view text);
std::size_t parse_english_words(EnglishWords& table, std::string_view text);
std::size_t parse_typos(NestedCounts& table, std::string_view text);
std::size_t parse_sentences(SentenceRecords& table, std::string_view text);

// The whole text of each file: the header line, then the rows in the file's order.
std::string choice_counts_text(const ChoiceCounts& table);
std::string user_words_text(const UserWords& table);
std::string english_text(const EnglishWords& table);
// `rows` is the text of PersonalNgram::to_tsv.
std::string ngram_text(std::string_view rows);
std::string input_choices_text(const NestedCounts& table);
std::string typos_text(const NestedCounts& table);
std::string sentences_text(const SentenceRecords& table);

// Writes one of those texts through a temporary file beside the target that replaces it by a
// rename. On failure the target is unchanged and no temporary file is left.
std::expected<void, LearningFileError> write_learning_file(const std::filesystem::path& target,
                                                           std::string_view text);

// Writers: the text of the table, written as above.
std::expected<void, LearningFileError> write_choice_counts_tsv(const std::filesystem::path& path,
                                                               const ChoiceCounts& table);
std::expected<void, LearningFileError> write_user_words_tsv(const std::filesystem::path& path,
                                                            const UserWords& table);
std::expected<void, LearningFileError> write_english_tsv(const std::filesystem::path& path,
                                                         const EnglishWords& table);
// `rows` is the text of PersonalNgram::to_tsv.
std::expected<void, LearningFileError> write_ngram_tsv(const std::filesystem::path& path,
                                                       std::string_view rows);
std::expected<void, LearningFileError> write_input_choices_tsv(const std::filesystem::path& path,
                                                               const NestedCounts& table);
std::expected<void, LearningFileError> write_typos_tsv(const std::filesystem::path& path,
                                                       const NestedCounts& table);

// The loader's warning about a file's bad rows; nothing when there were none.
void report_skipped_learning_lines(const std::filesystem::path& path, std::size_t skipped);

} // namespace kestrune::learning
