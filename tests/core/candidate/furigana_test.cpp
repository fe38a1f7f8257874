#include "kestrune/core/candidate/furigana.h"

#include <string>

#include <gtest/gtest.h>

namespace kestrune::core {
namespace {

FuriganaRun kanji(std::string_view text, std::string_view reading) {
  return FuriganaRun{std::string(text), std::string(reading)};
}

FuriganaRun plain(std::string_view text) {
  return FuriganaRun{std::string(text), std::nullopt};
}

using Runs = std::vector<FuriganaRun>;

TEST(AlignFurigana, PutsTheReadingOverTheKanjiOnly) {
  const struct {
    std::string_view word;
    std::optional<std::string_view> reading;
    Runs expected;
  } cases[] = {
      {"今日", std::nullopt, {plain("今日")}},
      {"今日", "きょう", {kanji("今日", "きょう")}},
      {"食べる", "たべる", {kanji("食", "た"), plain("べる")}},
      {"食べる", "タベル", {kanji("食", "た"), plain("べる")}}, // readings come out in hiragana
      {"振り返る",
       "ふりかえる",
       {kanji("振", "ふ"), plain("り"), kanji("返", "かえ"), plain("る")}},
      {"時々", "ときどき", {kanji("時々", "ときどき")}},
      {"〆切", "しめきり", {kanji("〆切", "しめきり")}},
      {"すし", "すし", {plain("すし")}},
      {"すし", "のむ", {plain("すし")}}, // no kanji: the reading is not shown
      {"", "よみ", {plain("")}},
      {"食べる", "のむ", {kanji("食べる", "のむ")}},
      {"食べる", "タベマス", {kanji("食べる", "タベマス")}}, // the reading as given
      {"食べる", "", {kanji("食べる", "")}},
      {"食べる", "べる", {kanji("食べる", "べる")}}, // a kanji run needs a reading character
      {"お茶", "おちゃ", {plain("お"), kanji("茶", "ちゃ")}},
      {"お茶", "オチャ", {plain("お"), kanji("茶", "ちゃ")}},
      {"お茶", "おち", {plain("お"), kanji("茶", "ち")}},
      {"お茶", "お", {kanji("お茶", "お")}},
      {"サボる", "さぼる", {plain("サボる")}},
      {"コピー機", "コピーき", {plain("コピー"), kanji("機", "き")}},
      {"見る", "みる", {kanji("見", "み"), plain("る")}},
      {"見る", "みるる", {kanji("見", "みる"), plain("る")}}, // the first fit, shortest part first
      {"山田さん", "やまださん", {kanji("山田", "やまだ"), plain("さん")}},
      {"T字路", "ていじろ", {kanji("T字路", "ていじろ")}}, // T does not match the reading
      {"T字路", "Tじろ", {plain("T"), kanji("字路", "じろ")}},
      {"持ち込み禁止",
       "もちこみきんし",
       {kanji("持", "も"), plain("ち"), kanji("込", "こ"), plain("み"), kanji("禁止", "きんし")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(align_furigana(c.word, c.reading), c.expected)
        << c.word << " " << c.reading.value_or("(none)");
  }
}

TEST(AlignFurigana, BacktracksWhenAShortReadingLeavesTheKanaUnmatched) {
  // か is tried for 返 first; then え would have to match る.
  EXPECT_EQ(align_furigana("振り返る", "ふりかえる")[2], kanji("返", "かえ"));
  EXPECT_EQ(align_furigana("取り扱い", "とりあつかい"),
            (Runs{kanji("取", "と"), plain("り"), kanji("扱", "あつか"), plain("い")}));
  EXPECT_EQ(align_furigana("引き出し", "ひきだし"),
            (Runs{kanji("引", "ひ"), plain("き"), kanji("出", "だ"), plain("し")}));
}

TEST(AlignFurigana, GivesUpOnALongWordThatCannotBeAligned) {
  // Kanji and the kana "あ" alternate, the reading is all "あ" and ends in a letter no run
  // spells: every split fails, and plain backtracking would try exponentially many.
  std::string word;
  std::string reading;
  for (int i = 0; i < 400; ++i) {
    word += "字あ";
    reading += "ああ";
  }
  reading += "ん";
  EXPECT_EQ(align_furigana(word, reading), (Runs{kanji(word, reading)}));
  reading.resize(reading.size() - std::string_view("ん").size());
  EXPECT_EQ(align_furigana(word, reading).size(), 800u);
}

TEST(AlignFurigana, ASenseAlignsItsTextOverItsReading) {
  EXPECT_EQ(align_furigana(Sense{.text = "食べる", .reading = "たべる"}),
            (Runs{kanji("食", "た"), plain("べる")}));
  // English glosses and Chinese meanings carry no reading: one run of the whole text.
  EXPECT_EQ(align_furigana(Sense{.text = "to eat"}), (Runs{plain("to eat")}));
  EXPECT_EQ(align_furigana(Sense{.text = "食べる", .reading = "のむ"}),
            (Runs{kanji("食べる", "のむ")}));
}

TEST(KatakanaToHiragana, NormalisesKatakanaLettersOnly) {
  EXPECT_EQ(katakana_to_hiragana("アイウヴヵヶ"), U"あいうゔゕゖ");
  // ヷ (U+30F7), the long-vowel mark and the middle dot have no hiragana letter.
  EXPECT_EQ(katakana_to_hiragana("ヷー・漢a"), U"ヷー・漢a");
  EXPECT_EQ(katakana_to_hiragana("ァ"), U"ぁ");
  EXPECT_EQ(katakana_to_hiragana(""), U"");
}

} // namespace
} // namespace kestrune::core
