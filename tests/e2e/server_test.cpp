// The server program as the text-service component meets it: it starts on the sample data,
// converts typed pinyin, commits and learns into the user folder (a word read from a typo takes
// all its keys; every commit of a glossed word counts in the vocabulary book; a deleted
// sentence leaves no word of its pieces behind) and paints its candidate window into the dump
// folder; a second server gives up; a broken word list stops the start; a broken main
// dictionary falls back to the sample one; an installed neural model is loaded in the
// background and re-ranks whole sentences.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/server/startup/log_output.h"
#include "tests/e2e/server_process.h"
#include "tests/support/pipe_test_codec.h"
#include "tests/support/tiny_model.h"

namespace kestrune::e2e {
namespace {

namespace fs = std::filesystem;
using server::ClientMessage;
using server::ServerMessage;
using server::SessionId;
using ::testing::HasSubstr;

constexpr std::uint64_t kSession = 41;

ClientMessage key(server::KeyEvent event) {
  return ClientMessage{ClientMessage::Key{SessionId{kSession}, event}};
}

ClientMessage key(char letter) {
  const auto upper =
      static_cast<std::uint32_t>(letter >= 'a' && letter <= 'z' ? letter - 32 : letter);
  return key(server::KeyEvent{.virtual_key = upper, .character = char32_t(letter)});
}

// Sends a request that gets a reply and returns the reply.
ServerMessage ask(server::ByteStream& stream, const ClientMessage& message) {
  auto sent = test_support::send_request(stream, message);
  EXPECT_TRUE(sent) << (sent ? "" : server::to_string(sent.error()));
  auto reply = test_support::receive_reply(stream);
  EXPECT_TRUE(reply) << (reply ? "" : reply.error());
  return reply ? *reply : ServerMessage{};
}

void tell(server::ByteStream& stream, const ClientMessage& message) {
  ASSERT_TRUE(test_support::send_request(stream, message));
}

const server::reply::KeyResult* key_result(const ServerMessage& message) {
  return std::get_if<server::reply::KeyResult>(&message.kind);
}

TEST(ServerProgram, TypesNihaoCommitsAndLearnsIntoTheUserFolder) {
  ServerFixture fixture;
  auto process = ServerProcess::start(fixture);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();

  auto stream = connect_to(fixture.socket_path());
  ASSERT_TRUE(stream);
  tell(*stream, ClientMessage{ClientMessage::OpenSession{SessionId{kSession}, "notepad.exe",
                                                         server::kProtocolVersion}});
  ServerMessage last;
  for (const char letter : std::string("nihao")) {
    last = ask(*stream, key(letter));
    const auto* result = key_result(last);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->outcome, server::KeyOutcome::Consumed);
  }
  const auto* typed = key_result(last);
  ASSERT_NE(typed, nullptr);
  ASSERT_FALSE(typed->frame.candidates.items.empty());
  const std::string first = typed->frame.candidates.items.front().text;
  EXPECT_EQ(first, "你好");

  const ServerMessage chosen = ask(*stream, key('1'));
  const auto* committed = key_result(chosen);
  ASSERT_NE(committed, nullptr);
  EXPECT_EQ(committed->commit, first);
  EXPECT_TRUE(committed->frame.candidates.items.empty());

  tell(*stream, ClientMessage{ClientMessage::CloseSession{SessionId{kSession}}});
  // CloseSession has no reply: a Poll after it proves the server has handled it.
  ask(*stream, ClientMessage{ClientMessage::Poll{SessionId{kSession}}});

  EXPECT_TRUE(fs::is_regular_file(fixture.user_folder() / "user.tsv"));
  EXPECT_TRUE(fs::is_regular_file(fixture.user_folder() / "usage.tsv"));
  EXPECT_TRUE(fs::is_regular_file(fixture.user_folder() / "input-log.jsonl"));
  EXPECT_TRUE(fs::is_directory(fixture.local_app_data() / "Kestrune"));

