// The gloss fall-back worker's loop. Committed words without a gloss arrive one by one; the
// worker gathers up to 8 new ones within 1.5 s of the first, asks the chat service once per
// language of the batch, and sends back one GlossResult per word it could fill. A (language,
// word) pair is asked at most once in the worker's life, whatever came of it.
//
//   GlossWorker worker{.requests = ..., .results = ..., .client = ..., .asked = {}};
//   run_gloss_worker(worker);   // returns once the request channel has closed
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kestrune/base/channel.h"
#include "kestrune/core/candidate/language.h"
#include "kestrune/core/engine/components/predict_records.h"
#include "kestrune/predict/chat_client.h"
#include "kestrune/predict/internal/inbox.h"
#include "kestrune/predict/predict_error.h"

namespace kestrune::predict {

// The tokens one gloss reply may take.
inline constexpr std::uint32_t kGlossMaxTokens = 600;
// At most this many new words go into one batch.
inline constexpr std::size_t kGlossBatchSize = 8;
// A batch closes this long after its first request was received.
inline constexpr std::chrono::milliseconds kGlossBatchWindow{1500};

struct GlossRequest {
  core::Language language = core::Language::English;
  std::string word; // the committed text, as the engine passed it

  friend bool operator==(const GlossRequest&, const GlossRequest&) = default;
};

struct GlossWorker {
  std::unique_ptr<internal::Inbox<GlossRequest>> requests;
  base::Sender<core::GlossResult> results;
  ChatClient client;
  // Every pair received, kept for the worker's life.
  std::set<std::pair<core::Language, std::string>> asked;
};

// Returns once the request channel has closed. The error is for a worker that cannot run at
// all; this one always can, its chat requests being blocking calls with a deadline.
std::expected<void, PredictError> run_gloss_worker(GlossWorker& worker);

// The words of `batch` in `language`, in batch order.
std::vector<std::string> words_of_language(const std::vector<GlossRequest>& batch,
                                           core::Language language);

} // namespace kestrune::predict
