// The generated dictionary of the benchmarks: about 500,000 entries under real pinyin
// syllables, words of one to four CJK characters, skewed frequencies, and a few real words so
// that lookups find what a user would. The same data as text and as a container written with
// the container writer.
#pragma once

#include "kestrune/dictionary/dictionary.h"

#include "tools/container_writer/container_writer.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::bench {

// The 405 syllables, without tones and with v for ü (lv, nve). Rows and weights go by position in
// this table, so adding, removing or moving a syllable changes the generated text and the data
// under every measurement.
inline const std::vector<std::string_view> kSyllables = {
    "a",     "ai",    "an",    "ang",    "ao",   "ba",    "bai",   "ban",   "bang",  "bao",
    "bei",   "ben",   "beng",  "bi",     "bian", "biao",  "bie",   "bin",   "bing",  "bo",
    "bu",    "ca",    "cai",   "can",    "cang", "cao",   "ce",    "cen",   "ceng",  "cha",
    "chai",  "chan",  "chang", "chao",   "che",  "chen",  "cheng", "chi",   "chong", "chou",
    "chu",   "chuai", "chuan", "chuang", "chui", "chun",  "chuo",  "ci",    "cong",  "cou",
    "cu",    "cuan",  "cui",   "cun",    "cuo",  "da",    "dai",   "dan",   "dang",  "dao",
    "de",    "dei",   "den",   "deng",   "di",   "dian",  "diao",  "die",   "ding",  "diu",
    "dong",  "dou",   "du",    "duan",   "dui",  "dun",   "duo",   "e",     "ei",    "en",
    "eng",   "er",    "fa",    "fan",    "fang", "fei",   "fen",   "feng",  "fo",    "fou",
    "fu",    "ga",    "gai",   "gan",    "gang", "gao",   "ge",    "gei",   "gen",   "geng",
    "gong",  "gou",   "gu",    "gua",    "guai", "guan",  "guang", "gui",   "gun",   "guo",
    "ha",    "hai",   "han",   "hang",   "hao",  "he",    "hei",   "hen",   "heng",  "hong",
    "hou",   "hu",    "hua",   "huai",   "huan", "huang", "hui",   "hun",   "huo",   "ji",
    "jia",   "jian",  "jiang", "jiao",   "jie",  "jin",   "jing",  "jiong", "jiu",   "ju",
    "juan",  "jue",   "jun",   "ka",     "kai",  "kan",   "kang",  "kao",   "ke",    "ken",
    "keng",  "kong",  "kou",   "ku",     "kua",  "kuai",  "kuan",  "kuang", "kui",   "kun",
    "kuo",   "la",    "lai",   "lan",    "lang", "lao",   "le",    "lei",   "leng",  "li",
    "lia",   "lian",  "liang", "liao",   "lie",  "lin",   "ling",  "liu",   "long",  "lou",
    "lu",    "luan",  "lun",   "luo",    "lv",   "lve",   "ma",    "mai",   "man",   "mang",
    "mao",   "me",    "mei",   "men",    "meng", "mi",    "mian",  "miao",  "mie",   "min",
    "ming",  "miu",   "mo",    "mou",    "mu",   "na",    "nai",   "nan",   "nang",  "nao",
    "ne",    "nei",   "nen",   "neng",   "ni",   "nian",  "niang", "niao",  "nie",   "nin",
    "ning",  "niu",   "nong",  "nou",    "nu",   "nuan",  "nuo",   "nv",    "nve",   "o",
    "ou",    "pa",    "pai",   "pan",    "pang", "pao",   "pei",   "pen",   "peng",  "pi",
    "pian",  "piao",  "pie",   "pin",    "ping", "po",    "pou",   "pu",    "qi",    "qia",
    "qian",  "qiang", "qiao",  "qie",    "qin",  "qing",  "qiong", "qiu",   "qu",    "quan",
    "que",   "qun",   "ran",   "rang",   "rao",  "re",    "ren",   "reng",  "ri",    "rong",
    "rou",   "ru",    "ruan",  "rui",    "run",  "ruo",   "sa",    "sai",   "san",   "sang",
    "sao",   "se",    "sen",   "seng",   "sha",  "shai",  "shan",  "shang", "shao",  "she",
    "shei",  "shen",  "sheng", "shi",    "shou", "shu",   "shua",  "shuai", "shuan", "shuang",
    "shui",  "shun",  "shuo",  "si",     "song", "sou",   "su",    "suan",  "sui",   "sun",
    "suo",   "ta",    "tai",   "tan",    "tang", "tao",   "te",    "teng",  "ti",    "tian",
    "tiao",  "tie",   "ting",  "tong",   "tou",  "tu",    "tuan",  "tui",   "tun",   "tuo",
    "wa",    "wai",   "wan",   "wang",   "wei",  "wen",   "weng",  "wo",    "wu",    "xi",
    "xia",   "xian",  "xiang", "xiao",   "xie",  "xin",   "xing",  "xiong", "xiu",   "xu",
    "xuan",  "xue",   "xun",   "ya",     "yan",  "yang",  "yao",   "ye",    "yi",    "yin",
    "ying",  "yo",    "yong",  "you",    "yu",   "yuan",  "yue",   "yun",   "za",    "zai",
    "zan",   "zang",  "zao",   "ze",     "zei",  "zen",   "zeng",  "zha",   "zhai",  "zhan",
    "zhang", "zhao",  "zhe",   "zhei",   "zhen", "zheng", "zhi",   "zhong", "zhou",  "zhu",
    "zhua",  "zhuai", "zhuan", "zhuang", "zhui", "zhun",  "zhuo",  "zi",    "zong",  "zou",
    "zu",    "zuan",  "zui",   "zun",    "zuo"};