  const std::string log = fixture.log_text();
  EXPECT_THAT(log, HasSubstr(" INFO kestrune_server: 岚舟 Windows Server 就绪 dict="));
  EXPECT_THAT(log, HasSubstr("sessions=0"));
  // At the default level the log holds no typed or committed text.
  EXPECT_THAT(log, ::testing::Not(HasSubstr("你好")));
  process->kill();
}

// The digit that selects `text` on the page the frame shows, when it is there.
std::optional<char> digit_for(const server::Frame& frame, std::string_view text) {
  const auto& items = frame.candidates.items;
  for (std::size_t i = 0; i < items.size() && i < 9; ++i) {
    if (items[i].text == text) {
      return static_cast<char>('1' + i);
    }
  }
  return std::nullopt;
}

TEST(ServerProgram, AWordReadFromAKeyboardTypoTakesAllItsKeys) {
  ServerFixture fixture;
  auto process = ServerProcess::start(fixture);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();

  auto stream = connect_to(fixture.socket_path());
  ASSERT_TRUE(stream);
  tell(*stream, ClientMessage{ClientMessage::OpenSession{SessionId{kSession}, "notepad.exe",
                                                         server::kProtocolVersion}});
  ServerMessage last;
  for (const char letter : std::string("wengjian")) {
    last = ask(*stream, key(letter));
  }
  const auto* typed = key_result(last);
  ASSERT_NE(typed, nullptr);
  // wen'jian, with the g taken for a slip of the finger.
  const std::optional<char> digit = digit_for(typed->frame, "文件");
  ASSERT_TRUE(digit);

  const ServerMessage chosen = ask(*stream, key(*digit));
  const auto* committed = key_result(chosen);
  ASSERT_NE(committed, nullptr);
  EXPECT_EQ(committed->commit, std::optional<std::string>("文件"));
  EXPECT_TRUE(committed->frame.preedit.empty());
  EXPECT_TRUE(committed->frame.candidates.items.empty());
  process->kill();
}

// A sentence learned by picking its characters twice, then deleted with Alt+1, leaves no
// word made of its pieces: daojia no longer offers 到假.
TEST(ServerProgram, AWordChosenInPiecesIsLearnedAndDeletedWhole) {
  ServerFixture fixture;
  auto process = ServerProcess::start(fixture);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();

  auto stream = connect_to(fixture.socket_path());
  ASSERT_TRUE(stream);
  tell(*stream, ClientMessage{ClientMessage::OpenSession{SessionId{kSession}, "notepad.exe",
                                                         server::kProtocolVersion}});
  const auto type = [&](std::string_view letters) {
    ServerMessage last = ask(*stream, key(server::KeyEvent{.virtual_key = 27}));
    for (const char letter : letters) {
      last = ask(*stream, key(letter));
    }
    return last;
  };
  const auto page = [](const ServerMessage& message) {
    std::vector<std::string> texts;
    if (const auto* result = key_result(message)) {
      for (const core::CandidateItem& item : result->frame.candidates.items) {
        texts.push_back(item.text);
      }
    }
    return texts;
  };
  for (int round = 0; round < 2; ++round) {
    ServerMessage shown = type("wogangdaojia");
    for (const std::string_view piece : {"我", "刚", "到", "假"}) {
      const auto* result = key_result(shown);
      ASSERT_NE(result, nullptr);
      const std::optional<char> digit = digit_for(result->frame, piece);
      ASSERT_TRUE(digit) << piece << " round " << round;
      shown = ask(*stream, key(*digit));
    }
  }
  // Its pieces make no words of their own.
  ASSERT_THAT(page(type("daojia")), ::testing::Not(::testing::Contains("到假")));

  const ServerMessage learned = type("wogangdaojia");
  ASSERT_THAT(page(learned), ::testing::Not(::testing::IsEmpty()));
  ASSERT_EQ(page(learned).front(), "我刚到假");
  const ServerMessage deleted = ask(
      *stream,
      key(server::KeyEvent{.virtual_key = 0x31, .character = U'1', .modifiers = {.alt = true}}));
  const auto* notice = key_result(deleted);
  ASSERT_NE(notice, nullptr);
  EXPECT_THAT(notice->frame.notice.value_or(""), HasSubstr("我刚到假"));
  EXPECT_THAT(page(deleted), ::testing::Not(::testing::Contains("我刚到假")));

  EXPECT_THAT(page(type("daojia")), ::testing::Not(::testing::Contains("到假")));
  // Saved when the session closes: no user word is left of the sentence.
  tell(*stream, ClientMessage{ClientMessage::CloseSession{SessionId{kSession}}});
  ask(*stream, ClientMessage{ClientMessage::Poll{SessionId{kSession}}});
  std::ifstream in(fixture.user_folder() / "user-words.tsv", std::ios::binary);
  ASSERT_TRUE(in);
  std::vector<std::string> words;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("#")) {
      words.push_back(line);
    }
  }
  EXPECT_THAT(words, ::testing::IsEmpty());
  process->kill();
}

