// Committing a selection, and learning from it: how much of the typed keys a chosen candidate
// covers, what the choice teaches the learner (choices, per-keys choices, user words, English
// words, typos, word transitions), the input-log and usage records of the commit, the run of
// partial selections over one composition, and the retraction of a commit the user regrets.
//
//   std::string text = select_candidate(engine, result.candidates[0]);   // to the application
//
// A choice that covers only part of the keys leaves the rest composed; the dispatcher then
// queries again for it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrune/core/candidate/candidate_item.h"
#include "kestrune/core/engine/components/input_event.h"
#include "kestrune/core/history/commit_record.h"
#include "kestrune/core/sentence/sentence.h"

namespace kestrune::core {

class Composition;
class Engine;

// The commit source of an ordinary selection of a candidate of `kind`.
CommitSource commit_source_for(CandidateKind kind);

// Commits `candidate`; returns its text.
std::string select_candidate(Engine& engine, const CandidateItem& candidate);
// Commits the candidate for sense `index` of its translation and returns that sense's first
// term (`sense_term`); none when there is no such sense.
std::optional<std::string> select_translation(Engine& engine, const CandidateItem& candidate,
                                              std::uint64_t index);
std::string commit_selection(Engine& engine, const CandidateItem& candidate, CommitSource source,
                             std::optional<std::uint64_t> translation_index);

// The words of the sentence candidate, found again by building the same sentence of the keys
// before the cursor once more; none when that gives another sentence.
std::vector<SentencePiece> sentence_words(const Engine& engine, const CandidateItem& candidate);

// What a choice made of `syllables` covers of the keys before the cursor.
SelectionSpan selection_span(const Engine& engine, std::span<const std::string> syllables);
// The keyboard typos a choice made of `syllables` teaches; none under double pinyin.
std::vector<TypoPair> selection_typos(const Engine& engine, std::span<const std::string> syllables);

// How many bytes of `keys` a choice made of `syllables` covers, with the keyboard typos it
// shows on the way.
struct SyllableMatch {
  std::vector<TypoPair> typos;
  std::uint64_t matched = 0; // bytes of the keys covered
};
SyllableMatch match_selection_syllables(const Engine& engine, std::string_view keys,
                                        std::span<const std::string> syllables);

// Whether `character` may be read as `syllable`: a character no dictionary knows is accepted.
bool char_has_reading(const Engine& engine, std::string_view character, std::string_view syllable);
// Some dictionary holds `text` under exactly these syllables (true for no syllables).
bool is_known_word(const Engine& engine, std::string_view text,
                   std::span<const std::string> syllables);

// Keeps the record of a commit just made among the engine's commit records, with what it added
// to the usage statistics and the vocabulary book (engine.commit_tally), so that erasing the
// commit takes those back too.
void keep_commit_record(Engine& engine, CommitRecord record);

// How many times a chosen candidate's transitions count, against 1 for a word of a sentence
// taken whole: pairs the user keeps choosing reach the automatic-word threshold sooner.
inline constexpr std::uint32_t kChoiceTimes = 2;

// Records one committed word: its transition from the words before, an automatic word when the
// user keeps committing the two one after the other, and the word as the new previous word.
void learn_from_commit(Engine& engine, std::string_view text, std::vector<std::string> syllables,
                       std::uint32_t times, bool auto_word, bool more_follows);
// Tells the learner that the transitions of `record`, a sentence committed whole, are that
// sentence's: deleting the sentence later takes back those and nothing else.
void record_sentence_taught(Engine& engine, CommitRecord& record);
// A composition chosen in pieces whose joined text may become a word (`run_text` under
// `run_keys`, `last` the record of the piece that completed it): the pieces' pairs and their
// choices are taken back, and the whole is learned as one commit after the words that came
// before the run. Returns the record that stands for the whole run, which
// replaces the pieces' records; `last` as it is when those are no longer all kept.
CommitRecord learn_run_as_one(Engine& engine, CommitRecord last, const std::string& run_keys,
                              const std::string& run_text, std::vector<std::string> syllables);
// A composition chosen in pieces and too long to be one word (`run_text`, `last` the record of
// the piece that completed it): each piece keeps the pairs it was committed in, but what it was
// chosen for under its own keys is taken back, since the user chose it inside the
// composition, not for those keys alone (磊 of 赵磊已经走了 for lei). The pairs are recorded as
// the composition's own, as a sentence committed whole records its pairs.
void keep_only_pairs_of_pieces(Engine& engine, CommitRecord& last, std::string_view run_text);
// Takes back what the commit of `record` taught the learner and added to the usage statistics
// and the vocabulary book, once the user has erased it whole; the record keeps only its text,
// keys and id.
void take_back_commit(Engine& engine, CommitRecord& record);
// Called before a new commit (`pinyin`, `text`) is learned: the input log hears which commit
// erased whole (and taken back) it replaces, or retypes, and those records go.
void retract_wrong_choice(Engine& engine, std::string_view pinyin, std::string_view text);
// At least 3 bytes each, different, and fewer than 3 single-byte edits apart.
bool is_near_miss(std::string_view a, std::string_view b);

// Removes the first `count` bytes of the keys (all of them when there are fewer); the cursor
// keeps its place in the rest, or goes to the end when it lay among the removed keys.
void remove_leading_keys(Composition& composition, std::size_t count);

// A word that may go into the learner's tab-separated files: not empty, no TAB, CR or LF.
bool is_learnable_word(std::string_view word);

} // namespace kestrune::core
