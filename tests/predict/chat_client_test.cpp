// The chat client against a loopback OpenAI-compatible service (and a second one acting as a
// proxy or as the target of a redirect): the exact request, the first usable choice, the
// errors and their texts, the time-out of the whole exchange, and the proxies of the
// environment. The same tests run over libcurl on Linux and over WinHTTP under wine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/base/log.h"
#include "kestrune/predict/chat_client.h"
#include "kestrune/predict/internal/http_client.h"
#include "kestrune/predict/prompt.h"
#include "tests/predict/support/fake_chat.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scoped_env.h"

namespace kestrune::predict::chat_client_test {
namespace {

using test_support::CannedReply;
using test_support::chat_reply;
using test_support::LoopbackServer;
using test_support::RecordedRequest;
using ::testing::HasSubstr;
using ::testing::Not;

// Distinctive enough to search for in logs, results and error texts, where several tests require
// that it does not appear.
constexpr const char* kKey = "sk-loopback-5f3a9c";

// Every proxy variable unset for the test, whatever the machine has.
class ChatClientTest : public ::testing::Test {
protected:
  // Runs before the test body, so a proxy set on the machine cannot divert the loopback requests.
  // Both spellings are listed because variable names are case-sensitive on Linux.
  ChatClientTest() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      proxies_.push_back(std::make_unique<testing::ScopedEnv>(name, std::nullopt));
    }
  }

  // A base for tests to adjust: no reasoning effort, and a limit of 10 s, long enough that only
  // tests which change it should meet a time-out.
  static platform::PredictConfig config_for(const std::string& base_url) {
    platform::PredictConfig config;
    config.base_url = base_url;
    config.model = "loopback-model";
    config.reasoning_effort = "";
    config.timeout_ms = 10000;
    return config;
  }

  // Builds a new client for each call, so a changed config or proxy variable counts from the next
  // ask. The user text contains quotes, which makes the request body show JSON escaping.
  static std::expected<std::string, PredictError> ask(const platform::PredictConfig& config,
                                                      std::string key = kKey) {
    ChatClient client = new_chat_client(config, std::move(key));
    return client.chat_completion("系统", R"({"a":1})", 200);
  }

  // The handler owns the body and copies it into each reply, since one server may be asked several
  // times.
  static LoopbackServer::Handler answering(std::string body, int status = 200) {
    return [body = std::move(body), status](const RecordedRequest&) {
      return CannedReply{.status = status, .body = body};
    };
  }

private:
  // Lives as long as the fixture, so it outlasts the locals of a test body. A test can therefore
  // set one of these variables in an inner scope and have it unset again afterwards.
  std::vector<std::unique_ptr<testing::ScopedEnv>> proxies_;
};

// Trailing slashes of the base address are dropped, so "/v1//" leads to /v1/chat/completions, and
// " High " is sent trimmed and in lower case. The body is compared as text, which makes the order
// of its keys and the form of its numbers part of the check.
TEST_F(ChatClientTest, SendsOnePostWithTheBearerKeyAndTheExactBody) {
  LoopbackServer service(answering(chat_reply("好")));
  platform::PredictConfig config = config_for(service.url() + "/v1//");
  config.reasoning_effort = " High ";
  ASSERT_EQ(ask(config), "好");

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/v1/chat/completions");
  EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(
      request.body,
      R"({"messages":[{"role":"system","content":"系统"},{"role":"user","content":"{\"a\":1}"}],)"
      R"("model":"loopback-model","reasoning_effort":"high",)"
      R"("response_format":{"type":"json_object"},"max_tokens":200,"temperature":0.3})");

  // Without a reasoning effort the key is left out.
  config.reasoning_effort = "   ";
  // The server still holds the first request, so this one is found at index 1.
  ASSERT_EQ(ask(config), "好");
  EXPECT_EQ(
      service.requests().at(1).body,
      R"({"messages":[{"role":"system","content":"系统"},{"role":"user","content":"{\"a\":1}"}],)"
      R"("model":"loopback-model","response_format":{"type":"json_object"},)"
      R"("max_tokens":200,"temperature":0.3})");
}

