// The server with the cloud assistance on, against a loopback OpenAI-compatible service: a
// composition gets a cloud word and a sentence that Tab accepts, a committed cloud word gets
// its gloss filled into the personal glossary, and a selected text is translated; the key
// reaches the service and never the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "tests/e2e/server_process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pipe_test_codec.h"

namespace kestrune::e2e::cloud_test {
namespace {

namespace fs = std::filesystem;
using server::ClientMessage;
using server::ServerMessage;
using server::SessionId;
using test_support::CannedReply;
using test_support::chat_reply;
using test_support::LoopbackServer;
using test_support::RecordedRequest;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint64_t kSession = 7;
constexpr const char* kKey = "sk-e2e-0f9d8c7b";
constexpr std::uint32_t kVkTab = 9;
constexpr std::uint32_t kVkEnter = 13;

ClientMessage key(server::KeyEvent event) {
  return ClientMessage{ClientMessage::Key{SessionId{kSession}, event}};
}

ClientMessage letter(char c, server::KeyModifiers modifiers = {}) {
  const auto upper = static_cast<std::uint32_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return key(
      server::KeyEvent{.virtual_key = upper, .character = char32_t(c), .modifiers = modifiers});
}

ServerMessage ask(server::ByteStream& stream, const ClientMessage& message) {
  EXPECT_TRUE(test_support::send_request(stream, message));
  auto reply = test_support::receive_reply(stream);
  EXPECT_TRUE(reply) << (reply ? "" : reply.error());
  return reply ? *reply : ServerMessage{};
}

const server::Frame* frame_of(const ServerMessage& message) {
  if (const auto* update = std::get_if<server::reply::Update>(&message.kind)) {
    return &update->frame;
  }
  if (const auto* result = std::get_if<server::reply::KeyResult>(&message.kind)) {
    return &result->frame;
  }
  return nullptr;
}

// Polls until a frame satisfies `wanted`, at most ten seconds; the last frame seen.
template <class F> std::optional<server::Frame> poll_until(server::ByteStream& stream, F wanted) {
  std::optional<server::Frame> found;
  eventually(
      [&] {
        const ServerMessage polled =
            ask(stream, ClientMessage{ClientMessage::Poll{SessionId{kSession}}});
        if (const server::Frame* frame = frame_of(polled); frame != nullptr && wanted(*frame)) {
          found = *frame;
          return true;
        }
        return false;
      },
      std::chrono::seconds(10));
  return found;
}

std::optional<std::size_t> cloud_index(const server::Frame& frame) {
  for (std::size_t i = 0; i < frame.candidates.items.size(); ++i) {
    if (frame.candidates.items[i].kind == core::CandidateKind::Cloud) {
      return i;
    }
  }
  return std::nullopt;
}

// The [predict] lines after `base_url`: the test's key, no debounce and a generous time-out.
constexpr const char* kPredictKeyAndTimes =
    "api_key_env = \"KESTRUNE_E2E_CLOUD_KEY\"\ndebounce_ms = 0\ntimeout_ms = 10000\n";

// The server with the test's key in its environment and no proxy, so that it asks the loopback
// service.
auto start_with_key(ServerFixture& fixture) {
  return ServerProcess::start(fixture, {{"KESTRUNE_E2E_CLOUD_KEY", kKey},
                                        {"http_proxy", ""},
                                        {"HTTP_PROXY", ""},
                                        {"all_proxy", ""},
                                        {"ALL_PROXY", ""}});
}

void open_session(server::ByteStream& stream) {
  ASSERT_TRUE(test_support::send_request(
      stream, ClientMessage{ClientMessage::OpenSession{SessionId{kSession}, "notepad.exe",
                                                       server::kProtocolVersion}}));
}

// The server started with the test's key and ready, and a connection to it with the test's
// session open.
void start_session(ServerFixture& fixture, std::unique_ptr<ServerProcess>& process,
                   std::unique_ptr<server::ByteStream>& stream) {
  process = start_with_key(fixture);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();
  stream = connect_to(fixture.socket_path());
  ASSERT_TRUE(stream);
  ASSERT_NO_FATAL_FAILURE(open_session(*stream));
}

// The service: words and a sentence for a composition, a translation, or glosses, by the
// system prompt of the request.
CannedReply answer(const RecordedRequest& request) {
  std::string content = R"({"items":[{"w":"泥嚎","pos":"n.","senses":[{"t":"mud howl"}]}]})";
  if (request.body.find("云端联想引擎") != std::string::npos) {
    content = R"({"words":[{"text":"泥嚎","pinyin":"ni hao"}],"sentence":"你好世界"})";
  } else if (request.body.find("翻译助手") != std::string::npos) {
    content = R"({"sentence":"hello world"})";
  }
  return CannedReply{.status = 200, .body = chat_reply(content)};
}

TEST(ServerWithCloud, CloudWordsSentencesGlossesAndTranslations) {
  LoopbackServer service(answer);
  ServerFixture fixture;
  fixture.write_data_file("assets/glossary/glossary-en.tsv", "你好\thello\n");
  fs::create_directories(fixture.user_folder());
  std::ofstream(fixture.user_folder() / "config.toml")
      << "[general]\nlearning_language = \"en\"\n"
      << "[predict]\nenabled = true\nbase_url = \"" << service.url() << "/v1/\"\n"
      << kPredictKeyAndTimes;
  std::unique_ptr<ServerProcess> process;
  std::unique_ptr<server::ByteStream> stream;
  ASSERT_NO_FATAL_FAILURE(start_session(fixture, process, stream));

  // A composition: the cloud word joins the candidates, the sentence waits for Tab.
  for (const char c : std::string("nihao")) {
    ask(*stream, letter(c));
  }
  const auto with_cloud = poll_until(*stream, [](const server::Frame& frame) {
    return cloud_index(frame).has_value() && frame.sentence.has_value();
  });
  ASSERT_TRUE(with_cloud) << fixture.log_text();
  EXPECT_EQ(with_cloud->candidates.items[*cloud_index(*with_cloud)].text, "泥嚎");
  EXPECT_EQ(with_cloud->sentence, "你好世界");
  const ServerMessage tabbed = ask(*stream, key(server::KeyEvent{.virtual_key = kVkTab}));
  const auto* accepted = std::get_if<server::reply::KeyResult>(&tabbed.kind);
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->commit, "你好世界");

