#include "kestrune/core/engine/usage.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/commit.h"
#include "kestrune/core/engine/engine.h"
#include "kestrune/core/sentence/text_segmentation.h"

namespace kestrune::core {

namespace {

constexpr std::string_view kLearningTarget = "kestrune_core::engine::learning";

// The words a whole sentence counts as: the segmentation's words, else its Han characters.
std::uint64_t sentence_word_count(const Engine& engine, std::string_view text,
                                  std::uint64_t hanzi) {
  const auto runs = segment_text(text, engine.ngram_model());
  if (!runs) {
    return hanzi;
  }
  std::uint64_t words = 0;
  for (const std::vector<std::string>& run : *runs) {
    words += run.size();
  }
  return words;
}

// Whether the sentence is offered only because of what the learner taught: the query offers
// it, and the sentence a new user gets for the keys has another text. Asked after the
// sentence's own learning is forgotten, so what is left is what other commits taught (a word
// picked for its keys leading in it, pairs of other sentences).
bool made_by_learning(const Engine& engine, const CandidateItem& sentence) {
  if (engine.learner().lead_declined(whole_input_keys(engine))) {
    return false;
  }
  const auto offers = [&](bool learned) {
    // The caches may hold sentences read with what was just forgotten.
    engine.span_cache.borrow()->clear();
    engine.correction_cache.borrow()->reset();
    engine.learning_held_back = !learned;
    const std::expected<QueryResult, PinyinError> result = query_candidates(engine);
    engine.learning_held_back = false;
    engine.correction_cache.borrow()->reset();
    return result && std::any_of(result->candidates.begin(), result->candidates.end(),
                                 [&](const CandidateItem& item) {
                                   return item.kind == CandidateKind::Sentence &&
                                          item.text == sentence.text;
                                 });
  };
  return offers(true) && !offers(false);
}

std::string describe(const Forgotten& forgotten) {
  return std::string("user_word=") + (forgotten.user_word ? "true" : "false") +
         " learning=" + (forgotten.learning ? "true" : "false");
}

} // namespace

void record_usage(Engine& engine, std::string_view text, CommitSource source) {
  UsageCounts counts = text_usage_counts(text);
  switch (source) {
  case CommitSource::Word:
  case CommitSource::Cloud:
    counts.zh_words = 1;
    break;
  case CommitSource::Sentence:
  case CommitSource::CloudSentence:
    counts.zh_words = sentence_word_count(engine, text, counts.hanzi);
    break;
  case CommitSource::Raw:
    counts.zh_words = 0;
    counts.en_words = 0;
    break;
  case CommitSource::English:
  case CommitSource::Shortcut:
  case CommitSource::Emoji:
  case CommitSource::Translation:
    counts.zh_words = 0;
    break;
  }
  engine.usage_sink().add_counts(counts);
  engine.commit_tally.usage = counts;
}

void log_session_event(Engine& engine, std::string_view version, std::string_view platform) {
  if (!engine.passthrough_text.empty()) {
    engine.push_input_event(PassthroughEvent{.text = std::exchange(engine.passthrough_text, {})});
  }
  engine.push_input_event(SessionEvent{
      .version = std::string(version),
      .platform = std::string(platform),
      .model = engine.rescore_worker && engine.rescore_worker->worker_started,
      .scheme = std::string(scheme_event_name(engine.scheme)),
  });
}

FillStats fill_translations(const Engine& engine, std::span<CandidateItem> candidates) {
  const auto start = engine.clock().monotonic();
  FillStats stats{.candidates = candidates.size()};
  for (CandidateItem& candidate : candidates) {
    if (candidate.kind == CandidateKind::English) {
      candidate.translation = engine.glossary().lookup_gloss(candidate.text);
      if (!candidate.translation) {
        candidate.translation = engine.glossary().lookup_gloss(base::ascii_lower(candidate.text));
      }
    } else {
      candidate.translation = engine.translator().lookup_gloss(candidate.text);
      if (candidate.translation) {
        for (Sense& sense : candidate.translation->senses) {
          sense.fresh = engine.vocabulary_tracker().times_seen(candidate.translation->language,
                                                               sense.text) < 3;
        }
      }
    }
    if (candidate.translation) {
      ++stats.filled;
    }
  }
  stats.elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(engine.clock().monotonic() - start);
  return stats;
}

std::uint64_t take_fallback_glosses(Engine& engine) {
  std::uint64_t stored = 0;
  for (GlossResult& result : engine.gloss_fallback().take_results()) {
    if (result.translation.language != engine.translator().language()) {
      continue; // asked in another learning language
    }
    base::log_debug(kLearningTarget, "释义兜底写入个人释义表", {{"word", result.word}});
    engine.translator().add_personal_glosses(result.word, std::move(result.translation));
    ++stored;
  }
  return stored;
}

Forgotten remove_candidate(Engine& engine, const CandidateItem& candidate) {
  Forgotten forgotten;
  switch (candidate.kind) {
  case CandidateKind::Chinese:
  case CandidateKind::Cloud:
    forgotten = engine.learner().forget_word(candidate.text);
    break;
  case CandidateKind::English:
    forgotten = Forgotten{.user_word = engine.learner().forget_english_word(candidate.text)};
    break;
  case CandidateKind::Sentence: {
    // A sentence that other commits' learning still puts there goes back, for these keys, to
    // what a new user gets; what those commits taught stays theirs.
    forgotten = engine.learner().forget_sentence(candidate.text);
    if (made_by_learning(engine, candidate)) {
      engine.learner().record_declined_lead(whole_input_keys(engine));
      forgotten.learning = true;
    }
    break;
  }
  case CandidateKind::Shortcut:
  case CandidateKind::Emoji:
    break;
  }
  if (!forgotten.user_word && !forgotten.learning) {
    return forgotten;
  }
  // Both caches may hold what was just forgotten.
  engine.span_cache.borrow()->clear();
  engine.correction_cache.borrow()->reset();
  const CommitContext& context = engine.commit_context;
  if ((context.previous && context.previous->text == candidate.text) ||
      (context.earlier && *context.earlier == candidate.text)) {
    engine.commit_context.reset_commit_context();
  }
  remove_commit_records_with_text(engine.commit_records, candidate.text);
  base::log_debug(kLearningTarget, "删除候选",
                  {{"text", candidate.text}, {"forgotten", describe(forgotten)}});
  return forgotten;
}

} // namespace kestrune::core
