/*
 * Puts load on the server's socket with one thread per client and gathers counts, latencies and
 * problems in one LoadRound. A client opens two sessions, types words until its key budget is
 * used, checks the answers as they come and merges its own figures at the end. Requests go through
 * tell, which waits for nothing, or through ask, which waits for the reply. A shared mutex lets
 * one client compose a word at a time, while others can still send the Poll and PositionCandidates
 * requests that precede their turn.
 */
#include "tests/e2e/load_clients.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <variant>

#include "apps/server/ipc/client_message.h"
#include "apps/server/ipc/server_message.h"
#include "tests/e2e/server_process.h"
#include "tests/support/pipe_test_codec.h"

namespace kestrune::e2e::load {
namespace {

using server::ClientMessage;
using server::ServerMessage;
using server::SessionId;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPageSize = 9; // the default configuration's
constexpr std::size_t kProblemsKept = 20;
constexpr std::uint32_t kVkSpace = 0x20;
constexpr std::uint32_t kVkPageDown = 34;
constexpr std::uint32_t kVkDown = 40;

constexpr std::array<std::string_view, 16> kWords = {
    "nihao", "shijie", "women", "zhongguo", "xuexi",   "pengyou", "jintian", "tianqi",
    "shi",   "de",     "wo",    "kaixin",   "gongzuo", "shijian", "wenti",   "xiexie",
};

// One client's connection and script.
class Client {
public:
  // The same plan gives a client the same random sequence again. Seed 1 gives client 63 the value
  // 7919 + 63 = 7982, clear of the 15838 where the clients of seed 2 begin.
  Client(int number, const LoadPlan& plan, std::mutex& turn)
      : number_(number), turn_(&turn),
        random_(plan.seed * 7919u + static_cast<std::uint32_t>(number)),
        keys_left_(plan.keys_per_client) {
    // Client 3 gets sessions 3001 and 3002. No two clients share an id, so ask can tell when a
    // reply belongs to another session.
    sessions_ = {SessionId{1000u * static_cast<std::uint64_t>(number) + 1},
                 SessionId{1000u * static_cast<std::uint64_t>(number) + 2}};
  }

  void run(const std::filesystem::path& socket, LoadRound& out) {
    stream_ = connect_to(socket);
    if (!stream_) {
      problem("cannot connect");
      out_merge(out);
      return;
    }
    for (const SessionId session : sessions_) {
      tell(ClientMessage{
          ClientMessage::OpenSession{session, "notepad.exe", server::kProtocolVersion}});
    }
    // The budget is checked between words, so a word begun with one key left is still finished and
    // the total can pass keys_per_client.
    while (keys_left_ > 0 && problems_.size() < kProblemsKept && stream_) {
      type_word();
    }
    for (const SessionId session : sessions_) {
      tell(ClientMessage{ClientMessage::CloseSession{session}});
    }
    // CloseSession has no reply: a Poll proves both were handled before the round ends.
    ask(ClientMessage{ClientMessage::Poll{sessions_[0]}});
    out_merge(out);
  }

private:
  SessionId session() const { return sessions_[current_]; }

  void problem(const std::string& text) {
    if (problems_.size() < kProblemsKept) {
      problems_.push_back("client " + std::to_string(number_) + ": " + text);
    }
  }

  // The request is counted before it is sent, so a failed send counts as well. A failure drops the
  // stream, which is how ask learns that there is no reply to wait for.
  void tell(const ClientMessage& message) {
    ++requests_;
    if (!test_support::send_request(*stream_, message)) {
      problem("cannot send " + std::string(message.kind_name()));
      stream_.reset();
    }
  }

  std::optional<ServerMessage> ask(const ClientMessage& message) {
    // Counted before sending, so a lost reply leaves replies_ below expected_replies_ and the
    // test's comparison fails.
    ++expected_replies_;
    const auto sent_at = Clock::now();
    tell(message);
    if (!stream_) {
      return std::nullopt;
    }
    auto reply = test_support::receive_reply(*stream_);
    if (!reply) {
      problem("no reply to " + std::string(message.kind_name()) + ": " + reply.error());
      stream_.reset();
      return std::nullopt;
    }
    latencies_.push_back(Clock::now() - sent_at);
    ++replies_;
    if (reply->session() != message.session()) {
      problem("a reply of session " + std::to_string(reply->session().value) + " to session " +
              std::to_string(message.session().value));
    }
    return std::move(*reply);
  }

