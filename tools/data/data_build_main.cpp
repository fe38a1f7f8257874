// kestrune_data_build: the container builders and checkers of `make data`.
//
//   kestrune_data_build dictionary --input dict.tsv --output dict.zk --name N [metadata...]
//   kestrune_data_build language-model --unigram U.tsv --bigram B.tsv --output lm.zk --name N ...
//   kestrune_data_build glossary --input glossary-en.tsv --output glossary-en.zk --name N ...
//   kestrune_data_build check KIND FILE...
//
// Metadata options: --license L --attribution A --source S --version V. A container is written
// beside its target first, checked by loading it with the programs' own readers, and only then
// renamed over the target, so a failed build never leaves a file the server would refuse.
// check KIND is one of dictionary (text or container), language-model (lm.zk, or the unigram
// and bigram files), glossary (a glossary text), word-list, emoji, levels.
#include "kestrune/base/file_io.h"
#include "kestrune/dictionary/dictionary.h"
#include "kestrune/format/container.h"
#include "kestrune/lm/bigram_model.h"
#include "tools/data/builders/checks.h"
#include "tools/data/builders/dictionary_container.h"
#include "tools/data/builders/glossary_container.h"
#include "tools/data/builders/language_model_container.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using namespace kestrune;
namespace data = kestrune::tools::data;
namespace fs = std::filesystem;

// Goes into the metadata of each container built here; no command-line option changes it.
constexpr std::string_view kGenerator = "kestrune_data_build";

// Returns 2, the exit status for a bad command line, so callers can return the call itself. The
// %.*s form prints a view by its length, since a string_view need not end in a null byte.
int usage(std::string_view problem) {
  std::fprintf(stderr,
               "kestrune_data_build: %.*s\n"
               "usage: kestrune_data_build dictionary --input TSV --output ZK --name N [META]\n"
               "       kestrune_data_build language-model --unigram TSV --bigram TSV --output ZK"
               " --name N [META]\n"
               "       kestrune_data_build glossary --input TSV --output ZK --name N [META]\n"
               "       kestrune_data_build check KIND FILE...\n"
               "META: --license L --attribution A --source S --version V\n"
               "KIND: dictionary, language-model, glossary, word-list, emoji, levels\n",
               static_cast<int>(problem.size()), problem.data());
  return 2;
}

// Returns 1, the exit status when the command line was understood but the work failed.
int fail(std::string_view what, std::string_view why) {
  std::fprintf(stderr, "kestrune_data_build: %.*s: %.*s\n", static_cast<int>(what.size()),
               what.data(), static_cast<int>(why.size()), why.data());
  return 1;
}

// Summaries go to standard output and errors to standard error, so the two can be redirected
// apart.
void report(std::string_view what, std::string_view summary) {
  std::printf("%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
              static_cast<int>(summary.size()), summary.data());
}

// --option value pairs of a build command.
struct Options {
  // The std::less<> comparator lets find take a string_view without building a std::string.
  std::map<std::string, std::string, std::less<>> values;

  // None means the option was not given; one given with an empty value is present and satisfies a
  // required name.
  std::optional<std::string> get(std::string_view name) const {
    auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional(found->second);
  }

  // Options left out become empty strings, so only the names a command requires are enforced.
  format::Metadata metadata() const {
    return {.name = get("name").value_or(""),
            .license = get("license").value_or(""),
            .attribution = get("attribution").value_or(""),
            .source = get("source").value_or(""),
            .version = get("version").value_or(""),
            .generator = std::string(kGenerator)};
  }
};

// Reads the arguments in pairs of name and value and gives none for an unknown name, a missing
// value or a missing required option. "--input a --output" fails at its last name. The value
// itself is not inspected, so it may begin with "--", and a repeated option keeps its last value.
// The known names are shared by the build commands: a glossary build accepts --unigram and ignores
// it.
std::optional<Options> parse_options(const std::vector<std::string_view>& args,
                                     std::initializer_list<std::string_view> required) {
  static constexpr std::string_view kKnown[] = {"input",       "output", "unigram",
                                                "bigram",      "name",   "license",
                                                "attribution", "source", "version"};
  Options options;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (!args[i].starts_with("--") || i + 1 >= args.size()) {
      return std::nullopt;
    }
    const std::string_view name = args[i].substr(2);
    if (std::find(std::begin(kKnown), std::end(kKnown), name) == std::end(kKnown)) {
      return std::nullopt;
    }
    options.values[std::string(name)] = std::string(args[i + 1]);
  }
  // Required names are tested after all pairs are read, so their order on the command line does
  // not matter.
  for (std::string_view name : required) {
    if (!options.get(name)) {
      return std::nullopt;
    }
  }
  return options;
}

