/*
 * Checks how dispatcher state becomes what the candidate window shows. build_frame derives a Frame
 * from the composition, highlight, cloud sentence, notice and selection translation;
 * push_candidate_view then shows or hides the window, depending on that frame, the caret and the
 * view shown last. The tests either write those dispatcher fields directly or drive them with
 * keys, fake cloud answers and client messages, then read back the frame, the fields or the calls
 * logged by the harness. Order matters for the caret: one that is set before anything is composed
 * is dropped by the next push of an empty frame.
 */
#include "apps/server/dispatch/composed_view.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/server/dispatch/dispatcher.h"
#include "apps/server/dispatch/key_handling.h"
#include "kestrune/base/log.h"
#include "tests/server/dispatch/key_test_support.h"

namespace kestrune::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Leaves syllables, reading and translation empty, so comparing a whole candidate with this one,
// as the translation frames below do, also proves that build_frame put nothing in those fields.
core::CandidateItem item(std::string text,
                         core::CandidateKind kind = core::CandidateKind::Chinese) {
  return core::CandidateItem{.text = std::move(text),
                             .kind = kind,
                             .syllables = {},
                             .reading = std::nullopt,
                             .translation = std::nullopt};
}

// The texts run from c0 to c(n-1), so the texts on a page tell which merged indexes it covers.
// With n = 0 the list is empty.
std::vector<core::CandidateItem> numbered_items(int n) {
  std::vector<core::CandidateItem> items;
  for (int i = 0; i < n; ++i) {
    items.push_back(item("c" + std::to_string(i)));
  }
  return items;
}

// Builds the composed state by hand, without the engine, so that the number of candidates and the
// page size are exactly what a case asks for. The query is the same each time: one segmentation
// holding "shi", with the cursor at 3, the end of the text.
server::ComposedCandidates candidates_view(std::vector<core::CandidateItem> items,
                                           std::uint64_t page_size) {
  return server::ComposedCandidates{.query = core::QueryResult{.segmentations = {{{"shi", true}}},
                                                               .composition_text = "shi",
                                                               .cursor = 3},
                                    .pager = core::CandidatePager(std::move(items), page_size, 2)};
}

// Fills each part that the mutations in EveryShownFieldCounts reach into: the first candidate has
// a syllable, a reading and a translation with one sense, and there is a second candidate to alter
// or remove. Sentence and notice stay unset, so that setting either one counts as a change.
server::Frame sample_frame() {
  server::Frame frame;
  frame.preedit = {core::PreeditSegment{.text = "ni", .kind = core::SegmentKind::Typed}};
  frame.cursor = 2;
  core::CandidateItem glossed = item("你");
  glossed.syllables = {"ni"};
  glossed.reading = "nǐ";
  glossed.translation = english_gloss({"you"});
  frame.candidates.items = {glossed, item("泥")};
  frame.page_count = 1;
  return frame;
}

