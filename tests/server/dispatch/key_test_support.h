// Helpers of the key-handling and candidate-view tests: a cloud predictor that keeps its
// requests and hands out the answers a test queues, a glossary over a fixed table, a learner
// whose forgetting answer is set by the test, key-event builders, and `press`, which runs one
// key through the steps of a Key request (selection step, key handler, refresh, cloud merge,
// frame, window) on the current session.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/server/dispatch/composed_view.h"
#include "apps/server/dispatch/dispatcher.h"
#include "apps/server/dispatch/key_handling.h"
#include "kestrune/core/engine/components/learner.h"
#include "kestrune/core/engine/components/predictor.h"
#include "kestrune/core/engine/components/translator.h"
#include "tests/server/support/dispatcher_fixture.h"

namespace kestrune::testing {

// `press` makes this the current session before every key, so a test that drives keys through it
// has to set up its state under this id.
inline constexpr server::SessionId kSession{1};

// Virtual-key codes used by the tests.
inline constexpr std::uint32_t kBackspace = 8;
inline constexpr std::uint32_t kTab = 9;
inline constexpr std::uint32_t kEnter = 13;
inline constexpr std::uint32_t kEscape = 27;
inline constexpr std::uint32_t kPageUp = 33;
inline constexpr std::uint32_t kPageDown = 34;
inline constexpr std::uint32_t kEnd = 35;
inline constexpr std::uint32_t kHome = 36;
inline constexpr std::uint32_t kLeft = 37;
inline constexpr std::uint32_t kUp = 38;
inline constexpr std::uint32_t kRight = 39;
inline constexpr std::uint32_t kDown = 40;
inline constexpr std::uint32_t kF1 = 112;

// The test and the `FakePredictor` hold this through the same shared_ptr, so a test can go on
// reading requests and queuing answers after it has given the predictor away. Nothing here locks,
// so both sides must run on one thread.
struct PredictorState {
  core::PredictSettings settings;
  // Oldest first; `request` appends and nothing here removes, so the back is always the latest.
  std::vector<core::PredictRequest> requests;
  std::deque<core::PredictResult> results;

  // Queues an answer to the latest request.
  void answer(std::vector<core::PredictedWord> words, std::optional<std::string> sentence) {
    // The sequence is copied at the moment of the call. After requests with sequences 1, 2 and 3
    // the answer carries 3, and it keeps 3 even if another request arrives before it is taken.
    // With no request yet it carries 0.
    core::PredictResult result{.sequence = requests.empty() ? 0 : requests.back().sequence,
                               .words = std::move(words),
                               .sentence = std::move(sentence)};
    results.push_back(std::move(result));
  }
};

class FakePredictor final : public core::Predictor {
public:
  explicit FakePredictor(std::shared_ptr<PredictorState> state) : state_(std::move(state)) {}
  core::PredictSettings settings() const override { return state_->settings; }
  void request(core::PredictRequest request) override {
    state_->requests.push_back(std::move(request));
  }
  // Hands out queued answers in the order they were queued, each one once. An empty queue gives
  // nullopt, which is how a test plays a cloud that has not answered yet.
  std::optional<core::PredictResult> take_result() override {
    if (state_->results.empty()) {
      return std::nullopt;
    }
    core::PredictResult result = std::move(state_->results.front());
    state_->results.pop_front();
    return result;
  }
  // Constant, whatever `settings` holds.
  bool is_enabled() const override { return true; }

private:
  std::shared_ptr<PredictorState> state_;
};

class TableTranslator final : public core::Translator {
public:
  // The transparent comparator `std::less<>` lets `lookup_gloss` search with a string_view without
  // building a std::string for each lookup.
  explicit TableTranslator(std::map<std::string, core::Translation, std::less<>> table)
      : table_(std::move(table)) {}
  core::Language language() const override { return core::Language::English; }
  std::optional<core::Translation> lookup_gloss(std::string_view word) const override {
    const auto found = table_.find(word);
    if (found == table_.end()) {
      return std::nullopt;
    }
    // Returns a copy, so the same word can be looked up any number of times.
    return found->second;
  }
  // Dropped, so lookups depend on the constructor's table alone.
  void add_personal_glosses(std::string_view, core::Translation) override {}
  void save() override {}

private:
  std::map<std::string, core::Translation, std::less<>> table_;
};

// Builds one sense per string, in the given order; an empty list gives a translation without
// senses. The vector is taken by value so that its strings can be moved out.
inline core::Translation english_gloss(std::vector<std::string> senses) {
  core::Translation translation{.language = core::Language::English, .senses = {}};
  for (std::string& sense : senses) {
    translation.senses.push_back(core::Sense{.part_of_speech = std::nullopt,
                                             .text = std::move(sense),
                                             .reading = std::nullopt,
                                             .fresh = false});
  }
  return translation;
}

// Remembers nothing; `forget_word` gives what the test set and records the words asked for.
class ForgettingLearner final : public core::NoopLearner {
public:
  // Shared with the test, which may change `answer` between keys. All three forget methods append
  // to the one `forgotten` list, so it also shows the order of calls across them.
  struct State {
    core::Forgotten answer;
    std::vector<std::string> forgotten;
  };
  explicit ForgettingLearner(std::shared_ptr<State> state) : state_(std::move(state)) {}