TEST(ServerProgram, EveryCommitOfAGlossedWordCountsInTheVocabularyBook) {
  ServerFixture fixture;
  fixture.write_data_file("assets/glossary/glossary-en.tsv", "你好\thello\thi\n");
  auto process = ServerProcess::start(fixture);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();

  auto stream = connect_to(fixture.socket_path());
  ASSERT_TRUE(stream);
  tell(*stream, ClientMessage{ClientMessage::OpenSession{SessionId{kSession}, "notepad.exe",
                                                         server::kProtocolVersion}});
  const struct {
    const char* name;
    ClientMessage key;
    std::string commit;
  } commits[] = {
      {"digit", key('1'), "你好"},
      {"space", key(' '), "你好"},
      // The letters as typed: the glosses were on show, but no glossed word was committed.
      {"enter", key(server::KeyEvent{.virtual_key = 13, .character = std::nullopt}), "nihao"},
  };
  for (const auto& c : commits) {
    SCOPED_TRACE(c.name);
    ask(*stream, key('n'));
    // The caret, so that the candidate window shows the page with its glosses.
    tell(*stream, ClientMessage{ClientMessage::PositionCandidates{
                      SessionId{kSession}, server::ScreenRect{100, 100, 102, 120}}});
    ServerMessage last;
    for (const char letter : std::string("ihao")) {
      last = ask(*stream, key(letter));
    }
    const auto* typed = key_result(last);
    ASSERT_NE(typed, nullptr);
    ASSERT_FALSE(typed->frame.candidates.items.empty());
    const core::CandidateItem& first = typed->frame.candidates.items.front();
    ASSERT_EQ(first.text, "你好");
    ASSERT_TRUE(first.translation);
    EXPECT_EQ(first.translation->senses.size(), 2u);

    const ServerMessage reply = ask(*stream, c.key);
    const auto* committed = key_result(reply);
    ASSERT_NE(committed, nullptr);
    EXPECT_EQ(committed->commit, std::optional<std::string>(c.commit));
  }
  // Closing the session saves the learning records, the vocabulary book among them.
  tell(*stream, ClientMessage{ClientMessage::CloseSession{SessionId{kSession}}});
  ask(*stream, ClientMessage{ClientMessage::Poll{SessionId{kSession}}});

  std::ifstream in(fixture.user_folder() / "user-vocab.tsv", std::ios::binary);
  ASSERT_TRUE(in);
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("#")) {
      // Language, word, seen, committed, used; the two dates that follow are today's.
      rows.push_back(line.substr(0, line.rfind('\t', line.rfind('\t') - 1)));
    }
  }
  EXPECT_THAT(rows, ::testing::ElementsAre("en\thello\t3\t2\t0", "en\thi\t3\t2\t0"));
  process->kill();
}

TEST(ServerProgram, PaintsTheCandidateWindowIntoTheDumpFolder) {
  ServerFixture fixture;
  const fs::path dumps = fixture.runtime_dir() / "windows";
  auto process = ServerProcess::start(fixture, {{"KESTRUNE_UI_DUMP", dumps.string()}});
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();

  auto stream = connect_to(fixture.socket_path());
  ASSERT_TRUE(stream);
  tell(*stream, ClientMessage{ClientMessage::OpenSession{SessionId{kSession}, "notepad.exe",
                                                         server::kProtocolVersion}});
  ask(*stream, key('n'));
  tell(*stream, ClientMessage{ClientMessage::PositionCandidates{
                    SessionId{kSession}, server::ScreenRect{300, 200, 302, 220}}});
  ask(*stream, key('i'));
  const fs::path first = dumps / "candidates-000001.png";
  ASSERT_TRUE(eventually([&] { return fs::is_regular_file(first); }, std::chrono::seconds(20)))
      << fixture.log_text();
  // A PNG, with the eight bytes every PNG file starts with.
  std::ifstream in(first, std::ios::binary);
  std::string magic(8, '\0');
  in.read(magic.data(), 8);
  EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");
  EXPECT_THAT(fixture.log_text(), ::testing::Not(HasSubstr("UI 线程启动失败")));
  process->kill();
}