// The word is trimmed and lower-cased before it is looked up. A blank text means no effort and
// stays silent; an unknown word also means no effort but is warned about once, with the cleaned
// form: " Max " is logged as max. No chat is sent, so nothing needs to listen at the address.
TEST_F(ChatClientTest, ReasoningEffortWords) {
  const struct {
    std::string text;
    std::optional<ReasoningEffort> effort;
    bool warned;
  } cases[] = {
      {"none", ReasoningEffort::None, false},
      {"Minimal", ReasoningEffort::Minimal, false},
      {" LOW ", ReasoningEffort::Low, false},
      {"medium", ReasoningEffort::Medium, false},
      {"xhigh", ReasoningEffort::XHigh, false},
      {"", std::nullopt, false},
      {" \t", std::nullopt, false},
      {" Max ", std::nullopt, true},
  };
  for (const auto& c : cases) {
    // Has to stand before new_chat_client, because the word is judged, and the warning logged,
    // while the client is made.
    base::ScopedLogCapture logs;
    platform::PredictConfig config = config_for("http://127.0.0.1:9");
    config.reasoning_effort = c.text;
    const ChatClient client = new_chat_client(config, kKey);
    EXPECT_EQ(client.reasoning_effort(), c.effort) << c.text;
    const auto warnings = logs->with_message("reasoning_effort 不认识，不发这个参数");
    // Stops here on a wrong count, since warnings[0] below would otherwise read an empty list.
    ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.text;
    if (c.warned) {
      EXPECT_EQ(warnings[0].level, base::LogLevel::Warn);
      EXPECT_EQ(warnings[0].target, "kestrune_predict::chat_client");
      EXPECT_EQ(*warnings[0].field("value"), "max");
    }
  }
}

// Choices are tried in order, and null, missing or blank content is skipped. The answer itself is
// returned untrimmed. A finish reason is logged for each choice looked at, up to the one taken:
// the first row has three choices but logs only length and stop. A missing or null reason is
// logged as none. A well-formed reply without usable content gives NoContent, while text that is
// not JSON, or choices of the wrong type, gives Api.
TEST_F(ChatClientTest, TheFirstChoiceWithContentIsTheAnswer) {
  const struct {
    std::string body;
    std::expected<std::string, PredictError> result;
    std::vector<std::string> finish_reasons;
  } cases[] = {
      {R"({"choices":[{"message":{"content":null},"finish_reason":"length"},)"
       R"({"message":{"content":"  答案\n"},"finish_reason":"stop"},{"message":{"content":"不看"}}]})",
       "  答案\n",
       {"length", "stop"}},
      {R"({"choices":[{"message":{"content":" \n "}},{"message":{"role":"assistant"}},)"
       R"({"message":{"content":"x"},"finish_reason":null}]})",
       "x",
       {"none", "none", "none"}},
      {R"({"choices":[]})", std::unexpected(PredictError{.kind = PredictErrorKind::NoContent}), {}},
      {R"({"id":"x"})", std::unexpected(PredictError{.kind = PredictErrorKind::NoContent}), {}},
      {R"({"choices":[{"message":{"content":""},"finish_reason":"content_filter"}]})",
       std::unexpected(PredictError{.kind = PredictErrorKind::NoContent}),
       {"content_filter"}},
      {"not json at all",
       std::unexpected(PredictError{.kind = PredictErrorKind::Api,
                                    .detail = "the reply is not a chat-completion response"}),
       {}},
      {R"({"choices":"none"})",
       std::unexpected(PredictError{.kind = PredictErrorKind::Api,
                                    .detail = "the reply is not a chat-completion response"}),
       {}},
  };
  for (const auto& c : cases) {
    LoopbackServer one(answering(c.body));
    base::ScopedLogCapture logs;
    EXPECT_EQ(ask(config_for(one.url())), c.result) << c.body;
    std::vector<std::string> reasons;
    for (const auto& event : logs->with_message("联想回复结束原因")) {
      EXPECT_EQ(event.level, base::LogLevel::Debug);
      reasons.push_back(*event.field("finish_reason"));
    }
    EXPECT_EQ(reasons, c.finish_reasons) << c.body;
    // The reply is logged only when there is an answer, so the failing rows must leave no such
    // record.
    EXPECT_EQ(logs->with_message("模型回复").size(), c.result.has_value() ? 1u : 0u);
  }
}

