// Engine: the one value that holds all conversion state of the server — the dictionaries, the
// composition being typed, the state of the current run of commits, the component slots
// through which it reaches learning, logging, glosses, the language model and the cloud, the
// settings the configuration hands in, the caches of the candidate query and the tuning
// constants. The dispatcher owns exactly one and uses it only on its main thread.
//
//   Engine engine = new_engine(std::move(main_dictionary))
//                       .with_learner(std::move(learner))
//                       .with_usage_sink(std::move(usage));
//   engine.set_fuzzy_rules(config.fuzzy);
//   engine.type_letter('n');
//
// Every slot starts with its built-in no-op component, so a fresh engine works, with less,
// before any component is installed. Builder steps (with_*) take the engine by value and
// return it; setters (set_*) change it in place. The state is public, as the dispatcher reads
// and writes some of it directly (`english_mode`, `page_flips`, `shown_glosses`,
// `generation`); the slots are reached through accessors, because a slot is never empty.
//
// The operations built on the engine live beside it as free functions: the candidate query
// and the preedit (`query_snapshot`, `preedit_segments`, `preedit_cursor`: candidate_query.h),
// spelling correction (`correct_spelling`: correcting.h), committing and learning
// (`select_candidate`, `select_translation`, `selection_span`, `learn_from_commit`,
// `retract_wrong_choice`: commit.h), usage, glosses and deletion (`record_usage`,
// `fill_translations`, `take_fallback_glosses`, `remove_candidate`, `log_session_event`:
// usage.h), the cloud (`request_cloud_prediction`, `take_prediction`,
// `request_selection_translation`, `accept_sentence_completion`: prediction.h) and English
// candidates (english_candidates.h).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kestrune/base/clock.h"
#include "kestrune/core/candidate/candidate_item.h"
#include "kestrune/core/candidate/language.h"
#include "kestrune/core/composition/composition.h"
#include "kestrune/core/emoji/emoji_table.h"
#include "kestrune/core/engine/borrow_cell.h"
#include "kestrune/core/engine/components/gloss_fallback.h"
#include "kestrune/core/engine/components/input_event.h"
#include "kestrune/core/engine/components/input_log_sink.h"
#include "kestrune/core/engine/components/learner.h"
#include "kestrune/core/engine/components/ngram_model.h"
#include "kestrune/core/engine/components/predict_records.h"
#include "kestrune/core/engine/components/predictor.h"
#include "kestrune/core/engine/components/sentence_scorer.h"
#include "kestrune/core/engine/components/translator.h"
#include "kestrune/core/engine/components/usage_sink.h"
#include "kestrune/core/engine/components/vocabulary_tracker.h"
#include "kestrune/core/engine/correction_cache.h"
#include "kestrune/core/engine/engine_weights.h"
#include "kestrune/core/engine/lm_word_cache.h"
#include "kestrune/core/engine/query_snapshot.h"
#include "kestrune/core/engine/rescoring.h"
#include "kestrune/core/engine/span_cache.h"
#include "kestrune/core/history/commit_context.h"
#include "kestrune/core/history/commit_record.h"
#include "kestrune/core/history/history.h"
#include "kestrune/core/parser/fuzzy_rules.h"
#include "kestrune/core/parser/pinyin_parser.h"
#include "kestrune/core/parser/syllable_graph.h"
#include "kestrune/core/scoring/candidate_scoring.h"
#include "kestrune/core/sentence/sentence.h"
#include "kestrune/core/sentence/sentence_builder.h"
#include "kestrune/core/shuangpin/shuangpin_scheme.h"
#include "kestrune/dictionary/dictionary.h"
#include "kestrune/dictionary/word_list.h"

namespace kestrune::core {

// A gloss word shown beside a candidate since the last commit.
struct ShownGloss {
  Language language = Language::English;
  std::string word;

  friend bool operator==(const ShownGloss&, const ShownGloss&) = default;
};

// The scheme as the input log names it: "xiaohe", "ziranma", "microsoft", "sogou", and the
// empty text for full pinyin.
std::string_view scheme_event_name(std::uint8_t scheme);

class Engine {
public:
  Engine(Engine&&) noexcept = default;
  Engine& operator=(Engine&&) noexcept = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine() = default;

