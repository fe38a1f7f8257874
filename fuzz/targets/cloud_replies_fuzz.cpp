// The cloud service's replies on any bytes and any HTTP status: the chat client's reading of
// the answer (the first choice's content, the error body), then the prediction and gloss
// readers of every request kind on what it gave, and on the raw body. The key never shows in
// an error text, a log line, a predicted word or a gloss, whatever the service echoes; no word,
// reading, sentence or gloss holds a control, bidirectional or non-character or is longer than
// its bound, and a translation holds none but TAB, CR and LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "kestrune/platform/predict_config.h"
#include "kestrune/predict/chat_client.h"
#include "kestrune/predict/gloss/gloss_prompt.h"
#include "kestrune/predict/internal/http_client.h"
#include "kestrune/predict/internal/reply_text.h"
#include "kestrune/predict/prompt.h"

using namespace kestrune;

namespace {

constexpr std::string_view kKey = "sk-fuzz-Q7xK2m";

// The service's answer, whatever was asked.
class CannedService final : public predict::internal::HttpClient {
public:
  CannedService(long status, std::string body) : status_(status), body_(std::move(body)) {}
  std::expected<predict::internal::HttpResponse, predict::internal::HttpError>
  post(const predict::internal::HttpRequest&, std::optional<std::chrono::milliseconds>) override {
    return predict::internal::HttpResponse{.status = status_, .body = body_};
  }

private:
  long status_;
  std::string body_;
};

// Every event at every level, searched for the key.
class KeyWatch final : public base::LogSink {
public:
  bool enabled(base::LogLevel, std::string_view) const override { return true; }
  void write(base::LogRecord record) override {
    bool leaked = record.message.find(kKey) != std::string::npos;
    for (const base::LogField& field : record.fields) {
      leaked = leaked || field.value.find(kKey) != std::string::npos;
    }
    if (leaked) {
      std::abort();
    }
  }
};

using predict::internal::is_shown_text;

bool is_translation_text(std::string_view text) {
  return text == predict::internal::without_unshown_characters(text) &&
         base::count_code_points(text) <= predict::internal::kMaxTranslationChars;
}

bool holds_key(std::string_view text) {
  return text.find(kKey) != std::string_view::npos;
}

// `keyless`: the reply came through the chat client, which masks the key.
void read_as_every_kind(std::string_view reply, bool keyless) {
  for (const auto kind : {core::PromptKind::Compose, core::PromptKind::Question,
                          core::PromptKind::Translate}) {
    const core::PredictRequest request{.pinyin = "ni hao",
                                       .letters = "nihao",
                                       .local_candidates = {"你好", "拟好"},
                                       .text = "cat",
                                       .target_language = "zh",
                                       .syllables = 2,
                                       .max_items = 4,
                                       .want_sentence = true,
                                       .kind = kind};
    const predict::PredictAnswer answer = predict::parse_predict_reply(reply, request);
    for (const core::PredictedWord& word : answer.words) {
      if (!is_shown_text(word.text, predict::internal::kMaxWordChars) ||
          (word.reading && !is_shown_text(*word.reading, predict::internal::kMaxReadingChars)) ||
          (keyless && holds_key(word.text))) {
        std::abort();
      }
    }
    if (answer.sentence) {
      const bool bounded =
          kind == core::PromptKind::Translate
              ? is_translation_text(*answer.sentence)
              : is_shown_text(*answer.sentence, predict::internal::kMaxSentenceChars);
      if (!bounded || (keyless && holds_key(*answer.sentence))) {
        std::abort();
      }
    }
  }
  for (const auto language : {core::Language::English, core::Language::Japanese}) {
    for (const core::GlossResult& gloss :
         predict::parse_gloss_reply(reply, language, {"你好", "猫", "hello"})) {
      for (const core::Sense& sense : gloss.translation.senses) {
        if (!is_shown_text(sense.text, sense.text.size()) ||
            !is_shown_text(sense.reading.value_or(""), predict::internal::kMaxReadingChars) ||
            (keyless && (holds_key(sense.text) || holds_key(sense.reading.value_or(""))))) {
          std::abort();
        }
      }
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool installed = [] {
    base::set_log_sink(std::make_shared<KeyWatch>());
    return true;
  }();
  (void)installed;
  if (size == 0) {
    return 0;
  }
  static constexpr long kStatuses[] = {200, 200, 200, 201, 302, 400, 401, 429, 500, 503};
  const long status = kStatuses[data[0] % std::size(kStatuses)];
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);

  platform::PredictConfig config;
  config.base_url = "http://127.0.0.1:9/v1";
  predict::ChatClient client = predict::new_chat_client(
      config, std::string(kKey), std::make_unique<CannedService>(status, body));
  auto content = client.chat_completion("system", "user", 200);
  if (!content) {
    if (predict::to_string(content.error()).find(kKey) != std::string::npos) {
      std::abort();
    }
  } else {
    read_as_every_kind(*content, true);
  }
  read_as_every_kind(body, false);
  return 0;
}