  // A committed cloud word without a gloss is glossed by the service.
  for (const char c : std::string("nihao")) {
    ask(*stream, letter(c));
  }
  const auto again = poll_until(
      *stream, [](const server::Frame& frame) { return cloud_index(frame).has_value(); });
  ASSERT_TRUE(again);
  const char digit = static_cast<char>('1' + *cloud_index(*again));
  const ServerMessage chosen = ask(*stream, letter(digit));
  const auto* committed = std::get_if<server::reply::KeyResult>(&chosen.kind);
  ASSERT_NE(committed, nullptr);
  EXPECT_EQ(committed->commit, "泥嚎");
  EXPECT_TRUE(eventually(
      [&] {
        ask(*stream, ClientMessage{ClientMessage::Poll{SessionId{kSession}}});
        return fixture.log_text().find("释义兜底写入个人释义表 learned=1") != std::string::npos;
      },
      std::chrono::seconds(15)))
      << fixture.log_text();

  // A selected text is translated: the server asks for the selection, then shows the answer.
  const ServerMessage asked_for = ask(*stream, letter('t', {.ctrl = true, .alt = true}));
  const auto* selection = std::get_if<server::reply::RequestSelection>(&asked_for.kind);
  ASSERT_NE(selection, nullptr);
  ask(*stream, ClientMessage{ClientMessage::Selection{SessionId{kSession}, selection->request,
                                                      "  你好世界 ", server::ScreenRect{}}});
  const auto translated = poll_until(*stream, [](const server::Frame& frame) {
    return !frame.candidates.items.empty() && frame.candidates.items[0].text == "hello world";
  });
  ASSERT_TRUE(translated) << fixture.log_text();
  const ServerMessage entered = ask(*stream, key(server::KeyEvent{.virtual_key = kVkEnter}));
  const auto* translation = std::get_if<server::reply::KeyResult>(&entered.kind);
  ASSERT_NE(translation, nullptr);
  EXPECT_EQ(translation->commit, "hello world");

  // Closing the session saves the personal glossary with the filled gloss.
  ASSERT_TRUE(test_support::send_request(
      *stream, ClientMessage{ClientMessage::CloseSession{SessionId{kSession}}}));
  ask(*stream, ClientMessage{ClientMessage::Poll{SessionId{kSession}}});
  std::stringstream glossary;
  glossary << std::ifstream(fixture.user_folder() / "user-glossary-en.tsv").rdbuf();
  EXPECT_THAT(glossary.str(), HasSubstr("泥嚎\t"));
  EXPECT_THAT(glossary.str(), HasSubstr("mud howl"));

  const auto requests = service.requests();
  ASSERT_FALSE(requests.empty());
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.target, "/v1/chat/completions");
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kKey);
  }
  const std::string log = fixture.log_text();
  EXPECT_THAT(log, HasSubstr("云联想已接入"));
  EXPECT_THAT(log, HasSubstr("释义兜底已启用"));
  EXPECT_THAT(log, HasSubstr("base_url=" + service.url() + "/v1/"));
  EXPECT_THAT(log, Not(HasSubstr(kKey)));
  process->kill();
}

// The cloud texts of `frame`, in order.
std::vector<std::string> cloud_texts(const server::Frame& frame) {
  std::vector<std::string> texts;
  for (const core::CandidateItem& item : frame.candidates.items) {
    if (item.kind == core::CandidateKind::Cloud) {
      texts.push_back(item.text);
    }
  }
  return texts;
}

