/*
 * Texts wait in `pending` under one left context, leave as a batch for a detached thread, and come
 * back with scores that are cached by text. The engine's side collects replies with try_recv, so
 * it does not wait for the scorer. Each batch carries its context there and back, which lets an
 * answer to an outdated context be recognized and discarded. Set the context before queueing,
 * because a changed one clears both the queue and the cache.
 */
#include "kestrune/core/engine/rescoring.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "kestrune/base/thread_name.h"
#include "kestrune/core/engine/engine.h"

namespace kestrune::core {

namespace {

constexpr std::string_view kRescoringTarget = "kestrune_core::engine::rescoring";
constexpr std::string_view kWorkerTarget = "kestrune_core::engine::rescoring::worker";

void rescore_worker_loop(base::Receiver<RescoreRequest> requests,
                         base::Sender<RescoreReply> replies,
                         std::unique_ptr<SentenceScorer> scorer) {
  base::set_current_thread_name("kestrune-rescore");
  while (std::optional<RescoreRequest> first = requests.recv()) {
    // Only the newest request is worth scoring: the older ones were for texts already
    // replaced on the screen.
    RescoreRequest held = std::move(*first);
    // With A, B and C waiting, A is replaced by B and then by C; only C is scored and answered, so
    // replies can be fewer than requests.
    while (auto newer = requests.try_recv()) {
      held = std::move(*newer);
    }
    const auto started = std::chrono::steady_clock::now();
    std::vector<double> scores = scorer->score(held.context, held.texts);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    base::log_debug(
        kWorkerTarget, "神经重打分完成",
        {{"texts", held.texts.size()},
         {"context_chars", base::is_valid_utf8(held.context) ? base::count_code_points(held.context)
                                                             : held.context.size()},
         {"ms", static_cast<std::int64_t>(ms)}});
    if (!replies.send(
            RescoreReply{std::move(held.context), std::move(held.texts), std::move(scores)})) {
      break;
    }
  }
}

} // namespace

void RescoreState::set_rescore_context(std::string_view new_context) {
  if (new_context != context) {
    context = std::string(new_context);
    scores.clear();
    // The size is checked only here, so storing can overshoot: 1000 scores plus 50 new ones stay
    // until the next call with this context drops all 1050.
    pending.clear();
  } else if (scores.size() > kMaxRescoreScores) {
    scores.clear();
  }
}

void RescoreState::queue_rescore_text(std::string_view text) {
  if (scores.contains(std::string(text))) {
    return;
  }
  // A text already sent is no longer in `pending` and not yet in `scores`, so it can be queued
  // again before its reply arrives.
  for (const std::string& queued : pending) {
    if (queued == text) {
      return;
    }
  }
  pending.emplace_back(text);
}

void RescoreState::store_rescore_score(std::string_view text, double score) {
  scores.insert_or_assign(std::string(text), score);
}

RescoreChannel start_rescore_worker(std::unique_ptr<SentenceScorer> scorer) {
  auto [request_tx, request_rx] = base::make_channel<RescoreRequest>();
  auto [reply_tx, reply_rx] = base::make_channel<RescoreReply>();
  bool started = false;
  try {
    std::thread worker(rescore_worker_loop, std::move(request_rx), std::move(reply_tx),
                       std::move(scorer));
    worker.detach();
    started = true;
  } catch (const std::system_error&) {
    // The thread's arguments, the scorer among them, are dropped with the failed start.
    base::log_warn(kWorkerTarget, "起不了神经重打分线程，本次不用模型");
  }
  return RescoreChannel{std::move(request_tx), std::move(reply_rx), started};
}

bool send_rescore_request(const RescoreChannel& channel, RescoreRequest request) {
  if (!channel.requests.send(std::move(request))) {
    base::log_warn(kWorkerTarget, "神经重打分线程已退出");
    return false;
  }
  return true;
}

bool Engine::request_rescoring() {
  if (!rescore_worker) {
    return false;
  }
  std::vector<std::string> texts;
  std::string context;
  {
    // Taking the list leaves `pending` empty, so one queueing is sent once; the borrow ends with
    // this block, before the send.
    auto state = rescore_state.borrow();
    texts = std::exchange(state->pending, {});
    context = state->context;
  }
  if (texts.empty()) {
    return false;
  }
  base::log_debug(kRescoringTarget, "神经重打分请求", {{"texts", texts.size()}});
  // A gone worker answers nothing: the dispatcher must not wait for a reply.
  return send_rescore_request(*rescore_worker,
                              RescoreRequest{std::move(context), std::move(texts)});
}

bool Engine::poll_rescoring() {
  if (!rescore_worker) {
    return false;
  }
  bool applied = false;
  while (auto reply = rescore_worker->replies.try_recv()) {
    auto state = rescore_state.borrow();
    // Scores match texts by position, so a short list is dropped whole: 3 scores for 5 texts store
    // nothing. The loop goes on, as a later reply may still fit.
    if (reply->context != state->context || reply->scores.size() != reply->texts.size()) {
      continue;
    }
    for (std::size_t i = 0; i < reply->texts.size(); ++i) {
      state->store_rescore_score(reply->texts[i], reply->scores[i]);
    }
    applied = true;
  }
  return applied;
}

// A batch already handed to the worker does not count here, since sending it emptied `pending`.
bool Engine::rescoring_pending() const {
  return rescore_worker && !rescore_state.borrow()->pending.empty();
}

} // namespace kestrune::core
