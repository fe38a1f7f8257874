// kestrune_zk_write: writes a container file from section files and a metadata record.
//
//   kestrune_zk_write --kind Dictionary --name "sample" [--license L] [--attribution A]
//                     [--source S] [--version V] [--entries N] [--generator G]
//                     [--section TAG=FILE]... --output OUT.zk
#include "tools/container_writer/container_writer.h"

#include "kestrune/base/file_io.h"
#include "kestrune/base/text.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kestrune;

// Returns the exit code so that main can report and leave in one statement; 2 marks a bad command
// line, while main uses 1 for files that cannot be read or written.
int usage(const char* problem) {
  std::fprintf(stderr,
               "kestrune_zk_write: %s\n"
               "usage: kestrune_zk_write --kind KIND --name NAME [--license L] [--attribution A]\n"
               "         [--source S] [--version V] [--entries N] [--generator G]\n"
               "         [--section TAG=FILE]... --output FILE\n"
               "KIND: Dictionary, LanguageModel, Glossary, Emoji, WordList, Model\n",
               problem);
  return 2;
}

// Tries the values 1 to 6 in turn, so a kind numbered beyond 6 needs this bound raised and its
// name added to the usage text. An unmatched name gives nullopt.
std::optional<format::ContainerKind> parse_kind(std::string_view name) {
  for (std::uint16_t v = 1; v <= 6; ++v) {
    const auto kind = static_cast<format::ContainerKind>(v);
    if (format::container_kind_name(kind) == name) {
      return kind;
    }
  }
  return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
  std::optional<format::ContainerKind> kind;
  format::Metadata metadata;
  bool has_name = false;
  std::string output;
  std::vector<std::pair<format::SectionTag, std::string>> sections;

  // Options are consumed in pairs, and the value is taken as it stands: `--name --output` sets the
  // name to "--output". A repeated option overwrites the earlier value, except --section, which
  // accumulates. The missing-value test runs before the option is recognized, so a lone unknown
  // option at the end is reported as lacking a value.
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) {
      return usage("missing value after an option");
    }
    const std::string value = argv[++i];
    if (flag == "--kind") {
      kind = parse_kind(value);
      if (!kind) {
        return usage("unknown kind");
      }
    } else if (flag == "--name") {
      metadata.name = value;
      has_name = true;
    } else if (flag == "--license") {
      metadata.license = value;
    } else if (flag == "--attribution") {
      metadata.attribution = value;
    } else if (flag == "--source") {
      metadata.source = value;
    } else if (flag == "--version") {
      metadata.version = value;
    } else if (flag == "--generator") {
      metadata.generator = value;
    } else if (flag == "--entries") {
      const auto entries = base::parse_u64(value);
      if (!entries) {
        return usage("--entries takes an unsigned number");
      }
      metadata.entries = *entries;
    } else if (flag == "--section") {
      const auto eq = value.find('=');
      // Tests the first '=', so "TEXT=a=b" is accepted with the path "a=b", while "IDX=f"
      // (position 3) and a value without '=' (npos) are refused.
      if (eq != 4) {
        return usage("--section takes TAG=FILE with a four-byte tag");
      }
      // Section files are read while the options are parsed, so an unreadable one ends the run
      // before the output is written.
      auto bytes = base::read_file(value.substr(5));
      if (!bytes) {
        std::fprintf(stderr, "kestrune_zk_write: cannot read %s: %s\n", value.substr(5).c_str(),
                     bytes.error().message().c_str());
        return 1;
      }
      sections.emplace_back(format::section_tag(std::string_view(value).substr(0, 4)),
                            std::move(*bytes));
    } else if (flag == "--output") {
      output = value;
    } else {
      return usage("unknown option");
    }
  }
  // The name is tracked by a flag rather than by its content, so an explicitly empty --name is
  // accepted; an empty --output is not.
  if (!kind || !has_name || output.empty()) {
    return usage("--kind, --name and --output are required");
  }

  tools::ContainerBuilder builder(*kind, metadata);
  // Sections keep their command-line order; the builder puts META ahead of them.
  for (const auto& [tag, bytes] : sections) {
    builder.add_section(tag, bytes);
  }
  if (auto written = builder.write(output); !written) {
    std::fprintf(stderr, "kestrune_zk_write: cannot write %s: %s\n", output.c_str(),
                 written.error().message().c_str());
    return 1;
  }
  return 0;
}
