/*
 * Holds the fixed list of pinyin spellings and turns a spelling or a position in that list into a
 * Syllable and back. Letters go through the process-wide trie, which is itself built from
 * syllable_table() and ends its lookup in from_index, so the list is the single source for both
 * directions. The list is a compile-time constant, so it is ready before the trie's first use,
 * whenever that comes. A Syllable carries just its position, which ties the meaning of a stored
 * index to the order of the list.
 */
#include "kestrune/core/parser/syllable.h"

#include <array>

#include "kestrune/core/parser/syllable_trie.h"

namespace kestrune::core {

namespace {

// A spelling's position here is its Syllable index, from a = 0 and yi = 12 to sun = 412, and also
// decides how two Syllables compare, so moving or inserting an entry renumbers those after it.
// Entries must be lowercase a-z, or building the trie is fatal, and at most six letters, as in
// zhuang, because PrefixMatch has room for six lengths. A repeated spelling would make from_text
// return the later index. Too few entries for kCount would still compile and leave empty views at
// the end.
constexpr std::array<std::string_view, Syllable::kCount> kSyllables = {
    "a",      "ai",    "an",    "ang",  "ao",    "e",     "ei",    "en",    "eng",    "er",
    "o",      "ou",    "yi",    "ya",   "yao",   "ye",    "you",   "yan",   "yin",    "yang",
    "ying",   "yong",  "yu",    "yue",  "yuan",  "yun",   "yo",    "wu",    "wa",     "wo",
    "wai",    "wei",   "wan",   "wen",  "wang",  "weng",  "ba",    "bo",    "bai",    "bei",
    "bao",    "ban",   "ben",   "bang", "beng",  "bi",    "bie",   "biao",  "bian",   "bin",
    "bing",   "bu",    "pa",    "po",   "pai",   "pei",   "pao",   "pou",   "pan",    "pen",
    "pang",   "peng",  "pi",    "pie",  "piao",  "pian",  "pin",   "ping",  "pu",     "ma",
    "mo",     "me",    "mai",   "mei",  "mao",   "mou",   "man",   "men",   "mang",   "meng",
    "mi",     "mie",   "miao",  "miu",  "mian",  "min",   "ming",  "mu",    "fa",     "fo",
    "fei",    "fou",   "fan",   "fen",  "fang",  "feng",  "fu",    "da",    "de",     "dai",
    "dei",    "dao",   "dou",   "dan",  "den",   "dang",  "deng",  "dong",  "di",     "dia",
    "die",    "diao",  "diu",   "dian", "ding",  "du",    "duo",   "dui",   "duan",   "dun",
    "ta",     "te",    "tai",   "tao",  "tou",   "tan",   "tang",  "teng",  "tong",   "ti",
    "tie",    "tiao",  "tian",  "ting", "tu",    "tuo",   "tui",   "tuan",  "tun",    "na",
    "ne",     "nai",   "nei",   "nao",  "nou",   "nan",   "nen",   "nang",  "neng",   "nong",
    "ni",     "nie",   "niao",  "niu",  "nian",  "nin",   "niang", "ning",  "nu",     "nuo",
    "nuan",   "nun",   "nv",    "nve",  "nue",   "la",    "le",    "lai",   "lei",    "lao",
    "lou",    "lan",   "lang",  "leng", "long",  "li",    "lia",   "lie",   "liao",   "liu",
    "lian",   "lin",   "liang", "ling", "lu",    "luo",   "luan",  "lun",   "lv",     "lve",
    "lue",    "lo",    "ga",    "ge",   "gai",   "gei",   "gao",   "gou",   "gan",    "gen",
    "gang",   "geng",  "gong",  "gu",   "gua",   "guo",   "guai",  "gui",   "guan",   "gun",
    "guang",  "ka",    "ke",    "kai",  "kei",   "kao",   "kou",   "kan",   "ken",    "kang",
    "keng",   "kong",  "ku",    "kua",  "kuo",   "kuai",  "kui",   "kuan",  "kun",    "kuang",
    "ha",     "he",    "hai",   "hei",  "hao",   "hou",   "han",   "hen",   "hang",   "heng",
    "hong",   "hu",    "hua",   "huo",  "huai",  "hui",   "huan",  "hun",   "huang",  "ji",
    "jia",    "jie",   "jiao",  "jiu",  "jian",  "jin",   "jiang", "jing",  "jiong",  "ju",
    "jue",    "juan",  "jun",   "qi",   "qia",   "qie",   "qiao",  "qiu",   "qian",   "qin",
    "qiang",  "qing",  "qiong", "qu",   "que",   "quan",  "qun",   "xi",    "xia",    "xie",
    "xiao",   "xiu",   "xian",  "xin",  "xiang", "xing",  "xiong", "xu",    "xue",    "xuan",
    "xun",    "zha",   "zhe",   "zhi",  "zhai",  "zhei",  "zhao",  "zhou",  "zhan",   "zhen",
    "zhang",  "zheng", "zhong", "zhu",  "zhua",  "zhuo",  "zhuai", "zhui",  "zhuan",  "zhun",
    "zhuang", "cha",   "che",   "chi",  "chai",  "chao",  "chou",  "chan",  "chen",   "chang",
    "cheng",  "chong", "chu",   "chua", "chuo",  "chuai", "chui",  "chuan", "chun",   "chuang",
    "sha",    "she",   "shi",   "shai", "shei",  "shao",  "shou",  "shan",  "shen",   "shang",
    "sheng",  "shu",   "shua",  "shuo", "shuai", "shui",  "shuan", "shun",  "shuang", "re",
    "ri",     "rao",   "rou",   "ran",  "ren",   "rang",  "reng",  "rong",  "ru",     "rua",
    "ruo",    "rui",   "ruan",  "run",  "za",    "ze",    "zi",    "zai",   "zei",    "zao",
    "zou",    "zan",   "zen",   "zang", "zeng",  "zong",  "zu",    "zuo",   "zui",    "zuan",
    "zun",    "ca",    "ce",    "ci",   "cai",   "cao",   "cou",   "can",   "cen",    "cang",
    "ceng",   "cong",  "cu",    "cuo",  "cui",   "cuan",  "cun",   "sa",    "se",     "si",
    "sai",    "sao",   "sou",   "san",  "sen",   "sang",  "seng",  "song",  "su",     "suo",
    "sui",    "suan",  "sun",
};

} // namespace

std::span<const std::string_view> syllable_table() {
  return kSyllables;
}

// An exact match, not a prefix match: zh gives nullopt although longer syllables start with it,
// and so does an empty text or one with a capital letter.
std::optional<Syllable> Syllable::from_text(std::string_view text) {
  return syllable_trie().find(text);
}

// The range check that text() relies on. It also makes the narrowing to 16 bits lossless, since
// the largest index let through is 412.
std::optional<Syllable> Syllable::from_index(std::size_t index) {
  if (index >= kCount) {
    return std::nullopt;
  }
  return Syllable(static_cast<std::uint16_t>(index));
}

// No bounds check is needed: the constructor is private and from_index refuses positions from
// kCount up. The view points at a string literal, so it stays valid after the Syllable is gone.
std::string_view Syllable::text() const {
  return kSyllables[index_];
}

} // namespace kestrune::core