// The detail comes from error.message or from error itself when that is a string. A body that is
// not JSON adds nothing, so the 500 row ends after the status and its echoed key is dropped with
// the rest. In the 401 row the key sits inside the message and is replaced by ***.
TEST_F(ChatClientTest, HttpErrorsKeepTheStatusAndAShortMessageWithoutTheKey) {
  const struct {
    int status;
    std::string body;
    std::string text;
  } cases[] = {
      {401, R"({"error":{"message":"Incorrect API key provided: )" + std::string(kKey) + R"("}})",
       "API request failed: HTTP 401: Incorrect API key provided: ***"},
      {500, "<pre>Authorization: Bearer " + std::string(kKey) + "</pre>",
       "API request failed: HTTP 500"},
      {404, R"({"error":"no such model"})", "API request failed: HTTP 404: no such model"},
  };
  for (const auto& c : cases) {
    LoopbackServer service(answering(c.body, c.status));
    const auto result = ask(config_for(service.url()));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, PredictErrorKind::Api);
    EXPECT_EQ(to_string(result.error()), c.text);
  }
}

// Found by fuzzing: a reply that echoes the key reached the debug log, and through the
// candidates or glosses it could reach the learning files.
TEST_F(ChatClientTest, AReplyEchoingTheKeyIsTakenWithTheKeyMasked) {
  const std::string key = kKey;
  // The key is echoed in two places that travel differently: finish_reason goes to the log,
  // content becomes the result.
  LoopbackServer service(answering(R"({"choices":[{"finish_reason":"stop )" + key +
                                   R"(","message":{"content":"密钥 )" + key + R"( 与 )" + key +
                                   R"("}}]})"));
  base::ScopedLogCapture logs;
  const auto result = ask(config_for(service.url()));
  ASSERT_TRUE(result.has_value()) << to_string(result.error());
  EXPECT_EQ(*result, "密钥 *** 与 ***");
  // Looks at messages and field values alike, as masking the result alone would still leave the
  // key in the log.
  for (const base::LogRecord& record : logs->records()) {
    EXPECT_THAT(record.message, Not(HasSubstr(key)));
    for (const base::LogField& field : record.fields) {
      EXPECT_THAT(field.value, Not(HasSubstr(key))) << record.message;
    }
  }
}

TEST_F(ChatClientTest, TheTimeOutBoundsTheWholeExchange) {
  // The 8 s delay lies above the 6 s bound checked at the end, so a client that waited for the
  // reply would fail the test and not merely slow it down.
  LoopbackServer slow([](const RecordedRequest&) {
    return CannedReply{.status = 200, .body = chat_reply("太晚"), .delay = std::chrono::seconds(8)};
  });
  platform::PredictConfig config = config_for(slow.url());
  config.timeout_ms = 300;
  const auto started = std::chrono::steady_clock::now();
  const auto result = ask(config);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(to_string(result.error()), "API request timed out after 300 ms");
  // Well before the reply would have come.
  EXPECT_LT(waited, std::chrono::seconds(6));
}

// A reply that comes in after the deadline, or is decoded only after it, is a time-out: the
// whole exchange runs inside the limit (the fake transport moves the fake clock on).
TEST(ChatClientDeadline, AnAnswerReadAfterTheDeadlineIsATimeOut) {
  // The limit itself is already too late: with 5000 ms allowed, an answer after 4999 ms counts and
  // one after 5000 ms does not.
  const struct {
    predict_fake::Millis takes;
    bool in_time;
  } cases[] = {{predict_fake::Millis(4999), true},
               {predict_fake::Millis(5000), false},
               {predict_fake::Millis(32500), false}};
  for (const auto& c : cases) {
    // One clock is shared by the client and the fake transport, so the 32.5 s of the last row cost
    // no real time.
    auto clock = std::make_shared<base::FakeClock>();
    auto log = std::make_shared<predict_fake::FakeHttpClient::Log>();
    ChatClient client = predict_fake::fake_client(
        clock, {predict_fake::FakeAnswer{.content = "好", .takes = c.takes}}, log);
    // Guards the table above, whose rows lie around 5000 ms and would miss the boundary if the
    // fake client's limit changed.
    ASSERT_EQ(client.timeout_ms(), 5000u);
    const auto result = client.chat_completion("系统", "用户", 200);
    if (c.in_time) {
      EXPECT_EQ(result, "好");
    } else {
      EXPECT_EQ(result, std::unexpected(
                            PredictError{.kind = PredictErrorKind::Timeout, .timeout_ms = 5000}))
          << c.takes.count();
    }
  }
}

