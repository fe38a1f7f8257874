/*
 * Decides from the arguments whether the process serves or only prints something and ends.
 * parse_command_line makes the decision without side effects; answer_command_line acts on it,
 * attaching to the parent console before it writes. Help and version go to standard output with
 * code 0, a refusal to standard error with code 2. An empty result tells the caller to start the
 * server.
 */
#include "apps/server/startup/command_line.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "apps/server/startup/console.h"
#include "apps/server/startup/version.h"

namespace kestrune::server {
namespace {

constexpr std::string_view kUsage = "usage: kestrune_server [--help | --version]";

// Begins with a newline because server_help_text puts it right after the usage line, which leaves
// one blank line between them.
constexpr std::string_view kAbout =
    "\n"
    "The Kestrune input-method server. It takes no arguments: it serves the text-service\n"
    "component over the named pipe \\\\.\\pipe\\kestrune (on Linux the socket kestrune.sock in\n"
    "$XDG_RUNTIME_DIR/kestrune, else in /tmp/kestrune-<uid>), turns typed pinyin into\n"
    "candidates, learns from what is committed, and draws the candidate window and the status\n"
    "bar, until it is ended (Ctrl-C, SIGTERM, the end of the session).\n"
    "\n"
    "Environment (a .env file may set what is not set already):\n"
    "  APPDATA            the user folder is %APPDATA%\\Kestrune (on Linux $APPDATA/Kestrune,\n"
    "                     else $XDG_CONFIG_HOME/Kestrune, else ~/.config/Kestrune)\n"
    "  LOCALAPPDATA       %LOCALAPPDATA%\\Kestrune is made the text-service component's log\n"
    "                     folder\n"
    "  KESTRUNE_DICT      the main dictionary, in place of the data folder's\n"
    "  KESTRUNE_GLOSSARY  the glossary of the learning language, in place of the data folder's\n"
    "  KESTRUNE_LOG       the log filter, for example debug or\n"
    "                     info,kestrune_windows_server::dispatch=debug\n"
    "  NO_COLOR           no colour in log lines written to a console\n"
    "\n"
    "Files:\n"
    "  .env               in the working folder or the nearest parent holding one, then in the\n"
    "                     user folder\n"
    "  the user folder    config.toml, the learning files, the input log, the usage and\n"
    "                     vocabulary files, the personal glossaries, dicts (imported\n"
    "                     dictionaries), model (a neural model of one's own), logs\n"
    "  the data folder    the program's own folder when it holds data or assets, else the\n"
    "                     folder two levels above it, else the working folder: dictionaries,\n"
    "                     glossaries, the word list, the language model, the neural model\n"
    "\n"
    "  --help             this text\n"
    "  --version          the version\n";

bool is_help(std::string_view argument) {
  // Exact match: -h or --help=x is not recognised and ends up refused.
  return argument == "--help";
}
bool is_version(std::string_view argument) {
  return argument == "--version";
}

void write(std::FILE* to, std::string_view text) {
  // Written by length, as a string_view need not end in a null character. The flush puts the text
  // out at once.
  std::fwrite(text.data(), 1, text.size(), to);
  std::fflush(to);
}

// What the server is, the environment variables and the files it reads.
std::string server_help_text() {
  std::string text(kUsage);
  text += '\n';
  text += kAbout;
  return text;
}

std::string server_version_text() {
  return "kestrune_server " + std::string(kProgramVersion) + "\n";
}

} // namespace

ParsedCommandLine parse_command_line(std::span<const char* const> arguments) {
  if (arguments.empty()) {
    return {};
  }
  // An option is answered only when it stands alone. A single unknown argument falls through to
  // the loop below and is refused there.
  if (arguments.size() == 1) {
    const std::string_view only = arguments[0];
    if (is_help(only)) {
      return {.answer = CommandLineAnswer::Help};
    }
    if (is_version(only)) {
      return {.answer = CommandLineAnswer::Version};
    }
  }
  // Named: the first argument that is no option of the server, else the one too many.
  for (const char* argument : arguments) {
    if (!is_help(argument) && !is_version(argument)) {
      return {.answer = CommandLineAnswer::Refuse, .refused = argument};
    }
  }
  // At least two arguments exist here, since a single one has either been answered or refused
  // above. All of them are known options, so the second is the surplus one: --help --version names
  // --version, while --help x has already named x in the loop.
  return {.answer = CommandLineAnswer::Refuse, .refused = arguments[1]};
}

std::optional<int> answer_command_line(std::span<const char* const> arguments) {
  const ParsedCommandLine parsed = parse_command_line(arguments);
  // Returns before the console is touched, so a normal start neither attaches to the parent's
  // console nor prints anything here.
  if (parsed.answer == CommandLineAnswer::Serve) {
    return std::nullopt;
  }
  // A windowed program started from a console writes there only once it is attached to it.
  attach_to_parent_console();
  switch (parsed.answer) {
  case CommandLineAnswer::Help:
    write(stdout, server_help_text());
    return 0;
  case CommandLineAnswer::Version:
    write(stdout, server_version_text());
    return 0;
  // Only Refuse gets here, as Serve has returned above. The message names the argument, and the
  // code 2 sets a refusal apart from the 0 of an answered option.
  default:
    write(stderr, "kestrune_server: unknown argument: " + parsed.refused + "\n" +
                      std::string(kUsage) + "\n");
    return 2;
  }
}

} // namespace kestrune::server
