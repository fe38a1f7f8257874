// kestrune_eval: conversion accuracy and per-key speed of the engine on a list of typed inputs.
// A developer tool, not part of the programs.
//
//   kestrune_eval --dict data/generated/dict.zk --lm data/generated/lm.zk eval.tsv
//   kestrune_eval --dict assets/sample/dict.tsv eval.tsv
//   kestrune_eval --dict data/generated/dict.zk --dicts data/generated/dicts eval.tsv
//   kestrune_eval --dict ... --lm ... --model data/generated/model/kestrune-char.zkm eval.tsv
//
// The English word list english.tsv beside the dictionary is loaded as the server loads
// data/generated/english.tsv, so that English words after a pinyin head are measured too;
// --english names another list.
//
// With --dicts the installed domain dictionaries of that folder are searched too, as the server
// loads them: those named by --domains (comma-separated; "" for none; a name the folder does not
// hold is an error), else those that the default configuration names.
//
// Each line of the input is "pinyin TAB expected text" (further columns are ignored). The
// pinyin is typed letter by letter into a fresh composition, with a candidate query after every
// key as the server makes one; the top candidate after the last key is compared with the
// expected text. Printed: one line per input, then sentence accuracy (top candidate equals the
// expected text), character accuracy (1 - total edit distance / total reference length, in
// characters) and the mean and maximum time of one key (type + query). When the lines name their
// source in a fourth column, the two accuracies follow for each source too.
//
// With --show N the first N candidates after the last key follow each input's line.
//
// With --model the neural model re-ranks as in the server: it runs on the engine's re-ranking
// worker, the texts queued while typing are sent when typing pauses (after the last key), and
// once the scores are back the query runs again; the mean and maximum time of one re-ranking
// (request to re-ranked query) are printed too.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "apps/server/startup/version.h"
#include "kestrune/base/edit_distance.h"
#include "kestrune/base/file_io.h"
#include "kestrune/base/lines.h"
#include "kestrune/base/path.h"
#include "kestrune/base/text.h"
#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/engine.h"
#include "kestrune/dictionary/dictionary.h"
#include "kestrune/dictionary/word_list.h"
#include "kestrune/format/container.h"
#include "kestrune/lm/bigram_model.h"
#include "kestrune/neural/neural_model.h"
#include "kestrune/platform/dictionaries_config.h"
#include "kestrune/platform/extra_dictionaries.h"

namespace {

using namespace kestrune;

struct Options {
  std::filesystem::path dictionary;
  std::optional<std::filesystem::path> lm;
  std::optional<std::pair<std::filesystem::path, std::filesystem::path>> lm_tsv;
  std::filesystem::path input;
  bool quiet = false;
  std::optional<std::filesystem::path> domain_folder;
  platform::DictionariesConfig dictionaries;
  bool domains_given = false; // --domains named them, rather than the default configuration
  std::optional<std::filesystem::path> model;
  std::optional<std::filesystem::path> english; // --english; else the list beside the dictionary
  std::size_t show = 0;                         // candidates printed after each input's line
};

// Longer than any scoring call; a reply that never comes counts as no re-ranking.
constexpr auto kRescoreWait = std::chrono::seconds(30);

std::vector<std::string> comma_list(std::string_view text) {
  std::vector<std::string> names;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    if (std::string_view name = text.substr(0, comma); !name.empty()) {
      names.emplace_back(name);
    }
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  }
  return names;
}

constexpr const char* kUsage =
    "usage: kestrune_eval --dict DICT [--lm LM.zk | --lm-tsv UNIGRAM BIGRAM] "
    "[--dicts FOLDER [--domains NAME,...]] [--english WORDS.tsv] [--model MODEL.zkm|FOLDER] "
    "[--show N] [--quiet] INPUT.tsv\n";

void usage() {
  std::fputs(kUsage, stderr);
}