// Each case alters one part of the frame, so a comparison that ignored that part fails under the
// name of that case. This matters to the window: pushing a frame that counts as unchanged does not
// show it again, and an ignored field would leave old content on screen.
TEST(FramesEqual, EveryShownFieldCounts) {
  const server::Frame base = sample_frame();
  EXPECT_TRUE(server::frames_equal(base, base));

  struct Case {
    const char* name;
    std::function<void(server::Frame&)> change;
  };
  const std::vector<Case> cases = {
      {"preedit text", [](server::Frame& f) { f.preedit[0].text = "nj"; }},
      {"preedit kind", [](server::Frame& f) { f.preedit[0].kind = core::SegmentKind::Corrected; }},
      {"preedit length", [](server::Frame& f) { f.preedit.push_back({}); }},
      {"cursor", [](server::Frame& f) { f.cursor = 1; }},
      {"candidate text", [](server::Frame& f) { f.candidates.items[1].text = "尼"; }},
      {"candidate kind",
       [](server::Frame& f) { f.candidates.items[1].kind = core::CandidateKind::Cloud; }},
      {"syllables", [](server::Frame& f) { f.candidates.items[0].syllables = {"li"}; }},
      {"reading", [](server::Frame& f) { f.candidates.items[0].reading.reset(); }},
      {"translation absent", [](server::Frame& f) { f.candidates.items[0].translation.reset(); }},
      {"translation language",
       [](server::Frame& f) {
         f.candidates.items[0].translation->language = core::Language::Japanese;
       }},
      {"sense fresh",
       [](server::Frame& f) { f.candidates.items[0].translation->senses[0].fresh = true; }},
      {"sense text",
       [](server::Frame& f) { f.candidates.items[0].translation->senses[0].text = "thou"; }},
      {"sense reading",
       [](server::Frame& f) { f.candidates.items[0].translation->senses[0].reading = "ju:"; }},
      {"sense part of speech",
       [](server::Frame& f) {
         f.candidates.items[0].translation->senses[0].part_of_speech = core::PartOfSpeech::Pronoun;
       }},
      {"sense count",
       [](server::Frame& f) { f.candidates.items[0].translation->senses.push_back({}); }},
      {"candidate count", [](server::Frame& f) { f.candidates.items.pop_back(); }},
      {"highlight", [](server::Frame& f) { f.highlight = 1; }},
      {"page", [](server::Frame& f) { f.page = 1; }},
      {"page count", [](server::Frame& f) { f.page_count = 2; }},
      {"layout", [](server::Frame& f) { f.layout = platform::LayoutMode::Horizontal; }},
      {"theme", [](server::Frame& f) { f.theme = platform::ThemeMode::Dark; }},
      {"sentence", [](server::Frame& f) { f.sentence = "你好"; }},
      {"notice", [](server::Frame& f) { f.notice = "已删除"; }},
  };
  for (const Case& c : cases) {
    // A new copy per case keeps the changes from piling up; otherwise the first difference would
    // hide a field that is ignored later.
    server::Frame changed = base;
    c.change(changed);
    EXPECT_FALSE(server::frames_equal(base, changed)) << c.name;
    // The swapped order catches a comparison that walks only one side's lists. In "candidate
    // count" base has two candidates and changed has one, so looping over the shorter list alone
    // would find them equal.
    EXPECT_FALSE(server::frames_equal(changed, base)) << c.name;
  }
}

// Starts as if a window were on screen, with a caret, a shown view and a recorded gloss, so that
// each reset is visible. The empty frame has to clear them together with the hide: a caret left
// behind would let the next composition appear at the old place.
TEST(PushCandidateView, AFrameWithNothingHidesAndForgetsTheCaret) {
  DispatcherHarness h = make_dispatcher();
  server::Dispatcher& d = h.dispatcher;
  d.caret = server::ScreenRect{1, 2, 3, 4};
  d.shown_view.emplace(sample_frame(), *d.caret);
  d.engine.shown_glosses = {core::ShownGloss{.language = core::Language::English, .word = "you"}};

  server::push_candidate_view(d, server::Frame{});
  EXPECT_THAT(h.log->calls, ElementsAre("candidate.hide"));
  EXPECT_EQ(d.caret, std::nullopt);
  EXPECT_EQ(d.shown_view, std::nullopt);
  EXPECT_THAT(d.engine.shown_glosses, IsEmpty());
}

// One dispatcher goes through a series of pushes, and the number of shows runs 0, 1, 2, 3: nothing
// without a caret, one show for two identical pushes, then one more for a new caret and one more
// for a new highlight.
TEST(PushCandidateView, ShowsOnlyNextToAKnownCaretAndOnlyWhenSomethingChanged) {
  DispatcherHarness h = make_dispatcher();
  server::Dispatcher& d = h.dispatcher;
  const server::Frame frame = sample_frame();

  server::push_candidate_view(d, frame); // no caret yet
  // Neither a show nor a hide is logged: a frame with content but no caret leaves the window as it
  // is.
  EXPECT_THAT(h.log->calls, IsEmpty());

  d.caret = server::ScreenRect{1, 2, 3, 4};
  server::push_candidate_view(d, frame);
  server::push_candidate_view(d, frame);
  EXPECT_EQ(h.log->count("candidate.show"), 1U);
  ASSERT_TRUE(d.shown_view.has_value());
  EXPECT_TRUE(server::frames_equal(d.shown_view->first, frame));

  // The frame stays the same and only the rectangle changes. This is why shown_view holds the
  // frame and the caret as a pair: comparing frames alone would leave the window at its old
  // position.
  d.caret = server::ScreenRect{5, 6, 7, 8};
  server::push_candidate_view(d, frame);
  EXPECT_EQ(h.log->count("candidate.show"), 2U);
  EXPECT_EQ(h.log->shown.back().second, (server::ScreenRect{5, 6, 7, 8}));

  server::Frame other = frame;
  other.highlight = 1;
  server::push_candidate_view(d, other);
  EXPECT_EQ(h.log->count("candidate.show"), 3U);
  EXPECT_EQ(h.log->shown.back().first.highlight, 1U);
}