  // --- Assembly. Each step drops the component the slot held; a null component installs the
  // slot's no-op.
  Engine with_learner(std::unique_ptr<Learner> learner) &&; // empties span_cache
  Engine with_translator(std::unique_ptr<Translator> translator) &&;
  Engine with_glossary(std::unique_ptr<Translator> glossary) &&;
  Engine with_usage_sink(std::unique_ptr<UsageSink> usage_sink) &&;
  Engine with_vocabulary_tracker(std::unique_ptr<VocabularyTracker> tracker) &&;
  Engine with_input_log(std::unique_ptr<InputLogSink> input_log) &&;
  Engine with_ngram_model(std::unique_ptr<NgramModel> model) &&;
  Engine with_english_words(dictionary::WordList words) &&;
  Engine with_emoji_table(EmojiTable table) &&;

  // --- Settings, at start-up and on configuration reload.
  // Replaces the extra dictionaries (the main one stays); empties span_cache.
  void set_dictionaries(std::vector<dictionary::Dictionary> dictionaries);
  // Empties span_cache only when a switch changes.
  void set_fuzzy_rules(const FuzzyRules& rules);
  // 0-3 a double-pinyin scheme, 4 full pinyin (any other value is taken as 4); empties
  // correction_cache.
  void set_shuangpin_scheme(std::uint8_t scheme);
  // Two different letters among 'i', 'u' and 'v'; any other pair stores 'v' and 'u'.
  void set_prefix_keys(char expression, char question);
  // Advances the request generation, so answers of the old predictor are dropped.
  void set_predictor(std::unique_ptr<Predictor> predictor);
  void set_gloss_fallback(std::unique_ptr<GlossFallback> fallback);
  // Replaces the input log (null: none). Characters still waiting for a line go to the old
  // log, which is flushed and closed, so nothing typed before the switch reaches the new one.
  void set_input_log(std::unique_ptr<InputLogSink> input_log);
  // Stops the re-ranking worker, starts one with `scorer` (none: no re-ranking), and starts
  // rescore_state over; empties span_cache.
  void install_rescorer(std::unique_ptr<SentenceScorer> scorer);
  // A private input field: no learning, no input log, no cloud. Entering it advances the
  // generation and forgets the surrounding text.
  void set_private_mode(bool on);
  void set_app_name(std::string_view name);
  void set_surrounding_text(std::optional<std::string> text);

  bool prediction_enabled() const { return predictor_->is_enabled(); }
  // Saves the learner, flushes the input log, saves the usage statistics, the vocabulary book
  // and the learning-language translator, in that order. Each reports its own failures.
  void save_learning_data();

  // --- The slots. Whoever takes the learner for writing may change what it has learned, so
  // the caches built on what it knew are started over.
  Learner& learner() {
    ++learning_changes_;
    return *learner_;
  }
  const Learner& learner() const { return *learner_; }
  // parse_pinyin of `text`, from the memo of the texts parsed last when it is there.
  std::expected<std::vector<Segmentation>, PinyinError> parse(std::string_view text) const;
  // How often the learner has been taken for writing: caches built on what it knew compare it.
  std::uint64_t learning_changes() const { return learning_changes_; }
  InputLogSink& input_log() { return *input_log_; }
  const InputLogSink& input_log() const { return *input_log_; }
  Translator& translator() { return *translator_; }
  const Translator& translator() const { return *translator_; }
  Translator& glossary() { return *glossary_; }
  const Translator& glossary() const { return *glossary_; }
  Predictor& predictor() { return *predictor_; }
  const Predictor& predictor() const { return *predictor_; }
  const NgramModel& ngram_model() const { return *ngram_model_; }
  UsageSink& usage_sink() { return *usage_sink_; }
  const UsageSink& usage_sink() const { return *usage_sink_; }
  VocabularyTracker& vocabulary_tracker() { return *vocabulary_tracker_; }
  const VocabularyTracker& vocabulary_tracker() const { return *vocabulary_tracker_; }
  GlossFallback& gloss_fallback() { return *gloss_fallback_; }
  const GlossFallback& gloss_fallback() const { return *gloss_fallback_; }

