/*
 * Runs the server program as a child process inside throwaway folders. The fixture lays out the
 * folders, and start turns them into environment variables, forks and executes the program with
 * its output sent to a file that output_text reads back. From then on running is the centre: the
 * waits, the signals and the kill all go through it, and it stores the exit status once the child
 * is reaped. The fixture must outlive the process, since its destructor deletes the folders the
 * server works in.
 */
#include "tests/e2e/server_process.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>
#include <vector>

#include "tests/support/socket_client.h"

extern char** environ;

namespace kestrune::e2e {
namespace {

namespace fs = std::filesystem;

// mkdtemp overwrites the six X in place, so the pattern must be a writable string, and it does not
// create missing parents.
fs::path make_unique_folder(const fs::path& parent, const std::string& prefix) {
  fs::create_directories(parent);
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
  }
  return pattern;
}

} // namespace

ServerFixture::ServerFixture() {
  // Beside the built program, so that it can be linked rather than copied.
  root_ = make_unique_folder(KESTRUNE_E2E_SCRATCH, "fixture-");
  program_folder_ = root_ / "program";
  fs::create_directories(program_folder_ / "assets" / "sample");
  std::error_code error;
  // A hard link cannot cross file systems, so any error here falls back to a copy, which throws if
  // it fails too.
  fs::create_hard_link(KESTRUNE_SERVER_PROGRAM, program(), error);
  if (error) {
    fs::copy_file(KESTRUNE_SERVER_PROGRAM, program());
  }
  fs::copy_file(KESTRUNE_SAMPLE_DICT, program_folder_ / "assets" / "sample" / "dict.tsv");
  fs::create_directories(app_data());
  fs::create_directories(local_app_data());
  // A socket path must stay short, so the runtime folder lies in /tmp.
  runtime_dir_ = make_unique_folder("/tmp", "kestrune-e2e-");
  fs::permissions(runtime_dir_, fs::perms::owner_all);
}

ServerFixture::~ServerFixture() {
  // With an error code remove_all reports failures instead of throwing, which a destructor must
  // not do.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
  fs::remove_all(runtime_dir_, ignored);
}

void ServerFixture::write_data_file(const std::string& relative, const std::string& bytes) const {
  const fs::path path = program_folder_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string ServerFixture::log_text() const {
  std::string text;
  std::error_code error;
  // Directory order is unspecified; the set makes the files be read in path order. A log folder
  // that does not exist yet gives an empty text, so a test can poll early.
  std::set<fs::path> files;
  for (fs::directory_iterator it(user_folder() / "logs", error), end; !error && it != end;
       it.increment(error)) {
    files.insert(it->path());
  }
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

std::string ServerFixture::output_text() const {
  std::ifstream in(runtime_dir_ / "server-output.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::unique_ptr<ServerProcess>
ServerProcess::start(const ServerFixture& fixture,
                     const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> overrides{
      {"APPDATA", fixture.app_data().string()},
      {"LOCALAPPDATA", fixture.local_app_data().string()},
      {"XDG_RUNTIME_DIR", fixture.runtime_dir().string()},
      {"HOME", fixture.app_data().string()},
      {"KESTRUNE_DICT", ""},
      {"KESTRUNE_GLOSSARY", ""},
      {"KESTRUNE_LOG", ""},
      {"NO_COLOR", ""},
      // The user folder follows APPDATA, or else HOME, never the developer's own folders.
      {"XDG_CONFIG_HOME", ""},
      {"XDG_STATE_HOME", ""},
      // The windows stay off screen, and are saved only where a test asks.
      {"DISPLAY", ""},
      {"KESTRUNE_UI_DUMP", ""},
  };
  for (const auto& [name, value] : extra) {
    overrides[name] = value;
  }
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // Inherited entries named in overrides are dropped here, and only those with a value are added
    // back below. That is how an empty value unsets a variable.
    if (!overrides.contains(text.substr(0, text.find('=')))) {
      environment.push_back(text);
    }
  }
  for (const auto& [name, value] : overrides) {
    if (!value.empty()) {
      environment.push_back(name + "=" + value);
    }
  }
  // These pointers refer to the strings in environment, which must not grow or change until execve
  // has run.
  std::vector<char*> envp;
  for (std::string& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  const std::string program = fixture.program().string();
  const std::string working = fixture.runtime_dir().string();
  const std::string output = (fixture.runtime_dir() / "server-output.txt").string();

  const pid_t pid = ::fork();
  if (pid < 0) {
    return nullptr;
  }
  // Strings and arrays are built before the fork, because a child of a threaded process may only
  // make async-signal-safe calls before execve. A failed chdir or execve shows up as exit code
  // 127, not as a null result of start.
  if (pid == 0) {
    // The child: the socket folder is the working folder, away from any project .env file.
    if (::chdir(working.c_str()) != 0) {
      ::_exit(127);
    }
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  return std::unique_ptr<ServerProcess>(new ServerProcess(pid, fixture.socket_path()));
}

ServerProcess::~ServerProcess() {
  kill();
}

bool ServerProcess::running() {
  // Once reaped, the pid may be given to another process, so it is not waited for again.
  if (status_) {
    return false;
  }
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    // A signal is reported as the shell does it: SIGTERM, 15, gives 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

bool ServerProcess::wait_ready(std::chrono::milliseconds limit) {
  bool ready = false;
  eventually(
      [&] {
        // True only ends the polling early when the server has died; ready stays false and is what
        // the caller gets.
        if (!running()) {
          return true;
        }
        ready = connect_to(socket_) != nullptr;
        return ready;
      },
      limit);
  return ready;
}

std::optional<int> ServerProcess::wait_exit(std::chrono::milliseconds limit) {
  eventually([&] { return !running(); }, limit);
  return status_;
}

void ServerProcess::kill() {
  // A server that has already ended keeps its real status. Otherwise the blocking waitpid reaps
  // it, so no zombie is left, and the status becomes 128 + 9 = 137.
  if (running()) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = 128 + SIGKILL;
  }
}

void ServerProcess::send_signal(int number) {
  if (running()) {
    ::kill(pid_, number);
  }
}

std::unique_ptr<server::ByteStream> connect_to(const std::filesystem::path& socket) {
  return test_support::connect_to_socket(socket, std::chrono::seconds(10));
}

} // namespace kestrune::e2e