// A frame counts as empty only when it has no preedit either. Raw text has no candidates, and
// hiding on an empty candidate list would make the typed letters invisible.
TEST(PushCandidateView, APreeditWithoutCandidatesIsShown) {
  DispatcherHarness h = make_dispatcher();
  server::Dispatcher& d = h.dispatcher;
  d.caret = server::ScreenRect{1, 2, 3, 4};
  server::Frame frame;
  frame.preedit = {core::PreeditSegment{.text = "?", .kind = core::SegmentKind::Typed}};
  server::push_candidate_view(d, frame);
  EXPECT_THAT(h.log->calls, ElementsAre("candidate.show"));
}

TEST(PushCandidateView, ACaretReportedBeforeTheCompositionIsForgotten) {
  DispatcherHarness h = make_dispatcher();
  server::Dispatcher& d = h.dispatcher;
  d.caret = server::ScreenRect{1, 2, 3, 4};
  // Nothing is composed yet, so this pushes an empty frame, which drops the caret set just above.
  // The letters typed next therefore have no place to appear, and the first show waits until the
  // caret is set again.
  server::push_candidate_view(d, server::build_frame(d));
  type(d, "ni");
  EXPECT_EQ(h.log->count("candidate.show"), 0U);

  d.caret = server::ScreenRect{1, 2, 3, 4};
  server::push_candidate_view(d, server::build_frame(d));
  server::push_candidate_view(d, server::build_frame(d)); // a second identical poll
  EXPECT_EQ(h.log->count("candidate.show"), 1U);
}

// Takes one dispatcher through nothing composed, raw text, and a selection translation laid over
// existing candidates, to pin down which state build_frame prefers and which fields each kind of
// frame fills.
TEST(BuildFrame, EmptyRawTextAndTranslationFrames) {
  server::CandidateStyle style;
  style.layout = platform::LayoutMode::Horizontal;
  style.theme = platform::ThemeMode::Dark;
  DispatcherHarness h = make_dispatcher(kFixtureDictionary, style);
  server::Dispatcher& d = h.dispatcher;

  // Nothing composed: the empty frame, whatever the style.
  EXPECT_TRUE(server::build_frame(d) == server::Frame{});

  // Raw text becomes a single Typed segment and keeps its own cursor, here 2 of 4 characters. It
  // has no candidates but still reports one page, whereas an empty candidate list reports zero
  // pages.
  d.composed = server::RawText{.text = "?xyz", .cursor = 2};
  d.notice = "提示";
  server::Frame raw = server::build_frame(d);
  ASSERT_EQ(raw.preedit.size(), 1U);
  EXPECT_EQ(raw.preedit[0].text, "?xyz");
  EXPECT_EQ(raw.preedit[0].kind, core::SegmentKind::Typed);
  EXPECT_EQ(raw.cursor, 2U);
  EXPECT_THAT(raw.candidates.items, IsEmpty());
  // The largest 64-bit unsigned value, which a later test compares with server::kNoHighlight. Zero
  // would not do for "no row", as it stands for the first candidate.
  EXPECT_EQ(raw.highlight, 18446744073709551615ULL);
  EXPECT_EQ(raw.page, 0U);
  EXPECT_EQ(raw.page_count, 1U);
  EXPECT_EQ(raw.layout, platform::LayoutMode::Horizontal);
  EXPECT_EQ(raw.theme, platform::ThemeMode::Dark);
  EXPECT_EQ(raw.notice, "提示");

  // A pending translation wins over any composition state.
  d.composed = candidates_view(numbered_items(3), 5);
  // The sentence is set here and the notice still holds the text from the raw step, so their
  // absence from the frames below shows that a translation suppresses them, not that they were
  // never there.
  d.cloud_sentence = "句子";
  for (const auto& [state, text] :
       std::vector<std::pair<server::SelectionTranslation, std::string>>{
           {server::SelectionPending{}, "翻译中…"}, {server::SelectionReady{"hello"}, "hello"}}) {
    // Both states give a frame of the same shape, a single highlighted Cloud candidate. Only its
    // text differs: a placeholder while pending, the translation itself once ready.
    d.selection_translation = state;
    const server::Frame frame = server::build_frame(d);
    ASSERT_EQ(frame.candidates.items.size(), 1U) << text;
    EXPECT_EQ(frame.candidates.items[0], item(text, core::CandidateKind::Cloud));
    EXPECT_THAT(frame.preedit, IsEmpty());
    EXPECT_EQ(frame.cursor, 0U);
    EXPECT_EQ(frame.highlight, 0U);
    EXPECT_EQ(frame.page_count, 1U);
    EXPECT_EQ(frame.layout, platform::LayoutMode::Horizontal);
    EXPECT_EQ(frame.sentence, std::nullopt);
    EXPECT_EQ(frame.notice, std::nullopt);
  }
}