  // Every dictionary searched, in order: the main one, the extra ones, then the learner's user
  // dictionary when it has one. Valid until the dictionaries or the learner change.
  std::vector<const dictionary::Dictionary*> dictionary_list() const;

  // The double-pinyin scheme in use; none under full pinyin.
  std::optional<ShuangpinScheme> double_pinyin_scheme() const;
  // The question prefix letter; none under a double-pinyin scheme, where it is an ordinary key.
  std::optional<char> active_question_key() const;

  // --- Editing keys.
  // Inserts an ASCII key at the cursor (other characters are ignored); the first key of a
  // composition starts its timing.
  void type_letter(char32_t key);
  // Deletes the key before the cursor; the first backspace of a run of edits saves the text.
  bool backspace();
  // Escape: drops the composition and ends the run; nothing is logged or committed.
  void clear_composition();
  // Enter: commits the whole composition as typed and returns it (empty when there was none).
  // Refusing a proposed spelling correction joins here with spelling correction.
  std::string commit_raw_text();
  // A character that went straight to the application while nothing was composed.
  void record_passthrough_char(char32_t c);
  // The full-width form to send instead of an ASCII punctuation key; none lets the key through.
  std::optional<std::string> to_full_width_punctuation(char32_t key);
  // Backspace went to the application while nothing was composed and erased the character
  // before its caret: the last committed character not yet erased. A commit erased whole is
  // taken back at once (what it taught, counted and added to the vocabulary book) and is no
  // longer the context of the next commit.
  void erase_committed_char();
  // A key went to the application that moves its caret or edits its text otherwise: what
  // Backspace erases from then on is not known to be what was committed.
  void note_caret_moved();
  // The dispatcher ends the current composition (for example another session became current).
  void finish_composition_session();

  bool is_lone_question_mark() const;
  bool in_question_mode() const;
  bool in_expression_mode() const;
  // Question mode followed by "+" and at most six hexadecimal digits: digit keys and "+" then
  // go into the composition instead of selecting candidates.
  bool in_codepoint_entry() const;
  // In the microsoft and sogou layouts ";" is the second key of a pair after a lone key.
  bool semicolon_completes_key() const;

  // What a commit of all keys up to the cursor covers.
  SelectionSpan span_to_cursor() const;

  // --- Input log. Every event goes through push_input_event, which drops it while
  // `no_logging` is set.
  void push_input_event(InputEvent event);
  // Logs one commit of `text` for `keys` and returns its id. The id, the vocabulary rounds and
  // the page counter advance also while `no_logging` drops the event.
  std::uint64_t log_commit_event(std::string_view keys, std::string_view text, CommitSource source);

  // Inserts emoji candidates after the candidates they stand for; nothing without a table.
  void emoji_candidates(std::vector<CandidateItem>& candidates) const;

  // --- Scoring and sentences.
  // The best whole sentence for one segmentation's syllables, over every dictionary, with the
  // fuzzy rules and, when `typo_pass`, keyboard typos; none when no sentence can be built.
  // While a re-ranking worker runs it queues the sentence texts for neural scores, or merges
  // them once all are known and then sets `rescored`. `keep_trailing` keeps a lone unfinished
  // last letter.
  std::optional<Sentence> rank_segment_candidates(std::span<const PinyinSyllable> syllables,
                                                  bool typo_pass, bool keep_trailing) const;
  // The same over every reading of the letters that `readings` holds, keyboard typos tried on
  // the first reading's syllables.
  std::optional<Sentence> rank_segment_candidates(const SyllableGraph& readings, bool typo_pass,
                                                  bool keep_trailing) const;
  // The sentence of rank_segment_candidates with `keep_trailing` and, built in the same pass
  // where they can be, the sentences without it, for rank_sentences to rank: it then gives what
  // rank_segment_candidates without `keep_trailing` would. None: only that call has them.
  struct TrailingLetterSentences {
    std::optional<Sentence> kept;
    std::optional<std::vector<Sentence>> left_out;
  };
  TrailingLetterSentences rank_keeping_trailing(const SyllableGraph& readings,
                                                bool typo_pass) const;
  // The best of sentences built for the letters, as rank_segment_candidates picks it.
  std::optional<Sentence> rank_sentences(std::vector<Sentence> sentences) const;
  // What candidate scoring reads of the engine (learner, language model, weights, the words
  // committed before), for one query. Valid while the engine is not changed.
  ScoringContext scoring_context(const Correction* correction, std::string_view input_key,
                                 double ln_total) const;

