// The real kestrune_server started in a fixture of its own: a program folder that is its data
// root (the program linked or copied beside assets/sample/dict.tsv), a user folder (APPDATA), a
// local folder (LOCALAPPDATA) and a private socket folder (XDG_RUNTIME_DIR). The test waits for
// the socket, talks to the server with a small client, and ends the server with a signal or
// kills it at the end (it has no shut-down request).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "apps/server/ipc/byte_stream.h"

namespace kestrune::e2e {

// The folders of one fixture, removed with it.
class ServerFixture {
public:
  ServerFixture();
  ~ServerFixture();
  ServerFixture(const ServerFixture&) = delete;
  ServerFixture& operator=(const ServerFixture&) = delete;

  // The data root, where the program lies.
  const std::filesystem::path& program_folder() const { return program_folder_; }
  std::filesystem::path program() const { return program_folder_ / "kestrune_server"; }
  std::filesystem::path app_data() const { return root_ / "appdata"; }
  std::filesystem::path user_folder() const { return app_data() / "Kestrune"; }
  std::filesystem::path local_app_data() const { return root_ / "local"; }
  const std::filesystem::path& runtime_dir() const { return runtime_dir_; }
  std::filesystem::path socket_path() const { return runtime_dir_ / "kestrune" / "kestrune.sock"; }

  // Writes a file under the data root.
  void write_data_file(const std::string& relative, const std::string& bytes) const;
  // Every log line the server wrote so far, from all of its daily files.
  std::string log_text() const;
  // What the server wrote to standard output and standard error.
  std::string output_text() const;

private:
  std::filesystem::path root_;
  std::filesystem::path program_folder_;
  std::filesystem::path runtime_dir_;
};

class ServerProcess {
public:
  // Starts the program with the fixture's environment plus `extra` (empty value: unset).
  static std::unique_ptr<ServerProcess> start(const ServerFixture& fixture,
                                              const std::map<std::string, std::string>& extra = {});
  ~ServerProcess(); // kills the server if it still runs

  // True once the socket accepts a connection; false if the server ended or time ran out.
  bool wait_ready(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // The exit code once the process ended within `limit`; none if it still runs.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(30));
  bool running();
  void kill();
  // Sends `number` (SIGTERM, SIGINT...) to the server.
  void send_signal(int number);
  int pid() const { return pid_; }

private:
  ServerProcess(int pid, std::filesystem::path socket) : pid_(pid), socket_(std::move(socket)) {}
  int pid_; // the child process
  std::filesystem::path socket_;
  std::optional<int> status_;
};

// A connection to the server's socket; reads time out after 10 s so no test can hang.
std::unique_ptr<server::ByteStream> connect_to(const std::filesystem::path& socket);

// Polls `condition` every 20 ms until it holds or `limit` passes.
template <class F> bool eventually(F condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (condition()) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Polls the fixture's log until it holds `text`. When the socket accepts, the file holds what
// the start-up logged; a line of a worker, a client thread or the main loop reaches it a
// moment after what it reports.
inline bool log_shows(const ServerFixture& fixture, std::string_view text,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return eventually([&] { return fixture.log_text().find(text) != std::string::npos; }, limit);
}

} // namespace kestrune::e2e