// --help: what the program does and its options, on standard output.
void help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "\n"
      "Types each line's pinyin key by key into an engine and prints, per line, whether the top\n"
      "candidate is the expected text, then sentence and character accuracy and the time per\n"
      "key. Each line of INPUT.tsv is \"pinyin TAB expected text\" (further columns ignored; a\n"
      "fourth one names the line's source, which gets accuracies of its own); tools/eval/ holds\n"
      "a sample.\n"
      "\n"
      "  --dict DICT            the pinyin dictionary: a .zk container or a .tsv text\n"
      "  --lm LM.zk             the bigram language model\n"
      "  --lm-tsv UNI BI        the language model from its two text files\n"
      "  --dicts FOLDER         the domain dictionaries of that folder, as the server loads them\n"
      "  --domains NAME,...     which of them (default: those of the default configuration);\n"
      "                         a name the folder does not hold is an error\n"
      "  --english WORDS.tsv    the English word list (default: english.tsv beside DICT, when\n"
      "                         there is one, as the server loads data/generated/english.tsv)\n"
      "  --model MODEL          the neural model that re-ranks whole sentences\n"
      "  --show N               the first N candidates after each input's last key\n"
      "  --quiet                no line per input, only the totals\n"
      "  --help                 this text\n"
      "  --version              the version\n",
      stdout);
}

// "cannot read the dictionary data/x.zk: No such file or directory"
void cannot_read(std::string_view what, const std::filesystem::path& path,
                 const std::string& reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "kestrune_eval: cannot read the %.*s %s: %s\n",
               static_cast<int>(what.size()), what.data(), base::path_to_utf8(path).c_str(),
               reason.c_str());
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  bool have_input = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--dict" && i + 1 < argc) {
      options.dictionary = argv[++i];
    } else if (arg == "--lm" && i + 1 < argc) {
      options.lm = argv[++i];
    } else if (arg == "--lm-tsv" && i + 2 < argc) {
      options.lm_tsv.emplace(argv[i + 1], argv[i + 2]);
      i += 2;
    } else if (arg == "--dicts" && i + 1 < argc) {
      options.domain_folder = argv[++i];
    } else if (arg == "--domains" && i + 1 < argc) {
      options.dictionaries.domains = comma_list(argv[++i]);
      options.domains_given = true;
    } else if (arg == "--model" && i + 1 < argc) {
      options.model = argv[++i];
    } else if (arg == "--english" && i + 1 < argc) {
      options.english = argv[++i];
    } else if (arg == "--show" && i + 1 < argc) {
      options.show = static_cast<std::size_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (!arg.starts_with("--") && !have_input) {
      options.input = arg;
      have_input = true;
    } else {
      return std::nullopt;
    }
  }
  // Domain names without the folder that holds them would name nothing.
  if (options.dictionary.empty() || !have_input ||
      (options.domains_given && !options.domain_folder)) {
    return std::nullopt;
  }
  return options;
}

// Every name given with --domains is a dictionary of the folder: a name that is not would
// leave the run without the dictionary that was asked for. Says which one and what is there.
bool domains_exist(const std::filesystem::path& folder, const std::vector<std::string>& names) {
  const std::vector<platform::DictionaryFile> files = platform::list_dictionary_files(folder);
  for (const std::string& name : names) {
    if (std::ranges::any_of(files,
                            [&](const platform::DictionaryFile& f) { return f.name == name; })) {
      continue;
    }
    std::string there;
    for (const platform::DictionaryFile& file : files) {
      there += (there.empty() ? "" : ", ") + file.name;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "kestrune_eval: no domain dictionary %s in %s (%s%s)\n", name.c_str(),
                 base::path_to_utf8(folder).c_str(),
                 there.empty() ? "it has none" : "it has: ", there.c_str());
    return false;
  }
  return true;
}

// A text file of the lexicon store read whole and parsed; what cannot be read or parsed is
// named as `what`.
template <class Parse>
auto read_and_parse(std::string_view what, const std::filesystem::path& path, Parse parse)
    -> std::optional<typename decltype(parse(std::string_view()))::value_type> {
  auto text = base::read_file(path);
  if (!text) {
    cannot_read(what, path, text.error().message());
    return std::nullopt;
  }
  auto parsed = parse(*text);
  if (!parsed) {
    cannot_read(what, path, dictionary::to_string(parsed.error()));
    return std::nullopt;
  }
  return std::move(*parsed);
}

std::optional<dictionary::Dictionary> load_dictionary(const std::filesystem::path& path) {
  if (format::is_container_file(path)) {
    auto mapped = dictionary::map_dictionary(path);
    if (!mapped) {
      cannot_read("dictionary", path, dictionary::to_string(mapped.error()));
      return std::nullopt;
    }
    return std::move(*mapped);
  }
  return read_and_parse("dictionary", path, [](std::string_view text) {
    return dictionary::parse_dictionary_tsv(text);
  });
}

// The English word list that was named, else english.tsv beside the dictionary when it is a
// file; none without either.
std::optional<std::filesystem::path> english_words_path(const Options& options) {
  if (options.english) {
    return options.english;
  }
  std::filesystem::path beside = options.dictionary.parent_path() / "english.tsv";
  std::error_code error;
  if (std::filesystem::is_regular_file(beside, error)) {
    return beside;
  }
  return std::nullopt;
}

