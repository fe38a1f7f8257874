// The usage page ("统计"): the counts of today, the last seven days and all time from
// usage.tsv, the total compared with a book, and the vocabulary met in the glosses from
// user-vocab.tsv, by level when the learning language has a level table. It only reads, and
// reads afresh at every render.
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "apps/settings/core/dictionary_rows.h"
#include "apps/settings/core/option_rows.h"
#include "apps/settings/core/pages.h"
#include "apps/settings/core/settings.h"
#include "apps/settings/core/usage_format.h"
#include "apps/settings/core/usage_page.h"
#include "kestrune/base/file_io.h"
#include "kestrune/base/text.h"
#include "kestrune/core/candidate/language.h"
#include "kestrune/learning/calendar_date.h"
#include "kestrune/learning/usage_stats.h"
#include "kestrune/learning/vocabulary_book.h"

namespace kestrune::settings {
namespace {

namespace fs = std::filesystem;

// English shares the return after the switch with any value outside the enumeration, the same
// language the page falls back to when the setting cannot be parsed.
std::string_view shown_language_name(core::Language language) {
  switch (language) {
  case core::Language::Chinese:
    return "中文";
  case core::Language::Japanese:
    return "日语";
  case core::Language::English:
    break;
  }
  return "英语";
}

// Zero characters returns early, so no book is looked up and no ratio is printed for an empty
// history.
std::string reading_line(std::uint64_t characters) {
  if (characters == 0) {
    return "累计输入 0 字。";
  }
  const auto [book, ratio] = reading_equivalent(characters);
  // From 10 upwards the ratio is rounded to a whole number, below that it goes through the
  // one-decimal format. A ratio of 12.6 becomes "13", for example. The test uses the unrounded
  // value, so 9.96 still takes the one-decimal path.
  const std::string ratio_text = ratio >= 10
                                     ? std::to_string(static_cast<std::uint64_t>(std::round(ratio)))
                                     : format_one_decimal(ratio);
  return "累计输入 " + format_char_count(characters) + "，约等于 " + ratio_text + " 本《" +
         std::string(book.title) + "》（约 " + format_char_count(book.length) + "）。";
}

Element bold(std::string text) {
  Element element = text_block(std::move(text));
  element.font_weight = kSemibold;
  return element;
}

} // namespace

// The order is Chinese characters, Chinese words, English words, commits. It must match the header
// cells in usage_page, since nothing but position links a number to its heading.
std::array<std::string, 4> usage_row_cells(const core::UsageCounts& counts) {
  return {group_thousands(counts.hanzi), group_thousands(counts.zh_words),
          group_thousands(counts.en_words), group_thousands(counts.commits)};
}

// Each row is an independent stack, not part of a grid. Columns line up only because the first
// block is 110 wide and the others 90 in every row, which is why the usage table and the level
// table both build their rows here.
Element usage_table_row(std::string_view label, std::array<std::string, 4> cells, bool header) {
  Element first = text_block(std::string(label));
  first.width = 110;
  first.font_weight = header ? kSemibold : 400;
  std::vector<Element> blocks{std::move(first)};
  // The array was taken by value, so its strings can be moved into the blocks.
  for (std::string& cell : cells) {
    Element block = text_block(std::move(cell));
    block.width = 90;
    blocks.push_back(std::move(block));
  }
  return stack_panel(Orientation::Horizontal, 8, std::move(blocks));
}

// Reading, the UTF-8 check and parsing can each fail, and each failure is turned into text, so
// callers deal with a single error type.
std::expected<translate::LevelTable, std::string> usage_level_table(const fs::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes) {
    return std::unexpected(bytes.error().message());
  }
  // The encoding is checked before parsing, so the parser is handed only valid UTF-8.
  if (!base::is_valid_utf8(*bytes)) {
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  }
  auto table = translate::parse_level_table(*bytes);
  if (!table) {
    return std::unexpected(translate::to_string(table.error()));
  }
  return std::move(*table);
}