  core::Forgotten forget_word(std::string_view word) override {
    state_->forgotten.emplace_back(word);
    return state_->answer;
  }
  bool forget_english_word(std::string_view word) override {
    state_->forgotten.emplace_back(word);
    // Only the `learning` flag of the prepared answer fits this bool result; the rest of the
    // answer is not reported here.
    return state_->answer.learning;
  }
  core::Forgotten forget_sentence(std::string_view text) override {
    // The prefix tells sentences from words in the shared list: forgetting the sentence "ni hao"
    // records "sentence ni hao".
    state_->forgotten.emplace_back("sentence " + std::string(text));
    return state_->answer;
  }

private:
  std::shared_ptr<State> state_;
};

// For keys that carry no character; keys that type one are built with `char_key`.
inline server::KeyEvent virtual_key(std::uint32_t code, server::KeyModifiers modifiers = {}) {
  return server::KeyEvent{.virtual_key = code, .character = std::nullopt, .modifiers = modifiers};
}

inline server::KeyModifiers english_mode() {
  return server::KeyModifiers{.english_mode = true};
}
inline server::KeyModifiers caps_lock() {
  return server::KeyModifiers{.caps = true};
}

// What one key produced.
struct Pressed {
  // Stays Consumed unless the key handler passes the key through or a KeyResult reply says
  // otherwise.
  server::KeyOutcome outcome = server::KeyOutcome::Consumed;
  std::optional<std::string> commit;
  server::Frame frame;
  // The reply's request value; empty for every key that goes on to the key handler.
  std::optional<std::uint64_t> selection_request; // a RequestSelection reply
};

// The steps of a Key request on the current session, using the key handler's and the
// candidate view's operations.
inline Pressed press(server::Dispatcher& dispatcher, const server::KeyEvent& event) {
  dispatcher.current_session = kSession;
  // Clears what an earlier key left, so that a notice seen after this press does not stem from the
  // one before.
  dispatcher.notice.reset();
  // A reply from the selection step ends the key here: the handler, refresh, cloud merge and
  // window push are skipped. A RequestSelection reply therefore leaves `frame` at its default.
  if (auto reply = server::selection_translation_key_step(dispatcher, kSession, event)) {
    Pressed pressed;
    if (const auto* result = std::get_if<server::ServerMessage::KeyResult>(&reply->kind)) {
      pressed.outcome = result->outcome;
      pressed.commit = result->commit;
      pressed.frame = result->frame;
    } else if (const auto* ask =
                   std::get_if<server::ServerMessage::RequestSelection>(&reply->kind)) {
      pressed.selection_request = ask->request;
    }
    return pressed;
  }
  Pressed pressed;
  server::KeyStep step = server::handle_key_event(dispatcher, event);
  if (auto* handled = std::get_if<server::KeyHandled>(&step)) {
    server::refresh_after_handled_key(dispatcher, *handled);
    pressed.commit = handled->commit;
  } else if (std::holds_alternative<server::KeyPassthrough>(step)) {
    pressed.outcome = server::KeyOutcome::Passthrough;
  }
  // Runs for passed-through keys too, and before the frame is built, so that an answer queued
  // between two presses is merged in time for the second one's frame.
  server::take_cloud_results(dispatcher);
  pressed.frame = server::build_frame(dispatcher);
  server::push_candidate_view(dispatcher, pressed.frame);
  return pressed;
}

inline Pressed press(server::Dispatcher& dispatcher, char32_t c,
                     server::KeyModifiers modifiers = {}) {
  return press(dispatcher, char_key(c, modifiers));
}

// Types each character; returns what the last one produced.
inline Pressed type(server::Dispatcher& dispatcher, std::string_view keys,
                    server::KeyModifiers modifiers = {}) {
  // With empty `keys` no key is pressed and this default comes back.
  Pressed last;
  for (char key : keys) {
    // Each byte is one key, so `keys` should be ASCII; a three-byte UTF-8 character would be
    // pressed as three keys. Going through unsigned char avoids sign extension, which could turn
    // byte 0xE4 into 0xFFFFFFE4.
    last = press(dispatcher, static_cast<char32_t>(static_cast<unsigned char>(key)), modifiers);
  }
  return last;
}

// The texts of the candidate view's merged order, all pages.
inline std::vector<std::string> merged_texts(const server::Dispatcher& dispatcher) {
  // Stays empty when the dispatcher's composed view holds something other than candidates.
  std::vector<std::string> texts;
  if (const auto* view = std::get_if<server::ComposedCandidates>(&dispatcher.composed)) {
    for (std::uint64_t i = 0; i < view->pager.size(); ++i) {
      texts.push_back(view->pager.candidate_at(i)->candidate->text);
    }
  }
  return texts;
}

// Only the items the frame carries, in their order, where `merged_texts` walks the whole pager.
inline std::vector<std::string> page_texts(const server::Frame& frame) {
  std::vector<std::string> texts;
  for (const core::CandidateItem& item : frame.candidates.items) {
    texts.push_back(item.text);
  }
  return texts;
}

// Ten words under "shi", most frequent first.
inline constexpr std::string_view kShiDictionary = "是\tshi\t1000\n"
                                                   "十\tshi\t900\n"
                                                   "事\tshi\t800\n"
                                                   "时\tshi\t700\n"
                                                   "世\tshi\t600\n"
                                                   "市\tshi\t500\n"
                                                   "式\tshi\t400\n"
                                                   "试\tshi\t300\n"
                                                   "室\tshi\t200\n"
                                                   "实\tshi\t100\n"
                                                   "你\tni\t900\n"
                                                   "泥\tni\t100\n"
                                                   "好\thao\t800\n"
                                                   "你好\tni hao\t700\n";

// Every other style field keeps its default; a small page size lets a short list such as the ten
// "shi" words span several pages.
inline server::CandidateStyle style_with_page_size(std::uint64_t page_size) {
  server::CandidateStyle style;
  style.page_size = page_size;
  return style;
}

} // namespace kestrune::testing