// A list that cannot be read or parsed ends the run, as it fails the server's start-up.
std::optional<dictionary::WordList> load_english_words(const std::filesystem::path& path) {
  return read_and_parse("English word list", path,
                        [](std::string_view text) { return dictionary::parse_word_list(text); });
}

std::vector<char32_t> code_points(std::string_view text) {
  const std::string valid = base::decode_utf8_lossy(text);
  std::vector<char32_t> points;
  for (std::size_t pos = 0; pos < valid.size();) {
    points.push_back(base::next_code_point(valid, pos));
  }
  return points;
}

struct Tally {
  std::size_t sentences = 0;
  std::size_t correct = 0;
  std::size_t reference_chars = 0;
  std::size_t distance = 0;

  void add(bool hit, std::size_t reference, std::size_t edits) {
    ++sentences;
    correct += hit ? 1 : 0;
    reference_chars += reference;
    distance += edits;
  }
  double sentence_accuracy() const {
    return sentences == 0 ? 0.0 : static_cast<double>(correct) / static_cast<double>(sentences);
  }
  double char_accuracy() const {
    return reference_chars == 0
               ? 0.0
               : 1.0 - static_cast<double>(distance) / static_cast<double>(reference_chars);
  }
};

// The fourth tab-separated field of an input line, empty when there is none.
std::string_view source_field(std::string_view line) {
  for (int field = 0; field < 3; ++field) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      return {};
    }
    line.remove_prefix(tab + 1);
  }
  return line.substr(0, line.find('\t'));
}

} // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
      help();
      return 0;
    }
    if (std::string_view(argv[i]) == "--version") {
      std::printf("kestrune_eval %s\n", std::string(server::kProgramVersion).c_str());
      return 0;
    }
  }
  const std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    usage();
    return 2;
  }
  if (options->domain_folder && options->domains_given &&
      !domains_exist(*options->domain_folder, options->dictionaries.domains)) {
    return 1;
  }
  std::optional<dictionary::Dictionary> dictionary = load_dictionary(options->dictionary);
  if (!dictionary) {
    return 1;
  }
  core::Engine engine = core::new_engine(std::move(*dictionary));
  if (options->domain_folder) {
    engine.set_dictionaries(
        platform::load_extra_dictionaries(options->domain_folder, {}, options->dictionaries));
    std::fprintf(stderr, "extra dictionaries: %zu\n", engine.extra_dictionaries.size());
  }
  if (const std::optional<std::filesystem::path> path = english_words_path(*options)) {
    std::optional<dictionary::WordList> words = load_english_words(*path);
    if (!words) {
      return 1;
    }
    std::fprintf(stderr, "English words: %zu (%s)\n", words->entries().size(),
                 base::path_to_utf8(*path).c_str());
    engine = std::move(engine).with_english_words(std::move(*words));
  }
  if (options->lm || options->lm_tsv) {
    auto model = options->lm
                     ? lm::map_language_model(*options->lm)
                     : lm::load_language_model_tsv(options->lm_tsv->first, options->lm_tsv->second);
    if (!model) {
      cannot_read("language model", options->lm ? *options->lm : options->lm_tsv->first,
                  lm::to_string(model.error()));
      return 1;
    }
    engine = std::move(engine).with_ngram_model(
        std::make_unique<core::BigramNgramModel>(std::move(*model)));
  }
  if (options->model) {
    auto model = neural::load_neural_model(*options->model);
    if (!model) {
      cannot_read("model", *options->model, neural::to_string(model.error()));
      return 1;
    }
    const neural::ModelConfig& config = (*model)->decoder().config;
    std::printf("model: %s (%s, vocab %llu, layers %llu, width %llu, context %llu)\n",
                base::path_to_utf8(*options->model).c_str(),
                std::string(neural::dtype_name((*model)->decoder().dtype)).c_str(),
                static_cast<unsigned long long>(config.vocab_size),
                static_cast<unsigned long long>(config.n_layer),
                static_cast<unsigned long long>(config.n_embd),
                static_cast<unsigned long long>(config.context));
    engine.install_rescorer(neural::into_sentence_scorer(std::move(*model)));
  }
  auto input = base::read_file(options->input);
  if (!input) {
    cannot_read("input", options->input, input.error().message());
    return 1;
  }

  Tally all;
  std::map<std::string, Tally, std::less<>> by_source;
  std::size_t keys = 0;
  std::chrono::nanoseconds total_time{0};
  std::chrono::nanoseconds max_time{0};
  std::size_t rescorings = 0;
  std::size_t rescore_timeouts = 0;
  std::chrono::nanoseconds rescore_time{0};
  std::chrono::nanoseconds rescore_max{0};
  for (const base::Line& line : base::Lines(*input)) {
    const std::string_view text = base::trim_white_space(line.text);
    if (text.empty() || text.front() == '#') {
      continue;
    }
    const std::size_t tab = text.find('\t');
    if (tab == std::string_view::npos) {
      continue;
    }
    const std::string_view pinyin = text.substr(0, tab);
    std::string_view expected = text.substr(tab + 1);
    expected = expected.substr(0, expected.find('\t'));

    engine.clear_composition();
    std::string top;
    std::vector<std::string> shown;
    for (char key : pinyin) {
      const auto start = std::chrono::steady_clock::now();
      engine.type_letter(static_cast<unsigned char>(key));
      auto result = core::query_snapshot(engine);
      const auto elapsed = std::chrono::steady_clock::now() - start;
      total_time += elapsed;
      max_time = std::max(max_time, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed));
      ++keys;
      top = result && !result->candidates.empty() ? result->candidates.front().text : "";
      shown.clear();
      for (std::size_t k = 0; result && k < result->candidates.size() && k < options->show; ++k) {
        shown.push_back(result->candidates[k].text);
      }
    }
    if (engine.request_rescoring()) {
      const auto start = std::chrono::steady_clock::now();
      bool applied = false;
      while (!(applied = engine.poll_rescoring()) &&
             std::chrono::steady_clock::now() - start < kRescoreWait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (applied) {
        auto result = core::query_snapshot(engine);
        top = result && !result->candidates.empty() ? result->candidates.front().text : "";
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now() - start);
        ++rescorings;
        rescore_time += elapsed;
        rescore_max = std::max(rescore_max, elapsed);
      } else {
        ++rescore_timeouts;
      }
    }
    const bool hit = top == expected;
    const std::vector<char32_t> reference = code_points(expected);
    const std::size_t edits = base::edit_distance(std::span<const char32_t>(code_points(top)),
                                                  std::span<const char32_t>(reference));
    all.add(hit, reference.size(), edits);
    if (const std::string_view source = source_field(text); !source.empty()) {
      by_source[std::string(source)].add(hit, reference.size(), edits);
    }
    if (!options->quiet) {
      std::printf("%s\t%s\t%s\t%s\n", hit ? "ok" : "XX", std::string(pinyin).c_str(),
                  std::string(expected).c_str(), top.c_str());
      if (!shown.empty()) {
        std::string line;
        for (std::size_t k = 0; k < shown.size(); ++k) {
          line += (k == 0 ? "\t" : " ") + std::to_string(k + 1) + "." + shown[k];
        }
        std::printf("%s\n", line.c_str());
      }
    }
  }
  engine.clear_composition();

  const double mean_ms =
      keys == 0 ? 0.0 : std::chrono::duration<double, std::milli>(total_time).count() / keys;
  std::printf("sentences: %zu\nsentence accuracy: %.4f (%zu/%zu)\ncharacter accuracy: %.4f "
              "(%zu edits / %zu characters)\nkeys: %zu\nmean per key: %.3f ms\nmax per key: "
              "%.3f ms\n",
              all.sentences, all.sentence_accuracy(), all.correct, all.sentences,
              all.char_accuracy(), all.distance, all.reference_chars, keys, mean_ms,
              std::chrono::duration<double, std::milli>(max_time).count());
  if (options->model) {
    std::printf("re-rankings: %zu (%zu without a reply)\nmean per re-ranking: %.3f ms\nmax per "
                "re-ranking: %.3f ms\n",
                rescorings, rescore_timeouts,
                rescorings == 0 ? 0.0
                                : std::chrono::duration<double, std::milli>(rescore_time).count() /
                                      static_cast<double>(rescorings),
                std::chrono::duration<double, std::milli>(rescore_max).count());
  }
  if (by_source.size() > 1) {
    for (const auto& [source, tally] : by_source) {
      std::printf("source %s: sentence %.4f (%zu/%zu), character %.4f\n", source.c_str(),
                  tally.sentence_accuracy(), tally.correct, tally.sentences, tally.char_accuracy());
    }
  }
  return 0;
}