// A body longer than the limit is refused while it is read, whatever it holds; one inside the
// limit is read whole.
TEST_F(ChatClientTest, AReplyLargerThanTheLimitIsRefused) {
  // The 1024 bytes held back make room for the JSON that chat_reply puts around the content, since
  // the limit applies to the whole body.
  const std::string inside(internal::kMaxReplyBytes - 1024, 'a');
  LoopbackServer fits(answering(chat_reply(inside)));
  EXPECT_EQ(ask(config_for(fits.url())), inside);

  LoopbackServer huge(answering(chat_reply(std::string(4 * internal::kMaxReplyBytes, 'a'))));
  EXPECT_EQ(ask(config_for(huge.url())),
            std::unexpected(PredictError{.kind = PredictErrorKind::Api,
                                         .detail = "the reply is larger than 256 KiB"}));
  // An error body is bounded as well.
  LoopbackServer failing(answering(std::string(internal::kMaxReplyBytes + 1, ' '), 500));
  // One byte over is enough, and the size error takes the place of the usual HTTP 500 text.
  EXPECT_EQ(ask(config_for(failing.url())),
            std::unexpected(PredictError{.kind = PredictErrorKind::Api,
                                         .detail = "the reply is larger than 256 KiB"}));
}

// One deadline for everything: a service that takes the request and never answers, one that
// answers at once and then drips its body a byte at a time (every byte well inside any
// per-step limit, the whole body taking many seconds) and one that stops after the body's
// first byte all end the exchange at the time-out, wherever it falls in the drip. Real sockets take
// real time, so the bound is generous. The same client then asks again and is answered: what was
// cut off leaves its connections in order.
TEST_F(ChatClientTest, NeitherSilenceNorADripOutlastsTheTimeOut) {
  // In the drip rows a byte comes each 40 ms, so a limit of 400 ms ends the exchange after about
  // 10 bytes and one of 1500 ms after about 37. The two lengths show that the cut does not depend
  // on how much has arrived.
  const std::string answer = chat_reply("慢慢来");
  const struct {
    const char* name;
    CannedReply first;
    std::uint64_t timeout_ms;
  } cases[] = {
      {"never answers",
       CannedReply{.status = 200, .body = answer, .delay = std::chrono::minutes(1)}, 400},
      {"drips", CannedReply{.status = 200, .body = answer, .drip = std::chrono::milliseconds(40)},
       400},
      {"drips for longer",
       CannedReply{.status = 200, .body = answer, .drip = std::chrono::milliseconds(40)}, 1500},
      {"stops after a byte",
       CannedReply{.status = 200, .body = answer, .drip = std::chrono::minutes(1)}, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Atomic because the handler has to run on another thread: this one is blocked in
    // chat_completion while the server answers.
    std::atomic<int> asked = 0;
    LoopbackServer service([&](const RecordedRequest&) {
      // Only the first request gets the row's bad behaviour. A client that silently tried again
      // would receive the good answer and so fail the time-out check below.
      return ++asked == 1 ? c.first : CannedReply{.status = 200, .body = answer};
    });
    platform::PredictConfig config = config_for(service.url());
    config.timeout_ms = c.timeout_ms;
    ChatClient client = new_chat_client(config, kKey);
    const auto started = std::chrono::steady_clock::now();
    const auto result = client.chat_completion("系统", "用户", 200);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result, std::unexpected(PredictError{.kind = PredictErrorKind::Timeout,
                                                   .timeout_ms = c.timeout_ms}));
    // Not given up early (timers may round a little), nor long after.
    const auto limit = std::chrono::milliseconds(c.timeout_ms);
    // For a limit of 400 ms the wait must be at least 300 ms and less than 2400 ms.
    EXPECT_GE(waited, limit * 3 / 4);
    EXPECT_LT(waited, limit + std::chrono::milliseconds(2000));
    EXPECT_EQ(client.chat_completion("系统", "用户", 200), "慢慢来");
  }
}

// Adding this limit to the current time would overflow. The 200 ms delay brings that out: a
// deadline wrapped into the past would end the exchange before the reply came.
TEST_F(ChatClientTest, ATimeOutTooLargeForTheClockMeansNoLimit) {
  LoopbackServer slowish([](const RecordedRequest&) {
    return CannedReply{
        .status = 200, .body = chat_reply("好"), .delay = std::chrono::milliseconds(200)};
  });
  platform::PredictConfig config = config_for(slowish.url());
  config.timeout_ms = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(ask(config), "好");
}