  void check_frame(const server::Frame& frame, std::string_view after) {
    const std::size_t shown = frame.candidates.items.size();
    if (shown > kPageSize) {
      problem(std::string(after) + ": " + std::to_string(shown) + " candidates on a page");
    }
    // An empty page has nothing to highlight, so it is exempt. Both numbers count from zero: with
    // 9 items shown the highlight may be 0 to 8.
    if (shown > 0 && (frame.highlight >= shown || frame.page >= frame.page_count)) {
      problem(std::string(after) + ": highlight or page outside the page");
    }
  }

  // A Key request and its KeyResult, checked; none after a problem.
  const server::reply::KeyResult* key(std::uint32_t virtual_key, std::optional<char32_t> c) {
    // The reply is kept in a member because the returned pointer points into it. The next call of
    // key overwrites it, so a caller must copy the frame it still needs.
    reply_ = ask(ClientMessage{ClientMessage::Key{
        session(), server::KeyEvent{.virtual_key = virtual_key, .character = c}}});
    if (!reply_) {
      return nullptr;
    }
    --keys_left_;
    ++keys_;
    const auto* result = std::get_if<server::reply::KeyResult>(&reply_->kind);
    if (!result) {
      problem("a Key answered by " + std::string(reply_->kind_name()));
      return nullptr;
    }
    check_frame(result->frame, "a key");
    return result;
  }

  // While waiting for the turn: requests that leave another client's composition alone.
  void wait_beside_the_typist() {
    tell(ClientMessage{
        ClientMessage::PositionCandidates{session(), server::ScreenRect{10, 20, 12, 40}}});
    const auto polled = ask(ClientMessage{ClientMessage::Poll{session()}});
    if (polled && !std::holds_alternative<server::reply::Update>(polled->kind)) {
      problem("a Poll not answered by Update");
    }
  }

  void type_word() {
    wait_beside_the_typist();
    if (!stream_) {
      return;
    }
    // Held to the end of the word, the closing Escape included; without it the letters of two
    // clients could interleave.
    const std::lock_guard turn(*turn_);
    const std::string_view word = kWords[random_() % kWords.size()];
    server::Frame frame;
    for (const char letter : word) {
      // The words are lower-case ASCII, so subtracting 32 gives the capital's code as the virtual
      // key: 'n' (110) is sent as 78, with the character still 'n'.
      const auto* result = key(static_cast<std::uint32_t>(letter - 32), char32_t(letter));
      if (!result) {
        return;
      }
      if (result->outcome != server::KeyOutcome::Consumed || result->commit ||
          result->frame.preedit.empty()) {
        problem("a letter was not composed");
      }
      frame = result->frame;
      if (random_() % 8 == 0) {
        tell(ClientMessage{
            ClientMessage::PositionCandidates{session(), server::ScreenRect{100, 200, 102, 220}}});
        const auto polled = ask(ClientMessage{ClientMessage::Poll{session()}});
        const auto* update = polled ? std::get_if<server::reply::Update>(&polled->kind) : nullptr;
        if (!update) {
          problem("a Poll not answered by Update");
        } else if (update->frame.preedit != frame.preedit) {
          problem("a Poll showed another composition");
        }
      }
    }
    // Sometimes the next page or a lower highlight before choosing.
    const std::uint32_t roll = random_() % 6;
    // Pages count from zero, so of three pages the last, page 2, cannot turn further. Roll 0 on
    // the last page sends no extra key, and neither do rolls 2 to 5.
    if (roll == 0 && frame.page + 1 < frame.page_count) {
      const auto* result = key(kVkPageDown, std::nullopt);
      if (!result) {
        return;
      }
      if (result->frame.page != frame.page + 1) {
        problem("page down did not turn the page");
      }
      frame = result->frame;
    } else if (roll == 1 && frame.candidates.items.size() > 1) {
      const auto* result = key(kVkDown, std::nullopt);
      if (!result) {
        return;
      }
      frame = result->frame;
    }
    const std::size_t shown = frame.candidates.items.size();
    if (shown == 0) {
      // Nothing to choose: Escape ends the composition.
      key(27, std::nullopt);
      return;
    }
    const bool by_digit = random_() % 2 == 0;
    // Index 0 is typed as '1' and index 8 as '9', so one digit reaches any item of a full page of
    // nine. Space takes the highlighted item instead.
    const std::size_t choice = by_digit ? random_() % shown : frame.highlight;
    const auto* result = by_digit
                             ? key(static_cast<std::uint32_t>('1' + choice), char32_t('1' + choice))
                             : key(kVkSpace, U' ');
    if (!result) {
      return;
    }
    if (result->commit != frame.candidates.items[choice].text) {
      problem("committed " + result->commit.value_or("nothing") + " instead of " +
              frame.candidates.items[choice].text);
    }
    ++commits_;
    // What is left of the letters stays composed; Escape clears it before a switch.
    if (!result->frame.preedit.empty()) {
      key(27, std::nullopt);
    }
    if (random_() % 3 == 0) {
      // Swaps 0 and 1, and only after Escape was sent for any letters left in the old session.
      current_ = 1 - current_;
    }
  }

