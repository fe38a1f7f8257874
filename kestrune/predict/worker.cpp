/*
 * Runs the request loop: wait for a request, let newer ones replace it until the pause is long
 * enough, then answer from the cache or through predict_once. The cache key is built once the
 * request has settled and serves both lookup and insert. Cache hits and successful calls send a
 * result, while a failed call is only logged. The loop returns when the channel reports that it is
 * disconnected.
 */
#include "kestrune/predict/worker.h"

#include "kestrune/base/log.h"

namespace kestrune::predict {

namespace {

constexpr std::string_view kTarget = "kestrune_predict::worker";

constexpr char kFieldSeparator = '\x01';
constexpr char kCandidateSeparator = '\x02';

} // namespace

std::optional<PredictAnswer> AnswerCache::lookup(const std::string& key) const {
  if (const auto found = entries_.find(key); found != entries_.end()) {
    return found->second;
  }
  return std::nullopt;
}

void AnswerCache::insert(std::string key, PredictAnswer answer) {
  // A known key must not enter order_ again: its older copy would reach the front first and evict
  // the entry while the newer copy stayed behind.
  if (auto found = entries_.find(key); found != entries_.end()) {
    found->second = std::move(answer);
    return;
  }
  order_.push_back(key);
  entries_.emplace(std::move(key), std::move(answer));
  // order_ and entries_ hold the same keys, so both shrink together. The 65th key pushes out the
  // first one inserted.
  while (order_.size() > kCapacity) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
}

std::string predict_cache_key(const core::PredictRequest& request) {
  std::string key(core::prompt_kind_name(request.kind));
  const auto field = [&](std::string_view text) {
    // The separator is written even for an empty field, so text in `before` and the same text in
    // `after` give different keys.
    key += kFieldSeparator;
    key += text;
  };
  field(request.before);
  field(request.after);
  field(request.letters);
  field(request.pinyin);
  key += kFieldSeparator;
  for (std::size_t i = 0; i < request.local_candidates.size(); ++i) {
    if (i > 0) {
      key += kCandidateSeparator;
    }
    key += request.local_candidates[i];
  }
  field(std::to_string(request.max_items));
  field(request.want_sentence ? "true" : "false");
  field(request.text);
  field(request.target_language);
  return key;
}

void send_predict_result(const base::Sender<core::PredictResult>& results, std::uint64_t sequence,
                         std::vector<core::PredictedWord> words,
                         std::optional<std::string> sentence) {
  results.send(core::PredictResult{
      .sequence = sequence, .words = std::move(words), .sentence = std::move(sentence)});
}

std::expected<void, PredictError> run_predict_worker(PredictWorker& worker) {
  internal::Inbox<core::PredictRequest>& inbox = *worker.requests;
  while (true) {
    // No deadline: an idle worker sleeps until a request comes or the channel closes.
    auto first = inbox.next(std::nullopt);
    if (!first) {
      return {};
    }
    core::PredictRequest pending = std::move(*first);

    // Debounce: each newer request replaces the pending one and starts the pause anew.
    while (true) {
      auto next = inbox.next(internal::deadline_after(inbox.now(), worker.debounce_ms));
      if (next) {
        pending = std::move(*next);
        continue;
      }
      // Closing during the pause drops the pending request unanswered, so shutdown does not wait
      // for a chat call.
      if (next.error() == base::RecvError::Disconnected) {
        return {};
      }
      break;
    }

    std::string key = predict_cache_key(pending);
    if (std::optional<PredictAnswer> cached = worker.cache.lookup(key)) {
      base::log_debug(
          kTarget, "联想命中缓存",
          {{"sequence", pending.sequence}, {"kind", core::prompt_kind_name(pending.kind)}});
      send_predict_result(worker.results, pending.sequence, std::move(cached->words),
                          std::move(cached->sentence));
      continue;
    }

    const internal::MonotonicTime start = inbox.now();
    auto answer = predict_once(worker.client, pending);
    if (!answer) {
      base::log_warn(kTarget, "联想失败",
                     {{"sequence", pending.sequence}, {"error", to_string(answer.error())}});
      // No result is sent for this sequence, and nothing is cached, so the same request asks the
      // service again.
      continue;
    }
    base::log_info(kTarget, "联想完成",
                   {{"sequence", pending.sequence},
                    {"elapsed_ms", internal::whole_milliseconds(inbox.now() - start)},
                    {"words", answer->words.size()},
                    {"sentence", answer->sentence.has_value()}});
    // An empty answer is still sent but not kept, so a later equal request gets a new try. The
    // insert takes a copy because the send below moves the answer's contents away.
    if (!answer->words.empty() || answer->sentence) {
      worker.cache.insert(std::move(key), *answer);
    }
    send_predict_result(worker.results, pending.sequence, std::move(answer->words),
                        std::move(answer->sentence));
  }
}

} // namespace kestrune::predict
