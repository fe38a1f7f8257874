/*
 * Gathers requested words into small batches and has the chat service translate them, one language
 * at a time. run_gloss_worker waits for a first request, fills the batch until it is full or its
 * window ends, then calls ask_language, which blocks until the reply is in; no further request is
 * taken meanwhile. worker.asked carries over from batch to batch and keeps a pair from being asked
 * twice.
 */
#include "kestrune/predict/gloss/worker.h"

#include <algorithm>

#include "kestrune/base/log.h"
#include "kestrune/predict/gloss/gloss_prompt.h"

namespace kestrune::predict {

namespace {

constexpr std::string_view kTarget = "kestrune_predict::gloss::worker";

void ask_language(GlossWorker& worker, const std::vector<GlossRequest>& batch,
                  core::Language language) {
  const std::vector<std::string> words = words_of_language(batch, language);
  if (words.empty()) {
    return;
  }
  const internal::MonotonicTime start = worker.requests->now();
  const std::string_view code = core::language_code(language);
  auto reply = worker.client.chat_completion(gloss_system_prompt(language), gloss_user_json(words),
                                             kGlossMaxTokens);
  // A failed request is only logged. Its pairs are already in worker.asked, so these words are not
  // tried again.
  if (!reply) {
    base::log_warn(
        kTarget, "释义兜底失败",
        {{"language", code}, {"asked", words.size()}, {"error", to_string(reply.error())}});
    return;
  }
  std::vector<core::GlossResult> results = parse_gloss_reply(*reply, language, words);
  // "filled" may be below "asked", as words without a usable sense give no result.
  base::log_info(kTarget, "释义兜底完成",
                 {{"language", code},
                  {"asked", words.size()},
                  {"filled", results.size()},
                  {"elapsed_ms", internal::whole_milliseconds(worker.requests->now() - start)}});
  for (core::GlossResult& result : results) {
    if (!worker.results.send(std::move(result))) {
      break; // the handle is gone: the rest has no taker
    }
  }
}

} // namespace

std::vector<std::string> words_of_language(const std::vector<GlossRequest>& batch,
                                           core::Language language) {
  std::vector<std::string> words;
  for (const GlossRequest& request : batch) {
    if (request.language == language) {
      words.push_back(request.word);
    }
  }
  return words;
}

std::expected<void, PredictError> run_gloss_worker(GlossWorker& worker) {
  internal::Inbox<GlossRequest>& inbox = *worker.requests;
  while (true) {
    // Without a deadline this waits as long as it takes; an error here ends the worker.
    auto first = inbox.next(std::nullopt);
    if (!first) {
      return {};
    }
    // The end is fixed once, so later requests do not extend it: with arrivals at 0, 1.0 and 1.4
    // s, the batch still closes at 1.5 s.
    const std::optional<internal::MonotonicTime> window_end = internal::deadline_after(
        inbox.now(), static_cast<std::uint64_t>(kGlossBatchWindow.count()));

    std::vector<GlossRequest> batch;
    batch.reserve(kGlossBatchSize);
    const auto take = [&](GlossRequest request) {
      // The set copies the word before the request is moved into the batch. A pair already present
      // is dropped here.
      if (worker.asked.emplace(request.language, request.word).second) {
        batch.push_back(std::move(request));
      }
    };
    // The first request may itself be a repeat. The window then runs with an empty batch, and if
    // nothing new arrives, no language is found below and nothing is asked.
    take(std::move(*first));
    while (batch.size() < kGlossBatchSize) {
      auto next = inbox.next(window_end);
      if (next) {
        take(std::move(*next));
        continue;
      }
      if (next.error() == base::RecvError::Disconnected) {
        return {}; // the batch goes unasked
      }
      break;
    }

    // Languages are asked in the order they first appear in the batch.
    std::vector<core::Language> languages;
    for (const GlossRequest& request : batch) {
      if (std::find(languages.begin(), languages.end(), request.language) == languages.end()) {
        languages.push_back(request.language);
      }
    }
    for (const core::Language language : languages) {
      ask_language(worker, batch, language);
    }
  }
}

} // namespace kestrune::predict
