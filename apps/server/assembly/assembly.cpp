#include "apps/server/assembly/assembly.h"

#include <chrono>
#include <future>
#include <memory>
#include <system_error>
#include <tuple>

#include "kestrune/base/file_io.h"
#include "kestrune/base/log.h"
#include "kestrune/base/mapped_file.h"
#include "kestrune/base/path.h"
#include "kestrune/base/text.h"
#include "kestrune/base/thread_name.h"
#include "kestrune/core/engine/components/ngram_model.h"
#include "kestrune/dictionary/word_list.h"
#include "kestrune/learning/frequency_learner.h"
#include "kestrune/learning/input_log.h"
#include "kestrune/learning/usage_stats.h"
#include "kestrune/learning/vocabulary_book.h"
#include "kestrune/lm/bigram_model.h"
#include "kestrune/platform/extra_dictionaries.h"
#include "kestrune/translate/glossary.h"
#include "kestrune/translate/layered_translator.h"
#include "kestrune/translate/level_table.h"
#include "kestrune/translate/personal_glossary.h"

namespace kestrune::server {
namespace {

constexpr std::string_view kTarget = "kestrune_windows_server::assembly";

// The text readers of the data files refuse bytes that are not UTF-8 with this text.
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

constexpr std::string_view kLoadThreadName = "kestrune-load";

// A load that needs nothing but its own files, started on a thread of its own so that it runs
// beside the others; take() waits for its result. Without a thread the load runs in take().
template <class T> class BackgroundLoad {
public:
  template <class F> explicit BackgroundLoad(const F& load) {
    const auto named = [load] {
      base::set_current_thread_name(kLoadThreadName);
      return load();
    };
    try {
      result_ = std::async(std::launch::async, named);
    } catch (const std::system_error&) {
      result_ = std::async(std::launch::deferred, load);
    }
  }

  T take() { return result_.get(); }

private:
  std::future<T> result_;
};

// `base / name`, where `name` is a relative path written with '/', one component at a time so
// that the result uses the platform's separator.
std::filesystem::path join_relative(std::filesystem::path folder, std::string_view name) {
  for (const auto& part : base::path_from_utf8(name)) {
    folder /= part;
  }
  return folder;
}

bool is_file(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}

// A whole text file that is checked to be UTF-8, or the error text of the read. The tables
// read from it copy what they keep, so the file is mapped rather than read into memory of the
// process (megabytes of fresh pages at every start); one that cannot be mapped is read, which
// also gives the error text of a file that cannot be read at all.
using TextFile = std::shared_ptr<const base::MappedFile>;

std::expected<TextFile, std::string> read_utf8_file(const std::filesystem::path& path) {
  auto file = base::MappedFile::open(path);
  if (!file) {
    auto bytes = base::read_file(path);
    if (!bytes) {
      return std::unexpected(bytes.error().message());
    }
    file = base::MappedFile::copy_of(*bytes);
  }
  const std::string_view text(reinterpret_cast<const char*>((*file)->data()), (*file)->size());
  if (!base::is_valid_utf8(text)) {
    return std::unexpected(std::string(kNotUtf8));
  }
  return std::move(*file);
}

std::string_view text_of(const TextFile& file) {
  return {reinterpret_cast<const char*>(file->data()), file->size()};
}

std::uint64_t milliseconds_since(const base::Clock& clock,
                                 std::chrono::steady_clock::time_point start) {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - start).count();
  return elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
}

AssemblyError dictionary_failure(dictionary::DictionaryError error) {
  return AssemblyError{AssemblyError::Kind::Dictionary, std::move(error)};
}

learning::FrequencyLearner load_learner(const std::optional<std::filesystem::path>& user_folder) {
  if (!user_folder) {
    return learning::empty_frequency_learner();
  }
  const auto path = *user_folder / "user.tsv";
  auto learner = learning::load_frequency_learner(path);
  if (!learner) {
    base::log_error(
        kTarget, "学习数据读取失败，本次只在内存里学习",
        {{"path", base::path_to_utf8(path)}, {"error", learning::to_string(learner.error())}});
    return learning::empty_frequency_learner();
  }
  return std::move(*learner);
}

using GlossaryLoad = std::expected<translate::GlossTable, translate::TranslateError>;

// The learning-language glossary with the personal glossary in front of it, as the engine's
// translator. A glossary that is present but broken fails the assembly.
std::expected<core::Engine, AssemblyError>
install_learning_glossary(core::Engine engine, const AssemblySpec& spec, GlossaryLoad glossary) {
  const core::Language language = spec.learning_language;
  if (!glossary) {
    return std::unexpected(
        AssemblyError{AssemblyError::Kind::Glossary, std::move(glossary.error())});
  }
  const std::string code(core::language_code(language));
  auto personal = spec.user_folder
                      ? translate::open_personal_glossary(
                            language, *spec.user_folder / ("user-glossary-" + code + ".tsv"))
                      : translate::new_memory_personal_glossary(language);
  if (personal.size() > 0) {
    base::log_info(kTarget, "个人释义表已加载", {{"language", code}, {"entries", personal.size()}});
  }
  return std::move(engine).with_translator(
      std::make_unique<translate::LayeredTranslator>(std::move(*glossary), std::move(personal)));
}

// The English-to-Chinese glossary; without it English candidates show no meaning, which is no
// reason to stop.
core::Engine install_english_glossary(core::Engine engine, GlossaryLoad glossary) {
  if (!glossary) {
    base::log_warn(kTarget, "英→中释义表加载失败",
                   {{"error", translate::to_string(glossary.error())}});
    return engine;
  }
  base::log_info(kTarget, "英→中释义表已加载",
                 {{"glosses", translate::glossary_entry_count(*glossary)}});
  return std::move(engine).with_glossary(
      std::make_unique<translate::GlossTable>(std::move(*glossary)));
}

// The builder of a word-level table that has been read and checked, or the text of why it could
// not be read or parsed. Only the vocabulary summary reads the tables, so they are parsed when
// it first does; a broken table is still reported now.
std::expected<learning::LevelTableBuilder, std::string>
read_level_table(const std::filesystem::path& path) {
  auto text = read_utf8_file(path);
  if (!text) {
    return std::unexpected(std::move(text.error()));
  }
  if (auto checked = translate::check_level_table(text_of(*text)); !checked) {
    return std::unexpected(translate::to_string(checked.error()));
  }
  // A copy, not the mapping: a text file held mapped could not be edited on Windows meanwhile.
  return [text = std::make_shared<const std::string>(text_of(*text))] {
    return translate::parse_level_table(*text).value_or(translate::LevelTable{});
  };
}

struct UserRecords {
  std::optional<std::filesystem::path> dictionaries; // the user dictionary folder, when made
  std::optional<std::filesystem::path> input_log;    // the input log to open, when it is on
};

// Usage statistics and the vocabulary book with its level tables; announces the input log and
// makes the user dictionary folder.
std::pair<core::Engine, UserRecords> install_user_records(core::Engine engine,
                                                          const AssemblySpec& spec,
                                                          const std::filesystem::path& user_folder,
                                                          const base::Clock& clock) {
  engine = std::move(engine).with_usage_sink(std::make_unique<learning::UsageStats>(
      learning::load_usage_stats(user_folder / learning::kUsageFile, clock)));

  auto book = learning::open_vocabulary_book(user_folder / "user-vocab.tsv", clock);
  if (spec.level_tables) {
    for (const core::Language language : {core::Language::English, core::Language::Japanese}) {
      const auto path =
          *spec.level_tables / ("levels-" + std::string(core::language_code(language)) + ".tsv");
      if (!is_file(path)) {
        continue;
      }
      auto build = read_level_table(path);
      if (!build) {
        base::log_warn(kTarget, "词汇等级表读不了，不分级",
                       {{"path", base::path_to_utf8(path)}, {"error", build.error()}});
        continue;
      }
      book = learning::vocabulary_with_deferred_level_table(std::move(book), language,
                                                            std::move(*build));
    }
  }
  engine = std::move(engine).with_vocabulary_tracker(
      std::make_unique<learning::VocabularyBook>(std::move(book)));

  UserRecords records;
  if (spec.input_log) {
    records.input_log = user_folder / learning::kInputLogFile;
    // Announced here, before the opening, so that a log that then fails to open is announced
    // too. The opening itself creates the file and so waits until nothing can fail any more.
    base::log_info(kTarget, "输入日志开着", {{"path", base::path_to_utf8(*records.input_log)}});
  }

  records.dictionaries = user_folder / "dicts";
  std::error_code error;
  std::filesystem::create_directories(*records.dictionaries, error);
  if (error || !std::filesystem::is_directory(*records.dictionaries, error)) {
    records.dictionaries.reset();
  }
  return {std::move(engine), std::move(records)};
}

std::expected<dictionary::WordList, AssemblyError>
load_english_words(const std::filesystem::path& path) {
  auto text = read_utf8_file(path);
  if (!text) {
    return std::unexpected(dictionary_failure(dictionary::DictionaryError::io(text.error())));
  }
  auto words = dictionary::parse_word_list(text_of(*text));
  if (!words) {
    return std::unexpected(dictionary_failure(std::move(words.error())));
  }
  return std::move(*words);
}

// The emoji tables merged in their order, and the failures of those left out.
struct EmojiLoad {
  std::optional<core::EmojiTable> merged;
  std::vector<std::pair<std::filesystem::path, EmojiFileError>> failures;
};

EmojiLoad load_emoji_tables(const std::vector<std::filesystem::path>& paths) {
  EmojiLoad load;
  for (const auto& path : paths) {
    auto table = read_and_parse_file(path);
    if (!table) {
      load.failures.emplace_back(path, std::move(table.error()));
      continue;
    }
    if (load.merged) {
      core::build_emoji_table(*load.merged, std::move(*table));
    } else {
      load.merged = std::move(*table);
    }
  }
  return load;
}

core::Engine install_emoji_tables(core::Engine engine, EmojiLoad load) {
  for (const auto& [path, error] : load.failures) {
    base::log_warn(kTarget, "emoji 表加载失败，跳过",
                   {{"error", to_string(error)}, {"path", base::path_to_utf8(path)}});
  }
  if (!load.merged) {
    return engine;
  }
  base::log_info(kTarget, "emoji 表已加载", {{"words", load.merged->key_count()}});
  return std::move(engine).with_emoji_table(std::move(*load.merged));
}

struct ModelLoad {
  std::expected<lm::BigramModel, lm::LanguageModelError> model;
  std::uint64_t load_ms = 0;
};

ModelLoad load_language_model(const LanguageModelChoice& choice, const base::Clock& clock) {
  const auto started = clock.monotonic();
  const auto* container = std::get_if<LanguageModelContainer>(&choice);
  const auto* pair = std::get_if<LanguageModelTextPair>(&choice);
  auto model = container ? lm::map_language_model(container->path)
                         : lm::load_language_model_tsv(pair->unigram, pair->bigram);
  return ModelLoad{std::move(model), milliseconds_since(clock, started)};
}

} // namespace