// d.highlight indexes the whole merged list, and build_frame splits it by the page size of 5. With
// 9 candidates, highlight 7 gives page 7 / 5 = 1 and row 7 % 5 = 2, and the page count rounds up
// to 2. With 6 candidates, 7 is first limited to the last index, 5, which gives page 1, row 0.
// With no candidates, page, row and page count are all 0.
TEST(BuildFrame, PagesAndHighlightFollowTheMergedIndex) {
  struct Case {
    int count;
    std::uint64_t highlight;
    std::uint64_t page;
    // Row within the shown page, unlike highlight above, which counts from the start of the merged
    // list.
    std::uint64_t shown_highlight;
    std::uint64_t page_count;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {9, 0, 0, 0, 2, {"c0", "c1", "c2", "c3", "c4"}},
      {9, 7, 1, 2, 2, {"c5", "c6", "c7", "c8"}},
      // The list shrank under the highlight: the last candidate is shown.
      {6, 7, 1, 0, 2, {"c5"}},
      {5, 4, 0, 4, 1, {"c0", "c1", "c2", "c3", "c4"}},
      {0, 3, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    // The pager below is built by hand, so its page size is kept equal to the style's. Typing
    // produces the same agreement, as FollowsTheComposition checks.
    DispatcherHarness h = make_dispatcher(kFixtureDictionary, style_with_page_size(5));
    server::Dispatcher& d = h.dispatcher;
    d.composed = candidates_view(numbered_items(c.count), 5);
    d.highlight = c.highlight;
    d.cloud_sentence = "整句";
    d.notice = "通知";
    const server::Frame frame = server::build_frame(d);
    EXPECT_EQ(frame.page, c.page) << c.count << "/" << c.highlight;
    EXPECT_EQ(frame.highlight, c.shown_highlight) << c.count << "/" << c.highlight;
    EXPECT_EQ(frame.page_count, c.page_count) << c.count << "/" << c.highlight;
    EXPECT_EQ(page_texts(frame), c.texts) << c.count << "/" << c.highlight;
    ASSERT_EQ(frame.preedit.size(), 1U);
    EXPECT_EQ(frame.preedit[0].text, "shi");
    EXPECT_EQ(frame.cursor, 3U);
    EXPECT_EQ(frame.sentence, "整句");
    EXPECT_EQ(frame.notice, "通知");
  }
}

// With three candidates at two per page, the frame holds c0 and c1. The table knows c0, which gets
// its gloss, but not c1, which stays without one; c2 is in the table too but lies on the second
// page.
TEST(BuildFrame, GlossesTheShownPageOnly) {
  DispatcherHarness h = make_dispatcher(kFixtureDictionary, style_with_page_size(2));
  server::Dispatcher& d = h.dispatcher;
  // with_translator is called on a moved engine and returns the one to keep, so the result has to
  // go back into d.engine before the dispatcher is used again.
  d.engine = std::move(d.engine).with_translator(
      std::make_unique<TableTranslator>(std::map<std::string, core::Translation, std::less<>>{
          {"c0", english_gloss({"zero"})}, {"c2", english_gloss({"two"})}}));
  d.composed = candidates_view(numbered_items(3), 2);
  server::Frame frame = server::build_frame(d);
  ASSERT_EQ(frame.candidates.items.size(), 2U);
  EXPECT_EQ(frame.candidates.items[0].translation, english_gloss({"zero"}));
  EXPECT_EQ(frame.candidates.items[1].translation, std::nullopt);
  // The pager keeps its candidates unglossed.
  const auto& view = std::get<server::ComposedCandidates>(d.composed);
  EXPECT_EQ(view.pager.local()[0].translation, std::nullopt);
}

// A recorded gloss is a pair of language and word, and duplicates are judged on both parts. The
// order of first appearance on the page is kept.
TEST(RecordShownGlosses, KeepsEachPairOnceAndSkipsEnglishCandidates) {
  DispatcherHarness h = make_dispatcher();
  server::Dispatcher& d = h.dispatcher;
  // This entry is missing from the result below: each call replaces the record with the glosses of
  // the given page and does not append to it.
  d.engine.shown_glosses = {core::ShownGloss{.language = core::Language::English, .word = "old"}};
  core::CandidateItem a = item("你");
  a.translation = english_gloss({"you", "thou"});
  core::CandidateItem b = item("您");
  b.translation = english_gloss({"you"});
  core::CandidateItem english = item("hello", core::CandidateKind::English);
  english.translation = core::Translation{
      .language = core::Language::Chinese,
      .senses = {core::Sense{.part_of_speech = std::nullopt, .text = "你好", .reading = {}}}};
  core::CandidateItem japanese = item("猫");
  japanese.translation = core::Translation{
      .language = core::Language::Japanese,
      .senses = {core::Sense{.part_of_speech = std::nullopt, .text = "you", .reading = {}}}};
  // Traced in order: 你 adds "you" and "thou"; the English candidate is skipped with its Chinese
  // gloss; 您 repeats "you" and adds nothing; 泥 has no translation; 猫 adds "you" again because its
  // language is Japanese. Three entries remain.
  const std::vector<core::CandidateItem> page = {a, english, b, item("泥"), japanese};

  server::record_shown_glosses(d, page);
  EXPECT_THAT(d.engine.shown_glosses,
              ElementsAre(core::ShownGloss{core::Language::English, "you"},
                          core::ShownGloss{core::Language::English, "thou"},
                          core::ShownGloss{core::Language::Japanese, "you"}));
}

// Follows a composition from typing to commit: the letters produce a candidate view with the
// syllables separated in the preedit, and Space takes the dispatcher back to having nothing
// composed.
TEST(RefreshComposedView, FollowsTheComposition) {
  DispatcherHarness h = make_dispatcher();
  server::Dispatcher& d = h.dispatcher;
  type(d, "nihao");
  const auto* view = std::get_if<server::ComposedCandidates>(&d.composed);
  ASSERT_NE(view, nullptr);
  EXPECT_THAT(server::build_frame(d).preedit,
              ElementsAre(core::PreeditSegment{"ni'hao", core::SegmentKind::Typed}));
  EXPECT_EQ(view->pager.page_size(), d.style.page_size);
  ASSERT_GT(view->pager.size(), 0U);
  EXPECT_EQ(view->pager.local()[0].text, "你好");

  // This text goes into cloud requests as what stands before the caret. A commit changes what
  // stands there, so the press below has to discard it.
  d.engine.set_surrounding_text("前文");
  // view points into d.composed, and this press replaces the value held there, so the pointer must
  // not be used from here on.
  press(d, U' ');
  EXPECT_TRUE(std::holds_alternative<std::monostate>(d.composed));
  EXPECT_EQ(d.engine.surrounding_text, std::nullopt);
  EXPECT_EQ(d.typing_since, std::nullopt);
}

// The dictionary lets the same six letters be read in two ways: 可能 takes them as ke + neng, while
// 肯 takes ken and leaves eng. The preedit has to follow whichever candidate is highlighted.
TEST(BuildFrame, ThePreeditReadsTheLettersAsTheHighlightedCandidateDoes) {
  DispatcherHarness h = make_dispatcher("可能\tke neng\t900\n"
                                        "肯\tken\t500\n"
                                        "恩\ten\t100\n"
                                        "可\tke\t400\n");
  server::Dispatcher& d = h.dispatcher;
  type(d, "keneng");
  const auto* view = std::get_if<server::ComposedCandidates>(&d.composed);
  ASSERT_NE(view, nullptr);
  const auto& local = view->pager.local();
  ASSERT_FALSE(local.empty());
  EXPECT_EQ(local[0].text, "可能");
  // Sets the highlight directly and rebuilds the frame, with no key press between. The cursor must
  // sit at the end of the displayed text, separator included: "ke'neng" gives 7, although six
  // letters were typed.
  const auto shown = [&](std::uint64_t highlight) {
    d.highlight = highlight;
    const server::Frame frame = server::build_frame(d);
    EXPECT_EQ(frame.cursor, frame.preedit.empty() ? 0 : frame.preedit[0].text.size());
    return frame.preedit;
  };
  EXPECT_THAT(shown(0), ElementsAre(core::PreeditSegment{"ke'neng", core::SegmentKind::Typed}));
  // Found by its text, so the test does not depend on how the shorter candidates are ranked. Its
  // index in the local list can serve as the highlight because no cloud words have been merged
  // here.
  const auto ken = std::find_if(local.begin(), local.end(),
                                [](const core::CandidateItem& c) { return c.text == "肯"; });
  ASSERT_NE(ken, local.end());
  EXPECT_THAT(shown(static_cast<std::uint64_t>(ken - local.begin())),
              ElementsAre(core::PreeditSegment{"ken'eng", core::SegmentKind::Typed}));
}

TEST(RefreshComposedView, LettersWithoutAnyReadingAreShownAsTyped) {
  DispatcherHarness h = make_dispatcher();
  server::Dispatcher& d = h.dispatcher;
  auto cloud = std::make_shared<PredictorState>();
  d.engine.set_predictor(std::make_unique<FakePredictor>(cloud));
  type(d, "i");
  // Read after the first letter, so that the difference checked below comes from the second press
  // alone.
  const std::uint64_t generation = d.engine.generation;
  const Pressed pressed = press(d, U'i');
  const auto* raw = std::get_if<server::RawText>(&d.composed);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->text, "ii");
  EXPECT_EQ(raw->cursor, 2U);
  // An answer for the earlier letters would no longer fit.
  EXPECT_EQ(d.engine.generation, generation + 1);
  ASSERT_EQ(pressed.frame.preedit.size(), 1U);
  EXPECT_EQ(pressed.frame.preedit[0].text, "ii");
  EXPECT_EQ(pressed.frame.highlight, server::kNoHighlight);
  EXPECT_EQ(pressed.frame.page_count, 1U);

  // Left moves the cursor within the raw text from 2 to 1. std::get throws if d.composed holds
  // another alternative, so this also checks that the key did not end the raw state.
  press(d, virtual_key(kLeft));
  EXPECT_EQ(std::get<server::RawText>(d.composed).cursor, 1U);
}

