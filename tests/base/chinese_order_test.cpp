#include "kestrune/base/chinese_order.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kestrune/base/internal/gb2312_code.h"

namespace kestrune::base {
namespace {

TEST(ChineseOrder, PutsEverydayWordsInPinyinOrderAfterLatinText) {
  std::vector<std::string> titles{"饮食", "成语",     "IT",   "地名", "动物", "汽车",
                                  "财经", "历史人物", "法律", "医学", "诗词", "Zoo"};
  std::sort(titles.begin(), titles.end(), [](const std::string& a, const std::string& b) {
    return chinese_sort_key(a) < chinese_sort_key(b);
  });
  EXPECT_THAT(titles, ::testing::ElementsAre("IT", "Zoo", "财经", "成语", "地名", "动物", "法律",
                                             "历史人物", "汽车", "诗词", "医学", "饮食"));
}

TEST(ChineseOrder, RarerCharactersComeAfterTheEverydayOnesAndTheRestByCodePoint) {
  // 座 ends GB 2312's first level, 亍 begins its second; 丟 and 𠀀 are not in it, é only among
  // its symbols.
  EXPECT_EQ(internal::gb2312_code(U'啊'), 0xB0A1);
  EXPECT_EQ(internal::gb2312_code(U'座'), 0xD7F9);
  EXPECT_EQ(internal::gb2312_code(U'亍'), 0xD8A1);
  EXPECT_EQ(internal::gb2312_code(U'丟'), std::nullopt);
  EXPECT_EQ(internal::gb2312_code(U'𠀀'), std::nullopt);
  std::vector<std::string> texts{"𠀀", "é", "丟", "亍", "座", "a"};
  std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
    return chinese_sort_key(a) < chinese_sort_key(b);
  });
  EXPECT_THAT(texts, ::testing::ElementsAre("a", "座", "亍", "é", "丟", "𠀀"));
  // A longer text after its own beginning.
  EXPECT_LT(chinese_sort_key("历史"), chinese_sort_key("历史人物"));
}

} // namespace
} // namespace kestrune::base