// All rows together: 10 real words, 405 * 20 = 8,100 one-syllable rows, and 491,890 longer words
// to fill up.
inline constexpr int kEntries = 500'000;

// The dictionary text: one-syllable entries for every syllable (several characters each),
// then words of two to four syllables, common syllables more likely.
inline const std::string& dictionary_text() {
  // Built on the first call and kept until the program ends, so later calls cost nothing and the
  // reference stays valid.
  static const std::string text = [] {
    // The fixed seed repeats the same text in every run with one standard library. The standard
    // leaves the algorithms of the two distributions open, so another library may draw other
    // words. Adding, dropping or moving a draw changes what follows it.
    std::mt19937 random(2024);
    std::vector<double> weights;
    for (std::size_t i = 0; i < kSyllables.size(); ++i) {
      // 37 shares no factor with 405, so this scatters the ranks 0 to 404 over the table without
      // repeating one, and the heavy syllables are not bunched at its start. "a" (i = 0) has rank
      // 0 and weight 1, "ai" (i = 1) has rank 37 and about 0.18, "ben" (i = 11) has rank 407 % 405
      // = 2 and 0.8.
      weights.push_back(1.0 / (1.0 + static_cast<double>((i * 37) % kSyllables.size()) / 8.0));
    }
    std::discrete_distribution<std::size_t> syllable_of(weights.begin(), weights.end());
    std::uniform_int_distribution<std::uint32_t> character(0x4E00, 0x9FA5);
    std::string out;
    out.reserve(static_cast<std::size_t>(kEntries) * 24);
    const auto append_char = [&out](std::uint32_t cp) {
      // The three-byte UTF-8 form is enough because the code points drawn lie between U+4E00 and
      // U+9FA5: U+4E2D gives E4 B8 AD.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    };
    // A few real words, so that the queries below find what a user would.
    out +=
        "中国\tzhong guo\t90000\n中国人\tzhong guo ren\t40000\n中国人民\tzhong guo ren min\t30000\n"
        "宗国\tzong guo\t10\n时间\tshi jian\t80000\n时间管理\tshi jian guan li\t2000\n"
        "知道\tzhi dao\t90000\n指导\tzhi dao\t50000\n字道\tzi dao\t5\n你好\tni hao\t90000\n";
    // Counts the ten real rows above; change it with them, or the total no longer comes to
    // kEntries.
    int written = 10;
    for (std::string_view syllable : kSyllables) {
      // Twenty rows for each syllable, whatever its weight, so that a one-syllable key has several
      // candidates to rank.
      for (int i = 0; i < 20; ++i, ++written) {
        append_char(character(random));
        out += "\t" + std::string(syllable) + "\t" + std::to_string(random() % 100000) + "\n";
      }
    }
    for (; written < kEntries; ++written) {
      // Six draws in ten give two syllables at once; the others draw again and pick two, three or
      // four evenly. About 73% of the words get two, and 13% each get three and four.
      const int length = 2 + static_cast<int>(random() % 10 < 6 ? 0 : random() % 3);
      std::string key;
      for (int s = 0; s < length; ++s) {
        // The character goes straight into the row while its syllable waits in key, because the
        // whole word stands before the tab and the key after it.
        append_char(character(random));
        if (s)
          key.push_back(' ');
        key += kSyllables[syllable_of(random)];
      }
      // The divisor runs from 1 to 5000, so frequencies lie between 200 and 1,000,000 and about
      // half are 400 or less.
      const std::uint32_t frequency = static_cast<std::uint32_t>(1e6 / (1 + random() % 5000));
      out += "\t" + key + "\t" + std::to_string(frequency) + "\n";
    }
    return out;
  }();
  return text;
}

// Parses the text and writes the container on the first call only; later calls return the same
// path. Any failure ends the program, since there would be nothing to measure.
inline const std::filesystem::path& container_path() {
  static const std::filesystem::path path = [] {
    auto parsed = kestrune::dictionary::parse_dictionary_tsv(dictionary_text());
    if (!parsed)
      std::abort();
    // The entry count comes from the parsed dictionary, not from kEntries, so it matches the
    // sections. parsed stays in scope until write has returned, so whatever the sections refer to
    // is still alive by then.
    kestrune::tools::ContainerBuilder builder(kestrune::format::ContainerKind::Dictionary,
                                              {.name = "bench", .entries = parsed->entry_count()});
    builder.add_section(kestrune::format::section_tag("TEXT"), parsed->text().as_str());
    builder.add_section(kestrune::format::section_tag("KEYS"), parsed->keys().as_str());
    builder.add_table(kestrune::format::section_tag("INDX"), parsed->index().records());
    builder.add_table(kestrune::format::section_tag("SLOT"), parsed->slots().records());
    builder.add_table(kestrune::format::section_tag("ORDR"), parsed->order().records());
    const auto file = std::filesystem::temp_directory_path() / "kestrune-bench-dictionary.zk";
    if (!builder.write(file))
      std::abort();
    return file;
  }();
  return path;
}

} // namespace kestrune::bench
