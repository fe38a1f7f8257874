// The prediction worker's loop and its answer cache. The worker waits until typing pauses
// (the debounce), keeps only the newest request, answers it from the cache of earlier answers
// or asks the chat service, and sends back a result tagged with the request's sequence.
//
//   PredictWorker worker{.requests = ..., .results = ..., .client = ..., .debounce_ms = 300};
//   run_predict_worker(worker);   // returns once the request channel has closed
//
// The loop runs on the thread "kestrune-predict" (cloud_predictor.h); one chat request at a
// time, never cancelled by newer requests (the engine drops stale answers by their sequence).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kestrune/base/channel.h"
#include "kestrune/core/engine/components/predict_records.h"
#include "kestrune/predict/chat_client.h"
#include "kestrune/predict/internal/inbox.h"
#include "kestrune/predict/predict_error.h"
#include "kestrune/predict/prompt.h"

namespace kestrune::predict {

// Earlier non-empty answers by request key, evicted first in, first out: a hit does not move
// an entry.
class AnswerCache {
public:
  static constexpr std::size_t kCapacity = 64;

  std::optional<PredictAnswer> lookup(const std::string& key) const;
  // A new key goes to the back of the order; a known one only gets the new answer.
  void insert(std::string key, PredictAnswer answer);
  std::size_t size() const { return entries_.size(); }

private:
  std::deque<std::string> order_;
  std::unordered_map<std::string, PredictAnswer> entries_;
};

// The fields a cached answer depends on, joined by U+0001 (the local candidates among
// themselves by U+0002): kind, before, after, letters, pinyin, local candidates, max_items,
// want_sentence, text, target_language. Sequence, syllables and local_sentence are left out.
std::string predict_cache_key(const core::PredictRequest& request);

struct PredictWorker {
  std::unique_ptr<internal::Inbox<core::PredictRequest>> requests;
  base::Sender<core::PredictResult> results;
  ChatClient client;
  AnswerCache cache;
  // How long typing must pause; a value too large for the clock waits without a limit.
  std::uint64_t debounce_ms = 300;
};

// Returns once the request channel has closed. The error is for a worker that cannot run at
// all; this one always can, its chat requests being blocking calls with a deadline.
std::expected<void, PredictError> run_predict_worker(PredictWorker& worker);

// Sends the result of one request; a result the engine no longer takes is dropped silently.
void send_predict_result(const base::Sender<core::PredictResult>& results, std::uint64_t sequence,
                         std::vector<core::PredictedWord> words,
                         std::optional<std::string> sentence);

} // namespace kestrune::predict
