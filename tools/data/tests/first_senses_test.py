"""Tests of the check of the first English senses behind `make data`: among the most frequent
characters, a first sense that is marked or read in another reading than the character's main one
fails it unless the character is reviewed, and a reviewed character that passes fails it too;
the committed list reads.

    python3 tools/data/tests/first_senses_test.py
"""

import os
import sys
import tempfile
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "convert"))

import first_senses  # noqa: E402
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
    readings = first_senses.sense_readings(CEDICT, {char for char, _main in characters})
    return characters, first_senses.faults(characters, senses, readings)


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
            # a marked sense, in the sense's own reading or found through CC-CEDICT
            (["听\tsmile (archaic)", "彭\tsurname Peng", "兹\t(literary) this"],
             ["听", "彭", "兹"]),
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
        characters, faults = found(["听\tsmile (archaic)", "彭\tsurname Peng"])
        cases = [
            ({"彭": "a surname", "听": "why"}, []),
            ({"彭": "a surname"}, ["听"]),
            # one that passes, and one that is not among the checked
            ({"彭": "a surname", "听": "why", "后": "why"}, ["后"]),
            ({"彭": "a surname", "听": "why", "罕": "why"}, ["罕"]),
        ]
        for listed, failing in cases:
            problems = first_senses.problems(characters, faults, listed)
            self.assertEqual([p[0] for p in problems], failing, (listed, problems))

    def test_the_committed_list_reads_and_a_bad_line_stops_the_build(self):
        listed = first_senses.read_exceptions(EXCEPTIONS)
        self.assertIn("彭", listed)
        for line in ["彭", "彭\t ", "彭祖\twhy", "a\twhy", "彭\twhy\textra", "彭\twhy\n彭\twhy"]:
            assert_line_stops_the_build(self, first_senses.read_exceptions, line)


if __name__ == "__main__":
    unittest.main()
