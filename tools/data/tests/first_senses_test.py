"""Tests of the check of the first English senses behind `make data`: a row of the reviewed
table must name the word's own definitions and lead its gloss; among the most frequent
characters the table does not hold, a first sense that is marked or read in another reading than
the character's main one fails it unless the character is reviewed, and a reviewed character
that passes fails it too; the committed files read.

    python3 tools/data/tests/first_senses_test.py
"""

import os
import sys
import tempfile
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "convert"))

import first_senses  # noqa: E402
import glossaries  # noqa: E402
from glossaries import dictionary_readings  # noqa: E402
from own_words_test import assert_line_stops_the_build  # noqa: E402

EXCEPTIONS = os.path.join(here, "..", "first-senses.tsv")

# The dictionary's characters, most frequent first (听 read ting, not yin), and two words.
DICTIONARY = ["的\tde\t900", "的\tdi\t50", "听\tting\t800", "听\tyin\t1", "后\thou\t700",
              "彭\tpeng\t600", "兹\tzi\t500", "以后\tyi hou\t990", "罕\than\t1"]

CEDICT = [
    ["的", "的", "de5", "of; ~'s (possessive particle)", [], []],
    ["的", "的", "di4", "(bound form) bull's-eye; target", [], []],
    ["听", "听", "yin3", "smile (archaic)", [], []],
    ["聽", "听", "ting1", "to listen to; to hear", [], []],
    ["后", "后", "hou4", "empress", [], []],
    ["後", "后", "hou4", "behind", [], []],
    ["彭", "彭", "Peng2", "surname Peng", [], []],
    ["聽", "听", "ting1", "(bound form) to heed", [], []],
    ["行", "行", "xing2", "all right; OK", [], []],
    ["行", "行", "hang2", "(bound form) row; line", [], []],
]


def found(glossary_lines, top=5):
    with tempfile.TemporaryDirectory() as folder:
        paths = {}
        for name, lines in [("dict.tsv", DICTIONARY), ("glossary-en.tsv", glossary_lines)]:
            paths[name] = os.path.join(folder, name)
            with open(paths[name], "w", encoding="utf-8") as out:
                out.write("# lines\n" + "".join(line + "\n" for line in lines))
        characters = first_senses.frequent_characters(dictionary_readings(paths["dict.tsv"]), top)
        senses = first_senses.first_senses(paths["glossary-en.tsv"])
    by_word = first_senses.entries_by_word(CEDICT, {char for char, _main in characters})
    own = {char: first_senses.own_senses(char, main, by_word[char], {})
           for char, main in characters}
    return characters, first_senses.faults(characters, senses,
                                           first_senses.sense_readings(by_word), own)


class FirstSensesTest(unittest.TestCase):
    def test_the_most_frequent_characters_are_checked_by_their_main_reading(self):
        characters, _ = found([])
        self.assertEqual(characters, [("的", "de"), ("听", "ting"), ("后", "hou"),
                                      ("彭", "peng"), ("兹", "zi")])

    def test_glossaries_that_pass_and_fail(self):
        # (first senses of the glossary, the characters it fails on); 罕 is not among the 5
        # most frequent, and a character without a gloss passes
        cases = [
            (["的\tof; ~'s (possessive particle)", "听\tto listen to; to hear", "后\tbehind",
              "罕\t(literary) rare"], []),
            # a marked sense, in the sense's own reading or found through CC-CEDICT; a surname
            # is a name, not a marked sense
            (["听\tsmile (archaic)", "彭\tsurname Peng", "兹\t(literary) this"],
             ["听", "兹"]),
            # a bound form first where the character has a sense of its own
            (["听\t(bound form) to heed"], ["听"]),
            # an unmarked sense of an entry in another reading
            (["的\t(bound form) bull's-eye; target"], ["的"]),
            (["的\t(bound form) bull's-eye; target|dì"], ["的"]),
            (["的\tof; ~'s (possessive particle)|de"], []),
            # a text CC-CEDICT does not have under the character: no entry in the main reading
            (["后\tafter"], ["后"]),
        ]
        for lines, failing in cases:
            _, faults = found(lines)
            self.assertEqual([char for char, _fault in faults], failing, (lines, faults))

    def test_reviewed_characters_pass_and_must_still_be_needed(self):
        characters, faults = found(["听\tsmile (archaic)", "兹\t(literary) this"])
        cases = [
            ({"兹": "literary", "听": "why"}, []),
            ({"兹": "literary"}, ["听"]),
            # one that passes, and one that is not among the checked
            ({"兹": "literary", "听": "why", "后": "why"}, ["后"]),
            ({"兹": "literary", "听": "why", "罕": "why"}, ["罕"]),
        ]
        for listed, failing in cases:
            problems = first_senses.problems(characters, faults, listed)
            self.assertEqual([p[0] for p in problems], failing, (listed, problems))

    def test_the_committed_list_reads_and_a_bad_line_stops_the_build(self):
        listed = first_senses.read_exceptions(EXCEPTIONS)
        table = glossaries.read_reviewed_senses(ReviewedTableTest.TABLE)
        self.assertFalse(set(listed) & set(table), "reviewed twice")
        for line in ["彭", "彭\t ", "彭祖\twhy", "a\twhy", "彭\twhy\textra", "彭\twhy\n彭\twhy"]:
            assert_line_stops_the_build(self, first_senses.read_exceptions, line)