std::expected<std::string, std::string> read_text(const fs::path& path) {
  auto text = base::read_file(path);
  if (!text) {
    return std::unexpected(text.error().message());
  }
  // Moving the string out of the result avoids copying the whole file.
  return std::move(*text);
}

// Writes the container beside the target, checks it, then renames it over the target.
int write_checked(const tools::ContainerBuilder& builder, const fs::path& target,
                  const std::function<std::expected<void, std::string>(const fs::path&)>& check) {
  // The staged file, "dict.zk.new" for "dict.zk", sits in the target's directory, so the rename
  // does not have to cross file systems.
  const fs::path staged = target.string() + ".new";
  if (auto written = builder.write(staged); !written) {
    return fail(target.string(), written.error().message());
  }
  // The check reads the staged file back from disk. When it fails, the file is removed and an
  // error from the removal is dropped, so the message shown is the one from the check.
  if (auto checked = check(staged); !checked) {
    std::error_code ignored;
    fs::remove(staged, ignored);
    return fail(target.string(), "the written container does not load: " + checked.error());
  }
  std::error_code error;
  // Until this call the target has not been touched, so a failed write or check leaves an earlier
  // container in place.
  fs::rename(staged, target, error);
  if (error) {
    return fail(target.string(), error.message());
  }
  return 0;
}

// The options dereferenced here are present because main passes the same names to parse_options as
// required. The parsed dictionary has to live until the end, as it is both the source of the
// container and the reference for its check.
int build_dictionary(const Options& options) {
  const fs::path input = *options.get("input");
  auto text = read_text(input);
  if (!text) {
    return fail(input.string(), text.error());
  }
  auto parsed = dictionary::parse_dictionary_tsv(*text);
  if (!parsed) {
    return fail(input.string(), dictionary::to_string(parsed.error()));
  }
  auto builder = data::dictionary_container(*parsed, options.metadata());
  if (!builder) {
    return fail(input.string(), builder.error());
  }
  const fs::path output = *options.get("output");
  // Capturing by reference is enough, since write_checked calls the check before it returns. A
  // nonzero rc has already been reported and is passed on as the exit status.
  if (int rc = write_checked(*builder, output, [&](const fs::path& staged) {
        return data::check_dictionary_container(*parsed, staged);
      })) {
    return rc;
  }
  report(output.string(), std::to_string(parsed->entry_count()) + " entries under " +
                              std::to_string(parsed->index().size()) + " keys");
  return 0;
}

// A load error is shown under the unigram path, whichever of the two files it concerns.
int build_language_model(const Options& options) {
  auto model = lm::load_language_model_tsv(*options.get("unigram"), *options.get("bigram"));
  if (!model) {
    return fail(*options.get("unigram"), lm::to_string(model.error()));
  }
  const fs::path output = *options.get("output");
  // This builder comes without an error case to test, because the model's tables are written as
  // they are and no arena is rebuilt.
  const auto builder = data::language_model_container(*model, options.metadata());
  if (int rc = write_checked(builder, output, [&](const fs::path& staged) {
        return data::check_language_model_container(*model, staged);
      })) {
    return rc;
  }
  report(output.string(), std::to_string(model->word_count()) + " words, " +
                              std::to_string(model->bigram_count()) + " pairs");
  return 0;
}

int build_glossary(const Options& options) {
  const fs::path input = *options.get("input");
  auto text = read_text(input);
  if (!text) {
    return fail(input.string(), text.error());
  }
  auto entries = data::parse_glossary_text(*text);
  if (!entries) {
    return fail(input.string(), entries.error());
  }
  auto builder = data::glossary_container(*entries, options.metadata());
  if (!builder) {
    return fail(input.string(), builder.error());
  }
  const fs::path output = *options.get("output");
  if (int rc = write_checked(*builder, output, [&](const fs::path& staged) {
        return data::check_glossary_container(*entries, staged);
      })) {
    return rc;
  }
  report(output.string(), std::to_string(entries->size()) + " words");
  return 0;
}