// Zero is a limit that has already run out, not a way to ask for none. The server is up and would
// answer, so the empty request list proves that the client gave up before sending.
TEST_F(ChatClientTest, ATimeOutOfZeroFailsAtOnceWithoutARequest) {
  LoopbackServer service(answering(chat_reply("好")));
  platform::PredictConfig config = config_for(service.url());
  config.timeout_ms = 0;
  EXPECT_EQ(ask(config),
            std::unexpected(PredictError{.kind = PredictErrorKind::Timeout, .timeout_ms = 0}));
  EXPECT_TRUE(service.requests().empty());
}

// Covers an empty address, two schemes other than http and https, and an address without a scheme.
// They fail with an error value, not an exception.
TEST_F(ChatClientTest, AddressesThatCannotBeUsedFailWithApi) {
  LoopbackServer service(answering(chat_reply("好")));
  // Two of the addresses name the live server's port, so a request sent to it in spite of the bad
  // address would be recorded and caught by the last check.
  const std::string port = std::to_string(service.port());
  for (const std::string& base : {std::string(), "ftp://127.0.0.1:" + port, "127.0.0.1:" + port,
                                  std::string("file:///tmp")}) {
    const auto result = ask(config_for(base));
    ASSERT_FALSE(result.has_value()) << base;
    EXPECT_EQ(result.error().kind, PredictErrorKind::Api) << base;
  }
  // A key that would break the header is never sent.
  const auto broken = ask(config_for(service.url()), "sk-one\r\nX-Injected: yes");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, PredictErrorKind::Api);
  // The refusal must not quote the key it refuses.
  EXPECT_THAT(to_string(broken.error()), Not(HasSubstr("sk-one")));
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(ChatClientTest, ARefusedConnectionIsAnApiError) {
  std::string closed;
  {
    // The server lives only in this block. Its address is kept, and once the block ends there
    // should be no listener behind it.
    LoopbackServer gone(answering(chat_reply("好")));
    closed = gone.url();
  }
  const auto result = ask(config_for(closed));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, PredictErrorKind::Api);
  EXPECT_THAT(to_string(result.error()), Not(HasSubstr(kKey)));
}