// The question mode needs the cloud: without it the notice says so, and the letters are
// offered as the word they spell, which Space commits; with the cloud on, no notice.
TEST(RefreshComposedView, AQuestionWithoutTheCloudSaysTheModeNeedsIt) {
  DispatcherHarness h = make_dispatcher();
  server::Dispatcher& d = h.dispatcher;
  // The list entry ties the typed letters "usb" to the displayed form "USB", which is why the
  // candidate and the committed text are in capitals.
  d.engine.english_words = *dictionary::parse_word_list("USB\tusb\t4529\n");
  const Pressed asked = type(d, "usb");
  EXPECT_EQ(asked.frame.notice, "问字模式需要云端");
  ASSERT_EQ(asked.frame.candidates.items.size(), 1U);
  EXPECT_EQ(asked.frame.candidates.items[0].text, "USB");
  EXPECT_EQ(press(d, U' ').commit, "USB");

  EXPECT_EQ(type(d, "ni").frame.notice, std::nullopt);
  // Clears the letters typed just before, so that the next "usb" starts a composition of its own
  // and is not appended to "ni".
  press(d, virtual_key(kEscape));
  d.engine.set_predictor(std::make_unique<FakePredictor>(std::make_shared<PredictorState>()));
  const Pressed answered = type(d, "usb");
  EXPECT_EQ(answered.frame.notice, std::nullopt);
  // The local word is not offered while a predictor is set, and the fake one has given no answer,
  // so the list is empty.
  EXPECT_TRUE(answered.frame.candidates.items.empty());
}