class ReviewedTableTest(unittest.TestCase):
    TABLE = os.path.join(here, "..", "everyday-senses.tsv")

    def test_a_row_must_be_the_words_own_and_lead_its_gloss(self):
        entries = [
            ["則", "则", "ze2", ["(literary) (conjunction used to express contrast with a previous "
                                "clause) but; then", "(bound form) standard; norm"], [], []],
            ["表", "表", "biao3", ["exterior surface", "a table (listing information)"], [], []],
            ["錶", "表", "biao3", "watch (timepiece)", [], []],
            ["結果", "结果", "jie2 guo3", ["outcome; result; consequence"], [], []],
            ["誒", "诶", "ei1", "variant of 欸[ei1]", [], []],
        ]
        by_word = first_senses.entries_by_word(entries, {"则", "表", "结果", "诶"})

        def row(pinyin, definitions):
            return glossaries.ReviewedSense(pinyin, definitions.split(" / "), "", 1)

        table = {"则": row("ze2", "(literary) (conjunction used to express contrast with a "
                                  "previous clause) but; then"),
                 "表": row("biao3", "a table (listing information) / watch (timepiece)"),
                 "结果": row("jie2 guo3", "outcome; result; consequence"),
                 "诶": row("ei1", "variant of 欸[ei1]")}
        built = {"则": ("but; then", None),
                 "表": ("a table (listing information); watch (timepiece)", None),
                 "结果": ("outcome; result; consequence", None),
                 # a pointer shows what the entry it names means
                 "诶": ("hey (variant of 欸)", None)}
        self.assertEqual(first_senses.table_faults(table, by_word, built), [])
        cases = [
            # the rules' sense where the row's should lead, and a word without a gloss
            ({"则": ("(bound form) standard; norm", None)}, table, ["则", "表", "结果", "诶"]),
            # a pointer not followed
            (dict(built, 诶=("variant of 欸", None)), table, ["诶"]),
            # a definition of another reading, one reworded, one of another character
            (built, dict(table, 则=row("ze4", "(bound form) standard; norm")), ["则"]),
            (built, dict(table, 表=row("biao3", "a table / watch (timepiece)")), ["表"]),
            (built, dict(table, 结果=row("jie2 guo3", "exterior surface")), ["结果"]),
        ]
        for senses, rows, failing in cases:
            faults = first_senses.table_faults(rows, by_word, senses)
            self.assertEqual([word for word, _fault in faults], failing, faults)

    def test_a_reviewed_character_needs_no_exception(self):
        characters, faults = found(["兹\t(literary) this"])
        problems = first_senses.problems(characters, faults, {"兹": "literary"}, {"兹": None})
        self.assertEqual([p[0] for p in problems], ["兹"], problems)

    def test_the_committed_table_reads_and_a_bad_line_stops_the_build(self):
        table = glossaries.read_reviewed_senses(self.TABLE)
        self.assertEqual(table["则"].pinyin, "ze2")
        self.assertEqual(table["号"].text(), "ordinal number; day of a month")
        # the everyday sense where the rules or an earlier review showed a misleading one, for
        # characters and words; a pointer with whatever the entry it names means
        cases = [("否", "not; to negate"), ("奎", "15th of the 28th constellations of Chinese "
                                                 "astronomy"),
                 ("虐", "brutal; oppressive; harsh"), ("视", "to look at"),
                 ("苕", "used in 红苕 (sweet potato or yam)"),
                 ("诶", "hey (used to draw attention) (variant of 欸)"),
                 ("楞", "to stare blankly (variant of 愣)"),
                 ("地方", "place; area; space"), ("作为", "as (in the capacity of); to view as"),
                 ("列表", "table; list"), ("输入", "to input"),
                 ("运行", "to function; to be in operation; to run")]
        for word, shown in cases:
            self.assertTrue(table[word].pattern(word).fullmatch(shown), word)
        self.assertEqual(table["地方"].pinyin, "di4 fang5")
        for line in ["被", "被\tbei4", "被\tbei4\t ", "被\tbei\tquilt", "被子\tbei4\tquilt",
                     "a\ta1\tx", "被\tbei4\tquilt\tsame\textra", "被\tbei4\ta / b / c / d",
                     "被\tbei4\tquilt / ", "被\tbei4\tquilt\n被\tbei4\tquilt"]:
            assert_line_stops_the_build(self, glossaries.read_reviewed_senses, line)


class SecondReadingTest(unittest.TestCase):
    def test_a_common_second_reading_shows_a_sense_of_its_own(self):
        characters = [("行", "xing")]
        unihan = {"行": {"kHanyuPinlu": "xíng(2943) háng(218)"}}
        by_word = first_senses.entries_by_word(CEDICT, {"行"})
        cases = [
            ({"行": [("all right; OK", "xíng"), ("(bound form) row; line", "háng")]}, []),
            ({"行": [("all right; OK", None), ("all right", None)]}, ["行"]),
            ({"行": [("all right; OK", None)]}, ["行"]),
        ]
        for glossary, failing in cases:
            faults = first_senses.reading_faults(characters, glossary, unihan, by_word)
            self.assertEqual([char for char, _fault in faults], failing, faults)
        # a second reading below the share is not asked for
        rare = {"行": {"kHanyuPinlu": "xíng(2943) háng(2)"}}
        self.assertEqual(first_senses.reading_faults(
            characters, {"行": [("all right; OK", None)]}, rare, by_word), [])


if __name__ == "__main__":
    unittest.main()