TEST(ServerProgram, ASecondServerGivesUpWithExitCodeOne) {
  ServerFixture fixture;
  auto first = ServerProcess::start(fixture);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->wait_ready()) << fixture.log_text();

  // Same socket folder, a user folder of its own so its log stands apart.
  ServerFixture other;
  auto second = ServerProcess::start(other, {{"XDG_RUNTIME_DIR", fixture.runtime_dir().string()}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait_exit(), 1);
  const std::string log = other.log_text();
  EXPECT_THAT(log, HasSubstr("岚舟 Windows Server 就绪"));
  EXPECT_THAT(log,
              HasSubstr("ERROR kestrune_server: 命名管道服务退出 error=已有一个 kestrune-server "
                        "在运行（命名管道被占），本进程退出"));

  // The first keeps serving.
  EXPECT_TRUE(first->running());
  auto stream = connect_to(fixture.socket_path());
  ASSERT_TRUE(stream);
  const ServerMessage polled = ask(*stream, ClientMessage{ClientMessage::Poll{SessionId{1}}});
  EXPECT_TRUE(std::holds_alternative<server::reply::Update>(polled.kind));
  first->kill();
}

TEST(ServerProgram, ASecondServerOnTheSameUserFolderGivesUpBeforeItIsReady) {
  ServerFixture fixture;
  auto first = ServerProcess::start(fixture);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->wait_ready()) << fixture.log_text();

  // A socket folder of its own, the same user folder.
  ServerFixture other;
  auto second = ServerProcess::start(fixture, {{"XDG_RUNTIME_DIR", other.runtime_dir().string()}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait_exit(), 1);
  const std::string log = fixture.log_text();
  EXPECT_THAT(
      log, HasSubstr("ERROR kestrune_server: 用户文件夹已有一个 kestrune-server 在用，本进程退出 "
                     "folder=" +
                     fixture.user_folder().string()));
  // Only the first got as far as its ready report; the second never made a socket.
  std::size_t ready = 0;
  for (std::size_t at = log.find("岚舟 Windows Server 就绪"); at != std::string::npos;
       at = log.find("岚舟 Windows Server 就绪", at + 1)) {
    ++ready;
  }
  EXPECT_EQ(ready, 1u);
  EXPECT_FALSE(std::filesystem::exists(other.runtime_dir() / "kestrune" / "kestrune.sock"));
  EXPECT_TRUE(first->running());
  first->kill();
}

TEST(ServerProgram, AMalformedEnglishWordListEndsTheStartWithExitCodeOne) {
  ServerFixture fixture;
  fixture.write_data_file("data/generated/english.tsv", "hello\thello\tnot-a-number\n");
  auto process = ServerProcess::start(fixture);
  ASSERT_TRUE(process);
  EXPECT_EQ(process->wait_exit(), 1);
  const std::string log = fixture.log_text();
  EXPECT_THAT(
      log,
      HasSubstr("ERROR kestrune_server: 正式词库装配失败，回落样例词库 error=load dictionary: "));
  EXPECT_THAT(log, HasSubstr("ERROR kestrune_server: 样例词库也装配失败 error=load dictionary: "));
  EXPECT_FALSE(fs::exists(fixture.socket_path()));
}

TEST(ServerProgram, AMissingMainDictionaryFallsBackToTheSample) {
  ServerFixture fixture;
  const fs::path missing = fixture.program_folder() / "no-such-dict.zk";
  auto process = ServerProcess::start(fixture, {{"KESTRUNE_DICT", missing.string()}});
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();

  auto stream = connect_to(fixture.socket_path());
  ASSERT_TRUE(stream);
  ServerMessage last;
  for (const char letter : std::string("nihao")) {
    last = ask(*stream, key(letter));
  }
  const auto* typed = key_result(last);
  ASSERT_NE(typed, nullptr);
  EXPECT_FALSE(typed->frame.candidates.items.empty());

  const std::string log = fixture.log_text();
  EXPECT_THAT(log, HasSubstr("正式词库装配失败，回落样例词库 error=load dictionary: failed to read "
                             "dictionary: "));
  EXPECT_THAT(log, HasSubstr("dict=" + missing.string()));
  // The ready report names the dictionary of the first attempt.
  EXPECT_THAT(log, HasSubstr("岚舟 Windows Server 就绪 dict=" + missing.string() + " "));
  process->kill();
}