TEST(RefreshComposedView, AsksTheCloudWithTheTextBeforeTheCaret) {
  DispatcherHarness h = make_dispatcher();
  server::Dispatcher& d = h.dispatcher;
  auto cloud = std::make_shared<PredictorState>();
  d.engine.set_predictor(std::make_unique<FakePredictor>(cloud));
  d.current_session = kSession;
  // Letters go straight into the engine instead of through key events, so the surrounding text is
  // in place before the single refresh below and exactly one request is sent.
  d.engine.type_letter(U'n');
  d.engine.type_letter(U'i');
  d.engine.set_surrounding_text("今天天气");
  server::refresh_composed_view(d);
  ASSERT_EQ(cloud->requests.size(), 1U);
  EXPECT_EQ(cloud->requests[0].before, "今天天气");
  EXPECT_EQ(cloud->requests[0].after, "");
  EXPECT_EQ(cloud->requests[0].kind, core::PromptKind::Compose);

  // Emptying the composition drops any answer still on its way.
  const std::uint64_t generation = d.engine.generation;
  d.engine.clear_composition();
  server::refresh_composed_view(d);
  // Clearing and refreshing together raise the generation by exactly one.
  EXPECT_EQ(d.engine.generation, generation + 1);
}

// Of the two words in the first answer, 你 is already offered locally, so only one enters the
// pager's cloud list and neither appears twice in the merged list. The sentence is kept apart from
// the words and reaches the frame through d.cloud_sentence.
TEST(TakeCloudResults, MergesWordsAndReplacesTheSentence) {
  DispatcherHarness h = make_dispatcher(kFixtureDictionary, style_with_page_size(5));
  server::Dispatcher& d = h.dispatcher;
  auto cloud = std::make_shared<PredictorState>();
  d.engine.set_predictor(std::make_unique<FakePredictor>(cloud));
  type(d, "ni");
  ASSERT_FALSE(cloud->requests.empty());

  cloud->answer({core::PredictedWord{.text = "尼", .syllables = {"ni"}, .reading = std::nullopt},
                 core::PredictedWord{.text = "你", .syllables = {"ni"}, .reading = std::nullopt}},
                "你呢");
  server::take_cloud_results(d);
  const std::vector<std::string> merged = merged_texts(d);
  EXPECT_EQ(std::count(merged.begin(), merged.end(), "尼"), 1);
  EXPECT_EQ(std::count(merged.begin(), merged.end(), "你"), 1); // already a local candidate
  EXPECT_EQ(d.cloud_sentence, "你呢");
  const auto& view = std::get<server::ComposedCandidates>(d.composed);
  ASSERT_EQ(view.pager.cloud().size(), 1U);
  EXPECT_EQ(view.pager.cloud()[0].kind, core::CandidateKind::Cloud);
  EXPECT_EQ(server::build_frame(d).sentence, "你呢");

  // Words without a sentence clear the earlier one.
  cloud->answer({core::PredictedWord{.text = "尼", .syllables = {"ni"}, .reading = std::nullopt}},
                std::nullopt);
  server::take_cloud_results(d);
  EXPECT_EQ(d.cloud_sentence, std::nullopt);
}

