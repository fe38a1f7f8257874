// Candidate rows from frames: labels, page labels, glosses cut into styled pieces (reading,
// senses with their parts of speech, fresh senses, furigana), the cloud flag, and the caret
// counted in characters.
#include "apps/server/ui/candidate_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::server::candidate_model_test {

using core::CandidateItem;
using core::CandidateKind;
using core::Sense;
using ::testing::ElementsAre;

// Text and kind are set by name and the other fields keep their defaults, so an item has no
// reading and no translation until a test adds them.
CandidateItem item(std::string text, CandidateKind kind = CandidateKind::Chinese) {
  return CandidateItem{.text = std::move(text), .kind = kind};
}

// The senses keep the order given, which is also the order their pieces are expected in. The
// language is English unless named; the furigana test passes Japanese.
core::Translation translation(std::vector<Sense> senses,
                              core::Language language = core::Language::English) {
  return core::Translation{.language = language, .senses = std::move(senses)};
}

// The expected glosses are lists of these pieces, in the order they are painted from left to
// right: normal and accent carry words and readings, dim carries parts of speech, separators and
// furigana.
GlossSegment normal(std::string text) {
  return {std::move(text), GlossStyle::Normal};
}
GlossSegment accent(std::string text) {
  return {std::move(text), GlossStyle::Accent};
}
GlossSegment dim(std::string text) {
  return {std::move(text), GlossStyle::Dim};
}

// Frame pages count from 0 and labels from 1, so page 1 of 5 gives "2/5". With no page or a single
// one there is nothing to turn to, and the label is absent rather than "1/1".
TEST(CandidateModelFromFrame, PageLabelsAndRowsFollowTheFrame) {
  const struct {
    std::uint64_t page, page_count;
    std::optional<std::string> label;
  } table[] = {
      {0, 0, std::nullopt}, {0, 1, std::nullopt}, {0, 3, "1/3"}, {1, 5, "2/5"}, {4, 5, "5/5"},
  };
  for (const auto& row : table) {
    // No style is needed here: the label comes from page and page_count alone.
    CandidateModel model = initial_candidate_model(nullptr);
    Frame frame;
    frame.page = row.page;
    frame.page_count = row.page_count;
    set_candidate_model(model, frame);
    EXPECT_EQ(model.page_label, row.label) << row.page << "/" << row.page_count;
  }

  auto style = std::make_shared<const UiStyle>(make_ui_style(96, false));
  CandidateModel model = initial_candidate_model(style);
  EXPECT_TRUE(model.preedit.empty());
  // No highlight has a value of its own, because 0 already means the first row.
  EXPECT_EQ(model.highlight, kNoHighlight);
  EXPECT_EQ(model.layout, platform::LayoutMode::Vertical);
  EXPECT_EQ(model.theme, platform::ThemeMode::System);

  Frame frame;
  frame.preedit = {{"ni", core::SegmentKind::Typed}, {"hao", core::SegmentKind::Rest}};
  // Two characters in, the caret stands between the typed "ni" and the rest, "hao".
  frame.cursor = 2;
  frame.candidates.items = {item("你好"), item("拟好", CandidateKind::Cloud),
                            item("😀", CandidateKind::Emoji)};
  frame.highlight = 1;
  frame.page = 2; // the second page of a later frame still numbers its rows from 1
  frame.page_count = 3;
  frame.layout = platform::LayoutMode::Horizontal;
  frame.theme = platform::ThemeMode::Dark;
  frame.sentence = "你好世界";
  frame.notice = "已删除";
  set_candidate_model(model, frame);

  EXPECT_EQ(model.preedit, frame.preedit);
  EXPECT_EQ(model.cursor, 2u);
  // Labels follow the place on the page, not the candidate's kind: the cloud and emoji rows are
  // numbered along with the Chinese one.
  ASSERT_EQ(model.rows.size(), 3u);
  EXPECT_EQ(model.rows[0].label, "1");
  EXPECT_EQ(model.rows[2].label, "3");
  EXPECT_EQ(model.rows[1].text, "拟好");
  EXPECT_EQ(model.highlight, 1u);
  EXPECT_EQ(model.page_label, "3/3");
  EXPECT_EQ(model.layout, platform::LayoutMode::Horizontal);
  EXPECT_EQ(model.theme, platform::ThemeMode::Dark);
  EXPECT_EQ(model.sentence, "你好世界");
  EXPECT_EQ(model.notice, "已删除");
  EXPECT_EQ(model.style, style); // frames never change the style

  // The next frame replaces everything it carries.
  set_candidate_model(model, Frame{});
  // An empty frame carries no items, no label and no optional texts, so anything still set here
  // would be left over from the frame before.
  EXPECT_TRUE(model.rows.empty());
  EXPECT_FALSE(model.page_label);
  EXPECT_FALSE(model.sentence);
  EXPECT_FALSE(model.notice);
}