  // --- Re-ranking.
  // Sends the pending texts to the worker; true when they were sent, false when nothing was
  // pending, there is no worker, or the worker has gone (the texts are then lost).
  bool request_rescoring();
  // Stores the scores of every reply that arrived for the current context; true when any did.
  bool poll_rescoring();
  // A worker channel exists and texts wait to be sent.
  bool rescoring_pending() const;

  // --- Tuning constants, fixed for the engine's life.
  double neural_weight() const { return 0.5; }
  // Sentences scoring more than this below the best are dropped; +infinity drops none.
  double sentence_window() const { return std::numeric_limits<double>::infinity(); }
  std::uint64_t context_chars() const { return 64; }
  const EngineWeights& weights() const { return weights_; }
  // The clock that times compositions and dates the shortcut codes.
  const base::Clock& clock() const { return *clock_; }

  // --- Lexicon data.
  dictionary::Dictionary dictionary; // the main dictionary; always first in the list
  std::vector<dictionary::Dictionary> extra_dictionaries;
  std::optional<dictionary::WordList> english_words;
  std::optional<EmojiTable> emoji_table;

  // --- Settings and flags.
  std::uint8_t scheme = kFullPinyin;
  FuzzyRules fuzzy_rules;
  char expression_key = 'v';
  char question_key = 'u';
  bool private_mode = false;
  bool no_learning = false; // none of the learner's recording and retracting calls
  bool no_logging = false;  // every input-log event is dropped
  std::optional<std::string> app_name;
  // The client's text around the caret: the left context of predictions and re-ranking.
  std::optional<std::string> surrounding_text;

  // --- Composition and keyboard state.
  Composition composition;
  // The composition as it was at the first backspace of a run of edits.
  std::optional<std::string> pre_backspace_text;
  // When the first key of the current composition was typed.
  std::optional<std::chrono::steady_clock::time_point> typing_started;
  std::uint32_t page_flips = 0;
  // The letters are English and are not read as pinyin; the dispatcher's key handling sets it.
  bool english_mode = false;
  bool double_quote_open = false; // the next double quote closes
  bool single_quote_open = false; // the next single quote closes
  bool last_char_digit = false;   // the last character sent to the application was 0-9
  std::string passthrough_text;   // passthrough characters waiting for the input log

  // --- Commit state.
  CommitContext commit_context;
  std::vector<CommitRecord> commit_records; // the latest commits, oldest first
  std::vector<PendingTransition> pending_transitions;
  // The user words made during the commit in progress, until its record takes them.
  std::vector<CommittedWord> pending_user_words;
  // What the commit in progress added to the usage statistics and the vocabulary book, until
  // its record takes it; log_commit_event starts it afresh.
  CommitTally commit_tally;
  History history{History::kEngineCapacity};
  std::uint64_t commit_count = 0; // commit events so far; the id of the latest
  bool session_committed = false; // a commit event was logged since the last break event
  std::vector<ShownGloss> shown_glosses;