TEST(ServerProgram, ABrokenConfigurationStartsOnTheDefaultsAndSaysSo) {
  ServerFixture fixture;
  fs::create_directories(fixture.user_folder());
  { std::ofstream(fixture.user_folder() / "config.toml") << "[general\npage_size = 5\n"; }
  auto process = ServerProcess::start(fixture);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();
  const std::string log = fixture.log_text();
  EXPECT_THAT(log,
              HasSubstr("ERROR kestrune_server: 配置解析失败，用默认值 error=invalid config "));
  EXPECT_THAT(log, HasSubstr("path=" + (fixture.user_folder() / "config.toml").string()));
  EXPECT_THAT(log, HasSubstr("page_size=9"));
  process->kill();
}

TEST(ServerProgram, EnvFilesOfTheWorkingAndUserFoldersSetWhatTheProcessLacks) {
  ServerFixture fixture;
  const fs::path from_working = fixture.program_folder() / "working-choice.zk";
  fs::create_directories(fixture.user_folder());
  // The server runs in the socket folder; its .env is the working folder's.
  std::ofstream(fixture.runtime_dir() / ".env")
      << "export KESTRUNE_DICT=\"" << from_working.string() << "\"\n";
  std::ofstream(fixture.user_folder() / ".env") << "KESTRUNE_DICT=/loses/to/the/working/folder\n"
                                                << "KESTRUNE_LOG=warn,kestrune_server=info\n";
  auto process = ServerProcess::start(fixture);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();
  const std::string log = fixture.log_text();
  EXPECT_THAT(log, HasSubstr("岚舟 Windows Server 就绪 dict=" + from_working.string() + " "));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("词库与学习数据已加载")));
  process->kill();
}

// 详细日志 switched on and off in config.toml takes effect without a restart.
TEST(ServerProgram, TheConfiguredLogLevelChangesAtAHotReload) {
  ServerFixture fixture;
  fs::create_directories(fixture.user_folder());
  const fs::path config = fixture.user_folder() / "config.toml";
  std::ofstream(config) << "[general]\nlog_level = \"info\"\n";
  auto process = ServerProcess::start(fixture, {{"KESTRUNE_LOG", ""}});
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();
  auto stream = connect_to(fixture.socket_path());
  ASSERT_TRUE(stream);
  // Each OpenSession logs one debug line, "会话打开" with its session.
  const auto open = [&](std::uint64_t session) {
    tell(*stream, ClientMessage{ClientMessage::OpenSession{SessionId{session}, "notepad.exe",
                                                           server::kProtocolVersion}});
    ask(*stream, ClientMessage{ClientMessage::Poll{SessionId{session}}});
  };
  const auto reload_count = [&] {
    const std::string log = fixture.log_text();
    std::size_t count = 0;
    for (std::size_t at = log.find("配置已热加载"); at != std::string::npos;
         at = log.find("配置已热加载", at + 1)) {
      ++count;
    }
    return count;
  };

  open(1);
  std::ofstream(config) << "[general]\nlog_level = \"debug\"\n";
  ASSERT_TRUE(eventually([&] { return reload_count() == 1; }, std::chrono::seconds(30)))
      << fixture.log_text();
  open(2);
  EXPECT_TRUE(log_shows(fixture, "会话打开 session=SessionId(2)")) << fixture.log_text();

  std::ofstream(config) << "[general]\nlog_level = \"info\"\ntheme = \"dark\"\n";
  ASSERT_TRUE(eventually([&] { return reload_count() == 2; }, std::chrono::seconds(30)))
      << fixture.log_text();
  open(3);
  // The end flushes the log: every line logged before it is in the file.
  process->send_signal(SIGTERM);
  EXPECT_EQ(process->wait_exit(), 0);
  const std::string log = fixture.log_text();
  EXPECT_THAT(log, ::testing::Not(HasSubstr("会话打开 session=SessionId(1)")));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("会话打开 session=SessionId(3)")));
}

TEST(ServerProgram, ALogFileThatCannotBeOpenedEndsTheStartWithExitCode101) {
  ServerFixture fixture;
  // Folders where today's (and, near midnight, tomorrow's) log file would be.
  const auto now = std::chrono::system_clock::now();
  for (const auto when : {now, now + std::chrono::hours(24)}) {
    fs::create_directories(fixture.user_folder() / "logs" / server::log_file_name(when));
  }
  auto process = ServerProcess::start(fixture);
  ASSERT_TRUE(process);
  EXPECT_EQ(process->wait_exit(), 101);
  EXPECT_THAT(fixture.output_text(), HasSubstr("构建滚动日志文件"));
  EXPECT_FALSE(fs::exists(fixture.socket_path()));
}