Element usage_page(const Settings& settings, const RenderContext& context) {
  // The date is taken once and used for both the counts and the vocabulary summary, so the two
  // agree on what today is even if midnight passes during a render.
  const learning::CalendarDate today = learning::local_today(context.clock);
  // A learning language that cannot be parsed is treated as English, which then decides the level
  // file, the summary and the heading.
  const core::Language language =
      core::parse_learning_language(settings.config.general.learning_language)
          .value_or(core::Language::English);
  // Without a user folder the files are looked for in the working folder.
  const fs::path folder = settings.data_folder().value_or(fs::path("."));

  const core::UsageSnapshot usage =
      learning::load_usage_stats(folder / learning::kUsageFile, context.clock).snapshot_at(today);
  learning::VocabularyBook book =
      learning::open_vocabulary_book(folder / learning::kVocabularyFile, context.clock);
  // The language code picks the file: a code of "ja" gives assets/levels/levels-ja.tsv.
  const std::string level_file =
      "assets/levels/levels-" + std::string(core::language_code(language)) + ".tsv";
  // The level table is optional. When the path is not found or the table fails to load, the error
  // text is dropped and the book stays as it was opened, so the rest of the page still renders.
  if (const auto path = data_file_path(context.data_root, level_file)) {
    if (auto table = usage_level_table(*path)) {
      // The book is moved in and replaced by the result. This has to come before the summary
      // below, which would otherwise be made without the levels.
      book = learning::vocabulary_with_level_table(std::move(book), language, std::move(*table));
    }
  }
  const core::VocabularySummary summary = learning::vocabulary_summary(book, language, today);

  Element table =
      stack_panel(Orientation::Vertical, 6,
                  {
                      usage_table_row("", {"汉字", "中文词", "英文词", "上屏次数"}, true),
                      usage_table_row("今天", usage_row_cells(usage.today), false),
                      usage_table_row("最近 7 天", usage_row_cells(usage.last_7_days), false),
                      usage_table_row("累计", usage_row_cells(usage.total), false),
                  });
  // The presence of a first date decides the sentence, so the optional is dereferenced only on the
  // branch where it holds a value.
  const std::string record = usage.first_date ? "自 " + *usage.first_date + " 起，有输入的天数 " +
                                                    std::to_string(usage.days) + "。"
                                              : "还没有记录，打几个字再来看。";
  const std::string vocabulary =
      summary.words == 0 ? "还没见过译词：打中文时候选右侧的译词就是词汇的来源。"
                         : "见过 " + group_thousands(summary.words) + " 个词，看熟 " +
                               group_thousands(summary.seen_more_than_twice) + " 个；上屏过 " +
                               group_thousands(summary.committed) + " 个，直接打出过 " +
                               group_thousands(summary.used) + " 个；本周新见 " +
                               group_thousands(summary.new_in_last_7_days) + " 个。";
  // The hint is the default and is replaced only when the summary has level rows, so the page ends
  // with either the hint or a table.
  Element levels = description_text("装了词汇等级表后，这里按 CEFR / JLPT 等级列词汇分布。");
  if (!summary.levels.empty()) {
    std::vector<Element> rows{usage_table_row("等级", {"词表", "见过", "看熟", "上屏过"}, true)};
    for (const core::LevelSummaryRow& row : summary.levels) {
      // The cells follow the header above by position: words in the level's list, met, seen more
      // than twice, committed. The level name goes in the wider first column.
      rows.push_back(usage_table_row(row.level,
                                     {group_thousands(row.level_words), group_thousands(row.words),
                                      group_thousands(row.seen_more_than_twice),
                                      group_thousands(row.committed)},
                                     false));
    }
    levels = stack_panel(Orientation::Vertical, 6, std::move(rows));
  }

  // The book comparison uses the all-time count of Chinese characters only; English words and
  // commits do not enter it. The table and the levels are moved in, so neither can be used after
  // this.
  return page_frame(
      "统计",
      stack_panel(Orientation::Vertical, 12,
                  {
                      std::move(table),
                      bold(reading_line(usage.total.hanzi)),
                      description_text(record),
                      description_text("数的是上屏的文字：选一个词算一个中文词，整句按词切开数；"
                                       "英文候选、回车原样上屏的英文词与英文译词算英文词。"
                                       "只在这台电脑上数，与输入日志无关。"),
                      bold("词汇（" + std::string(shown_language_name(language)) + "）"),
                      description_text(vocabulary),
                      std::move(levels),
                  }));
}

} // namespace kestrune::settings