// A service that answers with a sentence far larger than any answer, and then with texts
// holding control and bidirectional characters: the composition goes on, nothing of either
// answer reaches a Poll reply, and the log says why without quoting it.
TEST(ServerWithCloud, OversizedAndUnshownAnswersNeverReachTheFrame) {
  std::string huge;
  while (huge.size() < 1024 * 1024) {
    huge += "句";
  }
  LoopbackServer service([&](const RecordedRequest& request) {
    std::string content = R"({"words":[],"sentence":null})";
    if (request.body.find(R"(\"letters\":\"nihao\")") != std::string::npos) {
      content = R"({"words":[{"text":"泥嚎","pinyin":"ni hao"}],"sentence":")" + huge + R"("})";
    } else if (request.body.find(R"(\"letters\":\"nihaoshijie\")") != std::string::npos) {
      content = R"({"words":[{"text":"你好\u0000界","pinyin":"ni hao shi jie"},)"
                R"({"text":"你\u202e好界","pinyin":"ni hao shi jie"},)"
                R"({"text":"你好视界","pinyin":"ni hao shi jie"}],)"
                R"("sentence":"你好句\u0000子\u202e"})";
    }
    return CannedReply{.status = 200, .body = chat_reply(content)};
  });
  ServerFixture fixture;
  fs::create_directories(fixture.user_folder());
  std::ofstream(fixture.user_folder() / "config.toml")
      << "[predict]\nenabled = true\nbase_url = \"" << service.url() << "\"\n"
      << kPredictKeyAndTimes;
  std::unique_ptr<ServerProcess> process;
  std::unique_ptr<server::ByteStream> stream;
  ASSERT_NO_FATAL_FAILURE(start_session(fixture, process, stream));

  for (const char c : std::string("nihao")) {
    ask(*stream, letter(c));
  }
  // Until the answer has been dealt with, one way or the other.
  std::optional<server::Frame> last;
  ASSERT_TRUE(eventually(
      [&] {
        const ServerMessage polled =
            ask(*stream, ClientMessage{ClientMessage::Poll{SessionId{kSession}}});
        if (const server::Frame* frame = frame_of(polled)) {
          last = *frame;
        }
        return (last && (last->sentence || !cloud_texts(*last).empty())) ||
               fixture.log_text().find("联想失败") != std::string::npos;
      },
      std::chrono::seconds(10)))
      << fixture.log_text();
  const ServerMessage polled =
      ask(*stream, ClientMessage{ClientMessage::Poll{SessionId{kSession}}});
  const server::Frame* frame = frame_of(polled);
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->candidates.items.empty()); // the local candidates stay
  EXPECT_TRUE(cloud_texts(*frame).empty());
  EXPECT_LT(frame->sentence.value_or("").size(), 1024u);
  EXPECT_TRUE(log_shows(fixture, "the reply is larger than 256 KiB")) << fixture.log_text();

  // Typing goes on; only the word that can be shown joins the candidates.
  for (const char c : std::string("shijie")) {
    ask(*stream, letter(c));
  }
  const auto with_cloud =
      poll_until(*stream, [](const server::Frame& frame) { return !cloud_texts(frame).empty(); });
  ASSERT_TRUE(with_cloud) << fixture.log_text();
  EXPECT_EQ(cloud_texts(*with_cloud), std::vector<std::string>{"你好视界"});
  EXPECT_EQ(with_cloud->sentence, std::nullopt);

  // The worker logs what it dropped before the words it kept reach a frame.
  EXPECT_TRUE(log_shows(fixture, "云端回复里有过长或带控制字符的文字，已舍去 kind=Compose texts=3"))
      << fixture.log_text();
  const std::string log = fixture.log_text();
  EXPECT_THAT(log, HasSubstr("联想失败"));
  EXPECT_THAT(log, Not(HasSubstr("你好句")));
  process->kill();
}

TEST(ServerWithCloud, WithoutAKeyTheServerStaysLocal) {
  ServerFixture fixture;
  fs::create_directories(fixture.user_folder());
  std::ofstream(fixture.user_folder() / "config.toml")
      << "[predict]\nenabled = true\nbase_url = \"http://127.0.0.1:9\"\n"
      << "api_key_env = \"KESTRUNE_E2E_NO_SUCH_KEY\"\n";
  auto process = ServerProcess::start(fixture, {{"KESTRUNE_E2E_NO_SUCH_KEY", ""}});
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();
  const std::string log = fixture.log_text();
  EXPECT_THAT(log, HasSubstr("云联想接入失败（缺 API key？），退回本地候选 error=no API key: set "
                             "`api_key` in config or the `KESTRUNE_E2E_NO_SUCH_KEY` environment "
                             "variable"));
  EXPECT_THAT(log, HasSubstr("释义兜底未启用 error=no API key"));
  process->kill();
}

} // namespace
} // namespace kestrune::e2e::cloud_test