TEST(ServerProgram, WithoutAppDataTheLogGoesToStandardOutput) {
  // Standard output is a file here: no colour codes in it, with or without NO_COLOR.
  for (const std::string no_color : {"1", ""}) {
    ServerFixture fixture;
    auto process = ServerProcess::start(
        fixture, {{"APPDATA", ""},
                  {"NO_COLOR", no_color},
                  {"KESTRUNE_LOG", "warn,kestrune_server=info,kestrune_windows_server::ipc=info"}});
    ASSERT_TRUE(process);
    ASSERT_TRUE(process->wait_ready()) << fixture.output_text();
    EXPECT_TRUE(eventually(
        [&] { return fixture.output_text().find("命名管道监听中") != std::string::npos; },
        std::chrono::seconds(10)));
    const std::string output = fixture.output_text();
    EXPECT_THAT(output, HasSubstr("岚舟 Windows Server 就绪"));
    EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
    // The listening line names the socket that a client opens.
    EXPECT_THAT(output, HasSubstr("命名管道监听中 pipe=\\\\.\\pipe\\kestrune socket=" +
                                  fixture.socket_path().string() + "\n"));
    // The filter came from KESTRUNE_LOG: no INFO of the assembly.
    EXPECT_THAT(output, ::testing::Not(HasSubstr("词库与学习数据已加载")));
    EXPECT_FALSE(fs::exists(fixture.user_folder() / "logs"));
    process->kill();
  }
}

TEST(ServerProgram, WithAppDataStandardErrorSaysOnceWhereTheLogGoes) {
  ServerFixture fixture;
  auto process = ServerProcess::start(fixture);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.output_text();
  // The one line of the terminal names today's file in the user folder's logs.
  const std::string output = fixture.output_text();
  EXPECT_THAT(output,
              ::testing::MatchesRegex("日志写到 " + (fixture.user_folder() / "logs").string() +
                                      "/kestrune-server\\.[0-9-]+\\.log\n"));
  EXPECT_TRUE(eventually(
      [&] { return fixture.log_text().find("岚舟 Windows Server 就绪") != std::string::npos; },
      std::chrono::seconds(10)));
  process->kill();
}

TEST(ServerProgram, LoadsAnInstalledModelInTheBackgroundAndReRanksWithIt) {
  namespace tiny = testing::tiny_model;
  ServerFixture fixture;
  const neural::ModelConfig config{
      .vocab_size = 9, .n_layer = 1, .n_embd = 8, .n_head = 2, .context = 32};
  fixture.write_data_file("data/model/config.json", tiny::config_json(config));
  fixture.write_data_file("data/model/vocab.json",
                          tiny::vocab_json(tiny::tokens_for(U"我们明天见的")));
  fixture.write_data_file(
      "data/model/model.safetensors",
      tiny::safetensors_bytes(tiny::decoder_tensors(config, tiny::Fill::Random, 2)));
  auto process = ServerProcess::start(fixture, {{"KESTRUNE_LOG", "info,kestrune_core=debug"}});
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();
  ASSERT_TRUE(eventually(
      [&] { return fixture.log_text().find("本地整句模型已加载并预热") != std::string::npos; },
      std::chrono::seconds(20)))
      << fixture.log_text();
  EXPECT_THAT(fixture.log_text(),
              HasSubstr("INFO kestrune_neural::scorer: 神经语言模型已加载 source="));

  auto stream = connect_to(fixture.socket_path());
  ASSERT_TRUE(stream);
  tell(*stream, ClientMessage{ClientMessage::OpenSession{SessionId{kSession}, "notepad.exe",
                                                         server::kProtocolVersion}});
  for (const char letter : std::string("womenmingtianjian")) {
    ask(*stream, key(letter));
  }
  // The typing pause sends the queued sentences to the worker, whose scores come back.
  EXPECT_TRUE(
      eventually([&] { return fixture.log_text().find("神经重打分完成") != std::string::npos; },
                 std::chrono::seconds(20)))
      << fixture.log_text();
  EXPECT_THAT(fixture.log_text(), ::testing::Not(HasSubstr("神经重打分失败")));
  process->kill();
}

} // namespace
} // namespace kestrune::e2e