// A 307 asks for the same method and body at the new address, so following it would hand the
// prompt to another service. That service would answer properly, which means a followed redirect
// shows up as a success. It is declared first because the handler below holds a reference to it.
TEST_F(ChatClientTest, RedirectsAreNotFollowed) {
  LoopbackServer elsewhere(answering(chat_reply("拿到了 key")));
  LoopbackServer service([&](const RecordedRequest&) {
    return CannedReply{.status = 307,
                       .body = "",
                       .headers = {{"Location", elsewhere.url() + "/chat/completions"}}};
  });
  const auto result = ask(config_for(service.url()));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(to_string(result.error()), "API request failed: HTTP 307: redirects are not followed");
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(ChatClientTest, HttpRequestsGoThroughTheProxyOfTheEnvironment) {
  LoopbackServer origin(answering(chat_reply("直连")));
  LoopbackServer proxy(answering(chat_reply("经代理")));
  // The proxy is named apart from the target's host, as any real one is.
  const std::string proxy_address = "localhost:" + std::to_string(proxy.port());
  const std::string proxy_url = "http://" + proxy_address;
  const struct {
    std::vector<std::pair<std::string, std::string>> variables;
    bool proxied;
  } cases[] = {
      {{{"HTTP_PROXY", proxy_url}}, true},
      {{{"http_proxy", proxy_address}}, true},
      {{{"ALL_PROXY", proxy_url}}, true},
      {{{"all_proxy", proxy_url}}, true},
      {{{"HTTPS_PROXY", proxy_url}}, false}, // for https addresses only
      {{{"HTTP_PROXY", proxy_url}, {"NO_PROXY", "example.org,127.0.0.1"}}, false},
      {{{"all_proxy", proxy_url}, {"no_proxy", "*"}}, false},
  };
  for (const auto& c : cases) {
    // Destroyed at the end of each round, so a row does not inherit the variables of the one
    // before.
    std::vector<std::unique_ptr<testing::ScopedEnv>> set;
    for (const auto& [name, value] : c.variables) {
      set.push_back(std::make_unique<testing::ScopedEnv>(name, value));
    }
    // Both servers live through all rows and their request lists keep growing, so each row is
    // measured against the counts taken just before it.
    const std::size_t proxy_before = proxy.requests().size();
    const std::size_t origin_before = origin.requests().size();
    EXPECT_EQ(ask(config_for(origin.url())), c.proxied ? "经代理" : "直连")
        << c.variables.front().first;
    const auto seen = proxy.requests();
    if (c.proxied) {
      ASSERT_EQ(seen.size(), proxy_before + 1);
      // A plain http proxy is given the absolute address as the target, where a direct request
      // carries only the path. The bearer key goes along, since there is no tunnel to keep it in.
      EXPECT_EQ(seen.back().target, origin.url() + "/chat/completions");
      EXPECT_EQ(seen.back().header("Authorization"), std::string("Bearer ") + kKey);
      EXPECT_EQ(origin.requests().size(), origin_before);
    } else {
      EXPECT_EQ(seen.size(), proxy_before);
      EXPECT_EQ(origin.requests().size(), origin_before + 1);
    }
  }
}

TEST_F(ChatClientTest, HttpsRequestsTunnelThroughTheirProxy) {
  LoopbackServer origin(answering(chat_reply("直连")));
  // The proxy refuses the tunnel: what matters is that it was asked for one.
  LoopbackServer proxy(answering("", 403));
  const std::string target = "127.0.0.1:" + std::to_string(origin.port());
  for (const char* variable : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY"}) {
    testing::ScopedEnv set(variable, "http://localhost:" + std::to_string(proxy.port()));
    const auto result = ask(config_for("https://" + target));
    ASSERT_FALSE(result.has_value()) << variable;
    EXPECT_EQ(result.error().kind, PredictErrorKind::Api);
    const auto seen = proxy.requests();
    ASSERT_FALSE(seen.empty()) << variable;
    // The list grows over the three variables, so the last entry is the one to look at.
    EXPECT_EQ(seen.back().method, "CONNECT");
    EXPECT_EQ(seen.back().target, target);
  }
  // After a refused tunnel the client must not fall back to a direct connection, which would have
  // been recorded here.
  EXPECT_TRUE(origin.requests().empty());
}

// One server plays both parts and tells them apart by a phrase that it expects only in the compose
// prompt. The compose reply must come back as one word and a sentence; the translate reply repeats
// the key sentence.
TEST_F(ChatClientTest, PredictOnceAsksWithThePromptOfItsKind) {
  LoopbackServer service([](const RecordedRequest& request) {
    const bool compose = request.body.find("云端联想引擎") != std::string::npos;
    return CannedReply{
        .status = 200,
        .body = chat_reply(
            compose ? R"({"words":[{"text":"泥嚎","pinyin":"ni hao"}],"sentence":"你好呀"})"
                    : R"({"sentence":"hello","sentence":"twice"})")};
  });
  ChatClient client = new_chat_client(config_for(service.url()), kKey);
  const core::PredictRequest compose{.pinyin = "ni'hao",
                                     .letters = "nihao",
                                     .local_candidates = {"你好"},
                                     .sequence = 3,
                                     .max_items = 4,
                                     .want_sentence = true};
  const auto answer = predict_once(client, compose);
  ASSERT_TRUE(answer.has_value()) << to_string(answer.error());
  ASSERT_EQ(answer->words.size(), 1u);
  EXPECT_EQ(answer->words[0].text, "泥嚎");
  EXPECT_EQ(answer->sentence, "你好呀");
  EXPECT_THAT(service.requests().at(0).body, HasSubstr(R"("max_tokens":200,)"));

  // A reply with a key twice is read as nothing, which is no error.
  core::PredictRequest translate{.text = "你好",
                                 .target_language = "en",
                                 .max_items = 1,
                                 .want_sentence = true,
                                 .kind = core::PromptKind::Translate};
  // Comparing with an empty PredictAnswer checks two things at once: the call succeeded, and
  // neither of the two sentences was taken.
  EXPECT_EQ(predict_once(client, translate), PredictAnswer{});
}

} // namespace
} // namespace kestrune::predict::chat_client_test
