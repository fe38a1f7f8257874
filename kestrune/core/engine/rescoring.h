// Neural re-ranking off the main thread. The engine keeps a RescoreState (the left context,
// the texts waiting to be scored, the scores known for that context) and, while a model is
// installed, a RescoreChannel to the worker thread "kestrune-rescore", which owns the
// SentenceScorer. Only owned messages cross: a RescoreRequest one way, a RescoreReply back.
//
//   RescoreChannel channel = start_rescore_worker(std::move(scorer));
//   send_rescore_request(channel, {.context = "我想", .texts = {"吃饭", "迟饭"}});
//
// The worker is never joined: dropping the channel ends it (a worker in the middle of scoring
// finishes the call, fails to send its reply and ends).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrune/base/channel.h"
#include "kestrune/core/engine/components/sentence_scorer.h"

namespace kestrune::core {

struct RescoreState {
  std::string context;              // the left context `scores` and `pending` are valid for
  std::vector<std::string> pending; // texts queued for scoring, each once, in queueing order
  std::unordered_map<std::string, double> scores;

  // A new context starts over; for the same context a cache grown past 1024 scores is emptied
  // (the pending texts stay).
  void set_rescore_context(std::string_view context);
  // Queues `text` unless it is already scored or pending.
  void queue_rescore_text(std::string_view text);
  void store_rescore_score(std::string_view text, double score);
};

// Scores kept for one context before the cache is emptied at the next context check.
inline constexpr std::size_t kMaxRescoreScores = 1024;

struct RescoreRequest {
  std::string context;
  std::vector<std::string> texts;
};

struct RescoreReply {
  std::string context;            // as received
  std::vector<std::string> texts; // as received
  std::vector<double> scores;     // what the scorer returned; fewer than texts when it failed
};

struct RescoreChannel {
  base::Sender<RescoreRequest> requests;
  base::Receiver<RescoreReply> replies;
  // False when the thread could not be started: the channel then leads nowhere.
  bool worker_started = false;
};

// Starts "kestrune-rescore" with `scorer`. When the thread cannot be started it logs a warning
// and returns a channel without a worker.
RescoreChannel start_rescore_worker(std::unique_ptr<SentenceScorer> scorer);

// Sends `request`; when the worker has gone the request is dropped with a warning and the
// result is false.
bool send_rescore_request(const RescoreChannel& channel, RescoreRequest request);

} // namespace kestrune::core