std::string to_string(const AssemblyError& error) {
  switch (error.kind) {
  case AssemblyError::Kind::Dictionary:
    if (const auto* inner = std::get_if<dictionary::DictionaryError>(&error.error)) {
      return "load dictionary: " + dictionary::to_string(*inner);
    }
    break;
  case AssemblyError::Kind::Glossary:
    if (const auto* inner = std::get_if<translate::TranslateError>(&error.error)) {
      return "load glossary: " + translate::to_string(*inner);
    }
    break;
  case AssemblyError::Kind::LanguageModel:
    if (const auto* inner = std::get_if<lm::LanguageModelError>(&error.error)) {
      return "load language model: " + lm::to_string(*inner);
    }
    break;
  }
  // A kind paired with another kind's error: show the error the value holds.
  return std::visit([](const auto& inner) { return to_string(inner); }, error.error);
}

std::string to_string(const EmojiFileError& error) {
  return error.detail;
}

std::optional<std::filesystem::path> file_if_exists(std::filesystem::path path) {
  if (is_file(path)) {
    return path;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> generated_file_if_exists(const std::filesystem::path& root,
                                                              std::string_view name) {
  return file_if_exists(join_relative(root / "data" / "generated", name));
}

std::optional<std::filesystem::path> asset_file_if_exists(const std::filesystem::path& root,
                                                          std::string_view name) {
  return file_if_exists(join_relative(root / "assets", name));
}

std::optional<std::filesystem::path> glossary_path_for_language(const std::filesystem::path& root,
                                                                core::Language language) {
  const std::string code(core::language_code(language));
  if (auto generated = generated_file_if_exists(root, "glossary-" + code + ".zk")) {
    return generated;
  }
  return asset_file_if_exists(root, "glossary/glossary-" + code + ".tsv");
}

std::vector<std::filesystem::path> emoji_table_paths(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> paths;
  for (const std::string_view name : {"emoji-zh.tsv", "emoji-en.tsv"}) {
    if (auto path = asset_file_if_exists(root, "emoji/" + std::string(name))) {
      paths.push_back(std::move(*path));
    }
  }
  return paths;
}

LanguageModelChoice choose_language_model_files(const std::filesystem::path& generated_folder) {
  auto container = generated_folder / "lm.zk";
  if (is_file(container)) {
    return LanguageModelContainer{std::move(container)};
  }
  auto unigram = generated_folder / "lm-unigram.tsv";
  auto bigram = generated_folder / "lm-bigram.tsv";
  if (is_file(unigram) && is_file(bigram)) {
    return LanguageModelTextPair{std::move(unigram), std::move(bigram)};
  }
  return NoLanguageModel{};
}

std::expected<dictionary::Dictionary, dictionary::DictionaryError>
load_dictionary_path(const std::filesystem::path& path) {
  return dictionary::open_dictionary_file(path);
}

std::expected<core::EmojiTable, EmojiFileError>
read_and_parse_file(const std::filesystem::path& path) {
  auto text = read_utf8_file(path);
  if (!text) {
    return std::unexpected(EmojiFileError{EmojiFileError::Kind::Io, std::move(text.error())});
  }
  auto table = core::parse_emoji_tsv(text_of(*text));
  if (!table) {
    return std::unexpected(
        EmojiFileError{EmojiFileError::Kind::InvalidData, core::to_string(table.error())});
  }
  return std::move(*table);
}

// The main dictionary and the learner, the learning-language glossary, the user records, the
// extra dictionaries, the English-to-Chinese glossary, the English words, the emoji tables and
// the language model, in this order. Only the main dictionary, the learning-language glossary,
// the English words and the language model can fail the assembly; everything else is logged
// and left out.
//
// The glossaries, the English words, the emoji tables and the language model read nothing but
// their own files: they load on threads of their own beside the main dictionary and the user
// records, and are taken in the order above, so that the log, the failure chosen and what is
// left in the user folder are those of one load after the other.
std::expected<core::Engine, AssemblyError> assemble_engine(const AssemblySpec& spec,
                                                           const base::Clock& clock) {
  const auto started = clock.monotonic();
  // The longest first: parsing the English words takes longer than the main dictionary.
  std::optional<BackgroundLoad<std::expected<dictionary::WordList, AssemblyError>>> english_words;
  if (spec.english_words) {
    english_words.emplace([path = *spec.english_words] { return load_english_words(path); });
  }
  std::optional<BackgroundLoad<ModelLoad>> language_model;
  if (!std::holds_alternative<NoLanguageModel>(spec.language_model)) {
    language_model.emplace(
        [&choice = spec.language_model, &clock] { return load_language_model(choice, clock); });
  }
  // A glossary path that names no file (a stale environment value, say) means no glossary.
  std::optional<BackgroundLoad<GlossaryLoad>> learning_glossary;
  if (spec.glossary && is_file(*spec.glossary)) {
    learning_glossary.emplace([language = spec.learning_language, path = *spec.glossary] {
      return translate::load_glossary_file(language, path);
    });
  }
  std::optional<BackgroundLoad<GlossaryLoad>> english_glossary;
  if (spec.english_glossary) {
    english_glossary.emplace([path = *spec.english_glossary] {
      return translate::load_glossary_file(core::Language::Chinese, path);
    });
  }
  BackgroundLoad<EmojiLoad> emoji_tables(
      [&paths = spec.emoji_tables] { return load_emoji_tables(paths); });

  auto main_dictionary = load_dictionary_path(spec.dictionary);
  if (!main_dictionary) {
    return std::unexpected(dictionary_failure(std::move(main_dictionary.error())));
  }

  auto learner = load_learner(spec.user_folder);
  base::log_info(kTarget, "词库与学习数据已加载",
                 {{"entries", main_dictionary->entry_count()},
                  {"learned", learner.choice_counts().size()},
                  {"dictionary_ms", milliseconds_since(clock, started)}});

  core::Engine engine =
      core::new_engine(std::move(*main_dictionary), clock)
          .with_learner(std::make_unique<learning::FrequencyLearner>(std::move(learner)));

  if (learning_glossary) {
    auto with_glossary =
        install_learning_glossary(std::move(engine), spec, learning_glossary->take());
    if (!with_glossary) {
      return std::unexpected(std::move(with_glossary.error()));
    }
    engine = std::move(*with_glossary);
  }

  UserRecords user_records;
  if (spec.user_folder) {
    std::tie(engine, user_records) =
        install_user_records(std::move(engine), spec, *spec.user_folder, clock);
  }

  engine.set_dictionaries(platform::load_extra_dictionaries(
      spec.installed_dictionaries, user_records.dictionaries, spec.dictionaries));

  if (english_glossary) {
    engine = install_english_glossary(std::move(engine), english_glossary->take());
  }

  if (english_words) {
    auto words = english_words->take();
    if (!words) {
      return std::unexpected(std::move(words.error()));
    }
    base::log_info(kTarget, "英文词表已加载", {{"words", words->size()}});
    engine = std::move(engine).with_english_words(std::move(*words));
  }

  engine = install_emoji_tables(std::move(engine), emoji_tables.take());

  if (language_model) {
    auto [model, load_ms] = language_model->take();
    if (!model) {
      return std::unexpected(
          AssemblyError{AssemblyError::Kind::LanguageModel, std::move(model.error())});
    }
    base::log_info(
        kTarget, "语言模型已加载",
        {{"words", model->word_count()}, {"bigrams", model->bigram_count()}, {"load_ms", load_ms}});
    engine = std::move(engine).with_ngram_model(
        std::make_unique<core::BigramNgramModel>(std::move(*model)));
  }

  if (user_records.input_log) {
    engine = std::move(engine).with_input_log(std::make_unique<learning::InputLog>(
        learning::open_input_log(*user_records.input_log, clock)));
  }
  return engine;
}

} // namespace kestrune::server