// The text is the same "x" for each kind, so the flag can only come from the kind.
TEST(CandidateModelRows, OnlyCloudCandidatesAreMarked) {
  const struct {
    CandidateKind kind;
    bool cloud;
  } table[] = {
      {CandidateKind::Chinese, false}, {CandidateKind::English, false},
      {CandidateKind::Cloud, true},    {CandidateKind::Shortcut, false},
      {CandidateKind::Emoji, false},   {CandidateKind::Sentence, false},
  };
  for (const auto& row : table) {
    EXPECT_EQ(format_gloss_segments(0, item("x", row.kind)).is_cloud, row.cloud)
        << static_cast<int>(row.kind);
  }
}

TEST(CandidateModelGloss, SensesReadingsAndPartsOfSpeech) {
  // The first argument is the row's index on the page, counted from 0: index 4 is labelled "5".
  // Without a reading or a translation the gloss is empty, with no stray separator.
  const CandidateRow bare = format_gloss_segments(4, item("开发"));
  EXPECT_EQ(bare.label, "5");
  EXPECT_EQ(bare.text, "开发");
  EXPECT_TRUE(bare.gloss.empty());

  // Only the first sense has a part of speech, so only it gets a prefix. The spaces belong to the
  // dim pieces, "v. " and the separator, which lets the pieces be set side by side with no gap
  // added.
  CandidateItem two_senses = item("开发");
  two_senses.translation =
      translation({Sense{.part_of_speech = core::PartOfSpeech::Verb, .text = "develop"},
                   Sense{.text = "exploit"}});
  EXPECT_THAT(format_gloss_segments(0, two_senses).gloss,
              ElementsAre(dim("v. "), normal("develop"), dim(" \u00B7 "), normal("exploit")));

  // The separator also follows a reading.
  CandidateItem with_reading = item("你好", CandidateKind::Cloud);
  with_reading.reading = "nǐ hǎo";
  with_reading.translation =
      translation({Sense{.part_of_speech = core::PartOfSpeech::Interjection, .text = "hello"}});
  // The reading comes first, and the part of speech stays with its own sense, behind the
  // separator. The item's cloud kind adds no piece to the gloss.
  EXPECT_THAT(format_gloss_segments(0, with_reading).gloss,
              ElementsAre(normal("nǐ hǎo"), dim(" \u00B7 "), dim("int. "), normal("hello")));

  // A reading alone is the whole gloss.
  CandidateItem reading_only = item("😀", CandidateKind::Emoji);
  reading_only.reading = "笑脸";
  EXPECT_THAT(format_gloss_segments(0, reading_only).gloss, ElementsAre(normal("笑脸")));
}

// Kana in the text are matched with the same kana in the reading, and the kanji between them take
// what is left. In 振り返る, り and る are found in ふりかえる, which leaves ふ for 振 and かえ for 返. For 食べる
// the reading のむ contains neither べ nor る, so it cannot be divided. Being fresh changes the
// sense's text from normal to accent, while its furigana and part of speech stay dim.
TEST(CandidateModelGloss, FreshJapaneseSensesWithFurigana) {
  CandidateItem japanese = item("回头");
  japanese.translation = translation({Sense{.part_of_speech = core::PartOfSpeech::Verb,
                                            .text = "振り返る",
                                            .reading = "ふりかえる",
                                            .fresh = true},
                                      Sense{.text = "食べる", .reading = "のむ"}},
                                     core::Language::Japanese);
  EXPECT_THAT(format_gloss_segments(0, japanese).gloss,
              ElementsAre(dim("v. "), accent("振"), dim("(ふ)"), accent("り"), accent("返"),
                          dim("(かえ)"), accent("る"), dim(" \u00B7 "),
                          // a reading that does not fit stays whole, after the whole text
                          normal("食べる"), dim("(のむ)")));
}

// The cursor counts characters, not bytes: 你 takes three bytes in UTF-8, yet cursor 1 stands after
// all of it. A cut by bytes would split the character and leave invalid text.
TEST(CandidateModelCaret, CountedInCharactersAndKeptInsideThePreedit) {
  CandidateModel model = initial_candidate_model(nullptr);
  // The count runs on across the segments: cursor 3 takes both characters of the first and one
  // letter of the second, giving "你好s". The preedit has five characters, so 5 and anything above
  // it give the whole text.
  model.preedit = {{"你好", core::SegmentKind::Typed}, {"shi", core::SegmentKind::Rest}};
  const struct {
    std::uint64_t cursor;
    std::string before;
  } table[] = {
      {0, ""},
      {1, "你"},
      {2, "你好"},
      {3, "你好s"},
      {5, "你好shi"},
      {6, "你好shi"},
      {kNoHighlight, "你好shi"}, // far past the end
  };
  for (const auto& row : table) {
    model.cursor = row.cursor;
    EXPECT_EQ(preedit_before_cursor(model), row.before) << row.cursor;
  }
  EXPECT_EQ(joined_preedit(model), "你好shi");
}

} // namespace kestrune::server::candidate_model_test
