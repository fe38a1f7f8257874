// Learning from commits: word transitions, automatic words and the retraction of a regretted
// commit.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kestrune/base/edit_distance.h"
#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "kestrune/core/engine/commit.h"
#include "kestrune/core/engine/engine.h"
#include "kestrune/core/ngram/personal_ngram.h"

namespace kestrune::core {

namespace {

constexpr std::string_view kTarget = "kestrune_core::engine::commit";

constexpr std::uint64_t kMaxAutoWordChars = 4;
// Joint commits (at kChoiceTimes each) a pair of compositions needs before it becomes a word.
constexpr std::uint32_t kAutoWordThreshold = 6;

// The context a transition was recorded under; views into it.
Context context_of(const PendingTransition& transition) {
  Context context;
  if (transition.previous) {
    context.previous = *transition.previous;
  }
  if (transition.earlier) {
    context.earlier = *transition.earlier;
  }
  return context;
}

bool is_retractable(const CommitRecord& record) {
  return record.char_count != 0 && record.char_count == record.erased_chars;
}

// The word the record's commit chose, under its keys, and the pairs it was committed in.
void undo_choice_and_pairs(Learner& learner, const CommitRecord& record) {
  if (record.chosen_word) {
    learner.retract_choice(*record.chosen_word);
    learner.retract_input_choice(record.pinyin, *record.chosen_word);
  }
  for (const PendingTransition& transition : record.transitions) {
    // The record's claim first: a pair is never left holding less than records claim of it.
    // (The way into a sentence's first word was never claimed: nothing is found for it.)
    if (record.sentence) {
      learner.retract_sentence_transition(*record.sentence, context_of(transition), transition.word,
                                          transition.times);
    }
    learner.retract_transition(context_of(transition), transition.word, transition.times);
  }
}

void undo_learning(Learner& learner, const CommitRecord& record) {
  undo_choice_and_pairs(learner, record);
  for (const TypoPair& typo : record.typos) {
    learner.retract_typo(typo.typed, typo.intended);
  }
  if (record.run_choice) {
    learner.retract_input_choice(record.run_choice->first, record.run_choice->second);
  }
}

} // namespace

void learn_from_commit(Engine& engine, std::string_view text, std::vector<std::string> syllables,
                       std::uint32_t times, bool auto_word, bool more_follows) {
  Learner& learner = engine.learner();
  // A word the learner's files could not hold is carried as context but never recorded.
  const bool record = !engine.no_learning && is_learnable_word(text);
  CommitContext& commit_context = engine.commit_context;
  const Context context = commit_context.context();
  if (record) {
    learner.record_transition(context, text, times);
  }
  engine.pending_transitions.push_back(PendingTransition{
      .word = std::string(text),
      .earlier = commit_context.earlier,
      .previous = commit_context.previous
                      ? std::optional<std::string>(commit_context.previous->text)
                      : std::nullopt,
      .times = times,
  });

  // Two pieces of one composition make no word of their own: the composition they belong to
  // may become one as a whole once it has been chosen in the same pieces again, and its pieces
  // must not beat the dictionary's words for their letters (他找磊 made 找磊 of zhaolei).
  if (auto_word && commit_context.previous && !commit_context.run_open) {
    const CommittedWord& previous = *commit_context.previous;
    const std::string joined = previous.text + std::string(text);
    std::vector<std::string> keys = previous.syllables;
    keys.insert(keys.end(), syllables.begin(), syllables.end());
    const std::uint64_t chars = base::count_code_points(base::decode_utf8_lossy(joined));
    const PersonalNgram* table = learner.personal_ngram();
    if (chars <= kMaxAutoWordChars && chars == keys.size() && table) {
      const std::uint32_t count = table->count(previous.text, text);
      if (count >= kAutoWordThreshold && !is_known_word(engine, joined, keys)) {
        base::log_debug(kTarget, "自动造词", {{"text", joined}});
        if (record && is_learnable_word(previous.text)) {
          learner.record_user_word(joined, keys);
          engine.pending_user_words.push_back(CommittedWord{joined, std::move(keys)});
        }
      }
    }
  }
  commit_context.push_committed_word(std::string(text), std::move(syllables), more_follows);
}

void record_sentence_taught(Engine& engine, CommitRecord& record) {
  record.sentence = record.text;
  // The way into the first word is the words' before it as much as the sentence's own.
  for (const PendingTransition& transition :
       std::span(record.transitions).subspan(std::min<std::size_t>(1, record.transitions.size()))) {
    engine.learner().record_sentence_transition(record.text, context_of(transition),
                                                transition.word, transition.times);
  }
}

namespace {

// Where the records of a run's earlier pieces begin: those before `last` whose texts it
// completes, oldest first; none when an earlier piece's record is no longer kept.
std::optional<std::size_t> first_piece_record(const std::vector<CommitRecord>& records,
                                              const CommitRecord& last, std::string_view run_text) {
  std::string joined = last.text;
  std::size_t first = records.size();
  while (joined.size() < run_text.size() && first > 0) {
    --first;
    joined.insert(0, records[first].text);
  }
  if (joined != run_text) {
    return std::nullopt;
  }
  return first;
}

} // namespace

CommitRecord learn_run_as_one(Engine& engine, CommitRecord last, const std::string& run_keys,
                              const std::string& run_text, std::vector<std::string> syllables) {
  std::vector<CommitRecord>& records = engine.commit_records;
  const std::optional<std::size_t> found = first_piece_record(records, last, run_text);
  if (!found) {
    return last;
  }
  const std::size_t first = *found;
  std::vector<CommitRecord> pieces(std::make_move_iterator(records.begin() + first),
                                   std::make_move_iterator(records.end()));
  records.erase(records.begin() + first, records.end());
  pieces.push_back(std::move(last));

  // What each piece taught on its own: its pairs and its choice, under its own keys too (邮
  // for you, out of 包邮吗). The typos it showed stay: they are the keys'.
  Learner& learner = engine.learner();
  CommitRecord whole;
  for (const CommitRecord& piece : pieces) {
    if (!engine.no_learning) {
      undo_choice_and_pairs(learner, piece);
    }
    whole.typos.insert(whole.typos.end(), piece.typos.begin(), piece.typos.end());
    whole.tally.merge(piece.tally);
    whole.made_words.insert(whole.made_words.end(), piece.made_words.begin(),
                            piece.made_words.end());
  }

  // The whole, as one commit after the words that came before the run.
  whole.preceding = pieces.front().preceding;
  engine.commit_context.restore(whole.preceding);
  engine.pending_transitions.clear();
  learn_from_commit(engine, run_text, std::move(syllables), kChoiceTimes, /*auto_word=*/false,
                    /*more_follows=*/false);
  whole.transitions = std::exchange(engine.pending_transitions, {});

  whole.text = run_text;
  whole.pinyin = run_keys;
  whole.run_choice.emplace(run_keys, run_text);
  whole.char_count = base::count_code_points(base::decode_utf8_lossy(run_text));
  whole.commit_id = pieces.back().commit_id;
  return whole;
}

void keep_only_pairs_of_pieces(Engine& engine, CommitRecord& last, std::string_view run_text) {
  std::vector<CommitRecord>& records = engine.commit_records;
  const std::optional<std::size_t> first = first_piece_record(records, last, run_text);
  if (!first) {
    return;
  }
  const auto forget_choice = [&](CommitRecord& piece) {
    if (!piece.chosen_word) {
      return;
    }
    if (!engine.no_learning) {
      engine.learner().retract_choice(*piece.chosen_word);
      engine.learner().retract_input_choice(piece.pinyin, *piece.chosen_word);
    }
    piece.chosen_word.reset(); // nothing left for an erasure to take back
  };
  for (std::size_t i = *first; i < records.size(); ++i) {
    forget_choice(records[i]);
  }
  forget_choice(last);

  // The pairs the pieces taught are what committing the composition taught: its record holds
  // them, as a sentence committed whole holds its own (a piece that was a sentence gives its
  // record up to the whole), so that only deleting the composition takes them back. The way
  // into the first piece belongs to the words before it.
  if (engine.no_learning) {
    return;
  }
  Learner& learner = engine.learner();
  bool way_in = true;
  const auto claim_for_run = [&](CommitRecord& piece) {
    for (const PendingTransition& transition : piece.transitions) {
      if (piece.sentence) {
        learner.retract_sentence_transition(*piece.sentence, context_of(transition),
                                            transition.word, transition.times);
      }
      if (!std::exchange(way_in, false)) {
        learner.record_sentence_transition(run_text, context_of(transition), transition.word,
                                           transition.times);
      }
    }
    piece.sentence = std::string(run_text);
  };
  for (std::size_t i = *first; i < records.size(); ++i) {
    claim_for_run(records[i]);
  }
  claim_for_run(last);
}

void take_back_commit(Engine& engine, CommitRecord& record) {
  base::log_debug(kTarget, "上屏的字删光了，撤销它的学习", {{"text", record.text}});
  if (!engine.no_learning) {
    undo_learning(engine.learner(), record);
    for (const CommittedWord& word : record.made_words) {
      engine.learner().retract_user_word(word.text, word.syllables);
    }
  }
  record.made_words.clear();
  // Both caches may hold what was just taken back.
  engine.span_cache.borrow()->clear();
  engine.correction_cache.borrow()->reset();
  // Private fields count usage and rounds too, so those go back whatever the field.
  CommitTally tally = std::exchange(record.tally, {});
  engine.usage_sink().remove_counts(tally.usage);
  for (const GlossCount& gloss : tally.seen) {
    engine.vocabulary_tracker().retract_seen(gloss.language, gloss.word);
  }
  for (const GlossCount& gloss : tally.committed) {
    engine.vocabulary_tracker().retract_committed(gloss.language, gloss.word, gloss.used);
  }
  // Taken back once: the record now stays only to say what the next commit replaced.
  record.chosen_word.reset();
  record.run_choice.reset();
  record.transitions.clear();
  record.typos.clear();
}

void retract_wrong_choice(Engine& engine, std::string_view pinyin, std::string_view text) {
  // The commits erased whole were taken back as they went; what is left is to tell the input
  // log which of them this commit replaces.
  std::vector<CommitRecord>& records = engine.commit_records;
  if (!pinyin.empty()) {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      if (!is_retractable(*it) || !std::string_view(it->pinyin).starts_with(pinyin)) {
        continue;
      }
      if (it->text != text) {
        base::log_debug(kTarget, "上次选错了，撤销它的学习",
                        {{"retracted", it->text}, {"chosen", std::string(text)}});
        engine.push_input_event(
            RetractEvent{.of = it->commit_id, .text = it->text, .chosen = std::string(text)});
      }
      std::erase_if(records, is_retractable);
      return;
    }
  }
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (is_retractable(*it) && is_near_miss(it->pinyin, pinyin)) {
      engine.push_input_event(
          RetypeEvent{.before = it->pinyin, .after = std::string(pinyin), .of = it->commit_id});
      break;
    }
  }
  std::erase_if(records, is_retractable);
}

bool is_near_miss(std::string_view a, std::string_view b) {
  if (a.size() < 3 || b.size() < 3 || a == b) {
    return false;
  }
  return base::edit_distance(a, b) < 3;
}

} // namespace kestrune::core