  void out_merge(LoadRound& out) {
    // The static is shared by all Client objects, so it guards out against their threads; turn_ is
    // no longer held here.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    out.requests += requests_;
    out.keys += keys_;
    out.replies += replies_;
    out.expected_replies += expected_replies_;
    out.commits += commits_;
    out.latencies.insert(out.latencies.end(), latencies_.begin(), latencies_.end());
    for (std::string& p : problems_) {
      if (out.problems.size() < kProblemsKept) {
        out.problems.push_back(std::move(p));
      }
    }
  }

  int number_;
  std::mutex* turn_; // one word at a time
  std::mt19937 random_;
  int keys_left_;
  std::array<SessionId, 2> sessions_;
  std::size_t current_ = 0;
  std::unique_ptr<server::ByteStream> stream_;
  std::optional<ServerMessage> reply_;
  std::uint64_t requests_ = 0;
  std::uint64_t keys_ = 0;
  std::uint64_t replies_ = 0;
  std::uint64_t expected_replies_ = 0;
  std::uint64_t commits_ = 0;
  std::vector<std::chrono::nanoseconds> latencies_;
  std::vector<std::string> problems_;
};

} // namespace

LoadRound run_clients(const std::filesystem::path& socket, const LoadPlan& plan) {
  LoadRound round;
  const auto started = Clock::now();
  std::mutex turn;
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(plan.clients));
  for (int number = 0; number < plan.clients; ++number) {
    // The lambda takes number by value because the loop goes on changing it. It refers to round
    // and turn, so the joins must come before this function returns.
    threads.emplace_back([&, number] { Client(number, plan, turn).run(socket, round); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  round.elapsed = Clock::now() - started;
  return round;
}

double latency_quantile_us(std::vector<std::chrono::nanoseconds> latencies, double q) {
  if (latencies.empty()) {
    return 0;
  }
  // Rounds to the nearest rank: for 100 latencies q = 0.5 gives 0.5 * 99 + 0.5 = 50, and q = 0.99
  // gives 98.51, cut to 98. q must lie between 0 and 1, or the rank leaves the vector.
  const auto rank = static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1) + 0.5);
  // Puts the value of this rank in its place without a full sort. It reorders the vector, which is
  // why the parameter is a copy.
  std::nth_element(latencies.begin(), latencies.begin() + static_cast<std::ptrdiff_t>(rank),
                   latencies.end());
  return static_cast<double>(latencies[rank].count()) / 1000.0;
}

double resident_mib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) {
      // The 6 skips "VmRSS:", and strtod passes over the blanks and stops before the unit. The
      // kernel counts in kB, so 20480 becomes 20 MiB.
      return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
  }
  return 0;
}

} // namespace kestrune::e2e::load