// For a container, mapping it successfully is the whole check. Other files are read as text and
// passed to the text checker, which supplies its own summary.
std::expected<std::string, std::string> check_dictionary_file(const fs::path& path) {
  if (format::is_container_file(path)) {
    auto mapped = dictionary::map_dictionary(path);
    if (!mapped) {
      return std::unexpected(dictionary::to_string(mapped.error()));
    }
    return std::to_string(mapped->entry_count()) + " entries (container)";
  }
  auto text = read_text(path);
  if (!text) {
    return std::unexpected(text.error());
  }
  return data::check_dictionary_text(*text);
}

// Only the text form is handled: a file passes when it parses, and the summary counts distinct
// words because repeated ones share an entry.
std::expected<std::string, std::string> check_glossary_file(const fs::path& path) {
  auto text = read_text(path);
  if (!text) {
    return std::unexpected(text.error());
  }
  auto entries = data::parse_glossary_text(*text);
  if (!entries) {
    return std::unexpected(entries.error());
  }
  return std::to_string(entries->size()) + " words";
}

int check(std::string_view kind, const std::vector<std::string_view>& files) {
  if (files.empty()) {
    return usage("check needs a file");
  }
  // This kind is handled before the loop because its files form one model instead of a list. One
  // file is mapped as a container; with two or more, the first is the unigram file and the second
  // the bigram file, and further ones are not read.
  if (kind == "language-model") {
    auto model = files.size() == 1
                     ? lm::map_language_model(fs::path(files[0]))
                     : lm::load_language_model_tsv(fs::path(files[0]), fs::path(files[1]));
    if (!model) {
      return fail(files[0], lm::to_string(model.error()));
    }
    report(files[0], std::to_string(model->word_count()) + " words, " +
                         std::to_string(model->bigram_count()) + " pairs");
    return 0;
  }
  using TextCheck = std::expected<std::string, std::string> (*)(std::string_view);
  // Stays null for dictionary and glossary, which have their own branches in the loop and do not
  // reach the call through this pointer.
  TextCheck text_check = nullptr;
  if (kind == "word-list") {
    text_check = data::check_word_list;
  } else if (kind == "emoji") {
    text_check = data::check_emoji_table;
  } else if (kind == "levels") {
    text_check = data::check_level_table;
  } else if (kind != "dictionary" && kind != "glossary") {
    return usage("unknown kind to check");
  }
  // Files are checked in the given order and the first failure ends the run, after the summaries
  // of the earlier files have been printed.
  for (std::string_view file : files) {
    std::expected<std::string, std::string> summary;
    if (kind == "dictionary") {
      summary = check_dictionary_file(file);
    } else if (kind == "glossary") {
      summary = check_glossary_file(file);
    } else if (auto text = read_text(file)) {
      summary = text_check(*text);
    } else {
      // The text declared in the condition above is still in scope in this branch, where it holds
      // the read error.
      summary = std::unexpected(text.error());
    }
    if (!summary) {
      return fail(file, summary.error());
    }
    report(file, *summary);
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return usage("missing command");
  }
  const std::string_view command = argv[1];
  // With at least two arguments argv + 2 is at most the end of the array, so a command without
  // arguments gives an empty vector.
  std::vector<std::string_view> args(argv + 2, argv + argc);
  if (command == "check") {
    if (args.empty()) {
      return usage("check needs a kind");
    }
    return check(args[0], std::vector<std::string_view>(args.begin() + 1, args.end()));
  }
  // Each required list names exactly the options its build function dereferences; a function that
  // needs another one has to have it added here.
  if (command == "dictionary") {
    auto options = parse_options(args, {"input", "output", "name"});
    return options ? build_dictionary(*options) : usage("bad options");
  }
  if (command == "language-model") {
    auto options = parse_options(args, {"unigram", "bigram", "output", "name"});
    return options ? build_language_model(*options) : usage("bad options");
  }
  if (command == "glossary") {
    auto options = parse_options(args, {"input", "output", "name"});
    return options ? build_glossary(*options) : usage("bad options");
  }
  return usage("unknown command");
}