  // --- Query, caches and re-ranking. The caches are filled by operations that only read the
  // engine, hence the cells.
  BorrowCell<std::optional<QuerySnapshot>> last_query;
  // The latest query merged neural scores; segment ranking sets it from read-only queries.
  mutable bool rescored = false;
  // Set for a query that builds its sentence as for a new user, without what the learner
  // taught (deleting a sentence asks whether learning put it there).
  mutable bool learning_held_back = false;
  BorrowCell<CorrectionCache> correction_cache;
  BorrowCell<SpanCache> span_cache;
  // The language-model ids of the dictionaries' entries; emptied when either changes.
  BorrowCell<LmWordCache> lm_word_cache;
  // The lattices of the latest sentence building, continued by the next; `learning` is the
  // count of learner changes they were built under.
  struct LatticeCache {
    SentenceLatticeCache lattices;
    std::uint64_t learning = 0;
  };
  BorrowCell<LatticeCache> lattice_cache;
  // Per lone letter, the words it begins that a sentence reading it as one character is
  // weighed against: the most frequent of every dictionary, with their model ids; emptied when
  // the dictionaries or the model change, and `learning` as above (the user dictionary is
  // among them).
  struct LetterWords {
    struct Word {
      std::string text;
      LmWord lm_word = kUnknownLmWord;
    };
    std::unordered_map<std::string, std::vector<Word>, SpanKeyHash, std::equal_to<>> by_letter;
    std::uint64_t learning = 0;
  };
  BorrowCell<LetterWords> letter_words;
  // The raw candidates of the leading spans of recent queries by span key, reused from key to
  // key (typing on leaves the leading spans as they were); `learning` as above.
  struct LeadingSpanCache {
    std::unordered_map<std::string, std::vector<RawCandidate>, SpanKeyHash, std::equal_to<>> spans;
    std::uint64_t learning = 0;
  };
  BorrowCell<LeadingSpanCache> leading_spans;
  // The buffers of one query's dictionary matches and their cut, kept from key to key.
  struct CandidateBuffers {
    std::vector<dictionary::DictionaryMatch> matches;
    std::vector<RawCandidate> raw;
    PruneBuffers prune;
  };
  BorrowCell<CandidateBuffers> candidate_buffers;
  // The last few texts parsed as full pinyin and what the parser gave: one key's query reads
  // the same letters in several places (the query, the English tail, the sentence).
  struct ParseMemo {
    static constexpr std::size_t kTexts = 4;
    std::array<std::pair<std::string, std::expected<std::vector<Segmentation>, PinyinError>>,
               kTexts>
        texts;
    std::size_t next = 0;
    std::size_t filled = 0;
  };
  BorrowCell<ParseMemo> parse_memo;
  std::optional<RescoreChannel> rescore_worker;
  BorrowCell<RescoreState> rescore_state;

  // --- Cloud state.
  std::uint64_t generation = 0; // answers of another generation are dropped
  PromptKind prediction_kind = PromptKind::Compose;
  std::string prediction_text;   // the question of the latest question request
  std::string prediction_pinyin; // the keys up to the cursor when the latest request was sent

private:
  friend Engine new_engine(dictionary::Dictionary dictionary, const base::Clock& clock);
  Engine(dictionary::Dictionary main, const base::Clock& clock);

  bool is_raw_english_word(std::string_view text) const;
  void flush_passthrough_text();

  std::unique_ptr<Learner> learner_;
  std::unique_ptr<InputLogSink> input_log_;
  std::unique_ptr<Translator> translator_;
  std::unique_ptr<Translator> glossary_;
  std::unique_ptr<Predictor> predictor_;
  std::unique_ptr<NgramModel> ngram_model_;
  std::unique_ptr<UsageSink> usage_sink_;
  std::unique_ptr<VocabularyTracker> vocabulary_tracker_;
  std::unique_ptr<GlossFallback> gloss_fallback_;
  EngineWeights weights_;
  const base::Clock* clock_;
  // Counts the chances the learner had to change (see learner()).
  std::uint64_t learning_changes_ = 0;
};

// An engine over the main dictionary with every slot holding its no-op component. `clock`
// times the compositions; it must outlive the engine.
Engine new_engine(dictionary::Dictionary dictionary,
                  const base::Clock& clock = base::default_clock());

} // namespace kestrune::core
