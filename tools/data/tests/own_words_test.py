"""Tests of the project's own words in the dictionary converter: the committed file reads, its
words become dictionary rows under every spelling of their pinyin, and a line that is not a
word, its pinyin and a frequency stops the build.

    python3 tools/data/tests/own_words_test.py
"""

import os
import sys
import tempfile
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "convert"))

import dictionary  # noqa: E402

OWN_WORDS = os.path.join(here, "..", "own-words.tsv")


class OwnWordsTest(unittest.TestCase):
    def test_the_product_name_is_one_word(self):
        words = dictionary.read_own_words(OWN_WORDS)
        self.assertIn(("岚舟", ["lan", "zhou"], 200), words)
        self.assertIn(("岚舟", "lan zhou", 200, False, True), dictionary.own_rows(words))

    def test_rows_take_every_spelling_of_the_reading(self):
        rows = dictionary.own_rows([("略舟", ["lve", "zhou"], 7)])
        self.assertEqual([r[1] for r in rows], ["lve zhou", "lue zhou"])

    def test_a_bad_line_stops_the_build(self):
        for line in ["岚舟\tlan\t200", "岚舟\tlan zhou", "岚舟\tlan zhou\tmany", "ab\ta b\t1",
                     "岚舟\tlan zhoux\t1"]:
            with tempfile.NamedTemporaryFile("w", suffix=".tsv", encoding="utf-8",
                                             delete=False) as out:
                out.write("# words\n" + line + "\n")
            try:
                with self.assertRaises(SystemExit, msg=line):
                    dictionary.read_own_words(out.name)
            finally:
                os.remove(out.name)


if __name__ == "__main__":
    unittest.main()