// Nothing has been typed, so both the words and the sentence have to go. build_frame copies
// d.cloud_sentence into the frame of a composition, so a sentence kept here could turn up beside
// letters it has nothing to do with.
TEST(TakeCloudResults, DropsWordsWithNothingToMergeInto) {
  DispatcherHarness h = make_dispatcher();
  server::Dispatcher& d = h.dispatcher;
  auto cloud = std::make_shared<PredictorState>();
  d.engine.set_predictor(std::make_unique<FakePredictor>(cloud));
  cloud->answer({core::PredictedWord{.text = "尼", .syllables = {"ni"}, .reading = std::nullopt}},
                "你呢");
  server::take_cloud_results(d);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(d.composed));
  EXPECT_EQ(d.cloud_sentence, std::nullopt);
}

// The shortcut asks for the selected text, the client's reply puts the translation into the
// pending state, and an answer with neither words nor a sentence has to end that state. Otherwise
// the placeholder would stay on screen.
TEST(TakeCloudResults, ATranslationWithoutTextClosesIt) {
  DispatcherHarness h = make_dispatcher();
  server::Dispatcher& d = h.dispatcher;
  auto cloud = std::make_shared<PredictorState>();
  d.engine.set_predictor(std::make_unique<FakePredictor>(cloud));
  d.style.translate_selection = {.key = 't', .modifiers = {.alt = true, .ctrl = true}};
  press(d, char_key(U't', {.ctrl = true, .alt = true}));
  // Stands for the client's reply to the request that the shortcut started, so it must come after
  // the press. The number 1 fits because this new dispatcher has made no earlier request.
  server::handle_selection_request(
      d,
      server::request::Selection{.session = kSession, .request = 1, .text = "hello", .rect = {}});
  ASSERT_EQ(d.selection_translation, server::SelectionTranslation{server::SelectionPending{}});

  // Capturing starts only here, so the count of one below covers just what is logged while the
  // answer is taken.
  base::ScopedLogCapture logs;
  cloud->answer({}, std::nullopt);
  server::take_cloud_results(d);
  EXPECT_EQ(d.selection_translation, server::SelectionTranslation{});
  const auto info = logs->with_message("翻译选中文字：云端没有给出译文");
  ASSERT_EQ(info.size(), 1U);
  EXPECT_EQ(info[0].level, base::LogLevel::Info);
  EXPECT_EQ(info[0].target, "kestrune_windows_server::dispatch::composed");
}

// Gives the fields non-default values first, so that a reset missed by end_composition shows up
// below. A value left over would leak into the next composition, for example as a highlight on the
// second candidate or an outdated notice.
TEST(EndComposition, ResetsTheViewAndHidesTheWindow) {
  DispatcherHarness h = make_dispatcher();
  server::Dispatcher& d = h.dispatcher;
  type(d, "ni");
  d.engine.set_surrounding_text("前文");
  d.highlight = 1;
  d.highlight_moved = true;
  d.cloud_sentence = "你呢";
  d.notice = "通知";
  d.caret = server::ScreenRect{1, 2, 3, 4};
  // Written by hand to stand for a window already on screen, since no push has recorded a view
  // with this caret.
  d.shown_view.emplace(server::build_frame(d), *d.caret);
  d.selection_translation = server::SelectionPending{};
  d.pending_selection = 3;
  d.typing_since = d.now();
  d.rescore_wait_since = d.now();

  server::end_composition(d);
  EXPECT_TRUE(d.engine.composition.empty());
  EXPECT_EQ(d.engine.surrounding_text, std::nullopt);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(d.composed));
  EXPECT_EQ(d.selection_translation, server::SelectionTranslation{});
  EXPECT_EQ(d.pending_selection, std::nullopt);
  EXPECT_EQ(d.cloud_sentence, std::nullopt);
  EXPECT_EQ(d.notice, std::nullopt);
  EXPECT_EQ(d.highlight, 0U);
  EXPECT_FALSE(d.highlight_moved);
  EXPECT_EQ(d.caret, std::nullopt);
  EXPECT_EQ(d.shown_view, std::nullopt);
  EXPECT_EQ(d.typing_since, std::nullopt);
  EXPECT_EQ(d.rescore_wait_since, std::nullopt);
  EXPECT_EQ(h.log->calls.back(), "candidate.hide");
  // Compares the whole frame as a last check: a leftover field that build_frame still reads would
  // make it differ from the empty one, even if it is not listed above.
  EXPECT_TRUE(server::build_frame(d) == server::Frame{});
}

// Through the dispatcher's requests: the window follows the caret and is not repainted by
// polls that change nothing.
TEST(CandidateWindow, ShownNextToTheCaretOfTheCompositionAndOnlyWhenChanged) {
  DispatcherHarness h = make_dispatcher();
  server::Dispatcher& d = h.dispatcher;
  const server::SessionId session{1};
  // Reports the caret as a client would, so the dispatcher itself stores the rectangle and decides
  // whether to show the window; the tests above write d.caret directly.
  const auto position = [&](server::ScreenRect rect) {
    server::dispatch_client_message(
        d, server::ClientMessage{
               server::ClientMessage::PositionCandidates{.session = session, .rect = rect}});
  };
  const auto poll = [&] {
    server::dispatch_client_message(
        d, server::ClientMessage{server::ClientMessage::Poll{.session = session}});
  };
  server::dispatch_client_message(d, open_session(session, "notepad.exe"));

  // A caret reported while nothing is composed is forgotten at once.
  position({1, 1, 2, 2});
  type_keys(d, session, "ni");
  EXPECT_EQ(h.log->count("candidate.show"), 0U);

  // The composition has not changed since "ni" was typed, so the arrival of a caret is enough on
  // its own to trigger the first show.
  position({10, 20, 30, 40});
  EXPECT_EQ(h.log->count("candidate.show"), 1U);
  poll();
  poll();
  EXPECT_EQ(h.log->count("candidate.show"), 1U);
  // Two of the four numbers move by 1, and even that small a change is enough to show the window
  // again.
  position({11, 20, 31, 40});
  EXPECT_EQ(h.log->count("candidate.show"), 2U);
  // No new position is sent with this letter. The last rectangle is kept for as long as the
  // composition goes on, so the changed frame appears there at once and the count goes from 2 to
  // 3.
  type_keys(d, session, "h");
  EXPECT_EQ(h.log->count("candidate.show"), 3U);
  EXPECT_EQ(h.log->shown.back().second, (server::ScreenRect{11, 20, 31, 40}));

  // Escape ends the composition and drops the caret with it. The "n" typed afterwards therefore
  // has no position to appear at, and the count of shows stays at 3.
  const auto reply = server::dispatch_client_message(
      d, key_message(session, server::KeyEvent{.virtual_key = kEscape}));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(h.log->calls.back(), "candidate.hide");
  EXPECT_EQ(d.caret, std::nullopt);
  type_keys(d, session, "n");
  EXPECT_EQ(h.log->count("candidate.show"), 3U);
}

} // namespace
} // namespace kestrune::testing
