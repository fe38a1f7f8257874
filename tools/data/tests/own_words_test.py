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
import language_model  # noqa: E402

OWN_WORDS = os.path.join(here, "..", "own-words.tsv")
OWN_COUNTS = os.path.join(here, "..", "own-counts.tsv")


def assert_line_stops_the_build(test, read, line):
    """`read` of a file of one comment and `line` stops the build."""
    with tempfile.NamedTemporaryFile("w", suffix=".tsv", encoding="utf-8", delete=False) as out:
        out.write("# lines\n" + line + "\n")
    try:
        with test.assertRaises(SystemExit, msg=line):
            read(out.name)
    finally:
        os.remove(out.name)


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
            assert_line_stops_the_build(self, dictionary.read_own_words, line)


class OwnCountsTest(unittest.TestCase):
    def test_a_share_raises_a_count_and_never_lowers_one(self):
        unigram = {"<s>": 50, "收到": 10, "上帝": 970, "的": 20}
        floors = [("收到", 100000.0), ("的", 1.0)]
        result = language_model.own_count_floors(dict(unigram), floors, {"收到", "上帝", "的"})
        # a tenth of the 1000 words, the start row left out of the total
        self.assertEqual(result, {"<s>": 50, "收到": 100, "上帝": 970, "的": 20})

    def test_the_committed_file_reads_and_a_bad_line_stops_the_build(self):
        self.assertIn(("收到", 300.0), language_model.read_own_counts(OWN_COUNTS))
        for line in ["收到", "收到\tmany", "收到\t0", "\t5", "收到\t5\t6"]:
            assert_line_stops_the_build(self, language_model.read_own_counts, line)
        with self.assertRaises(SystemExit):
            language_model.own_count_floors({"的": 1}, [("收到", 5.0)], {"的"})


if __name__ == "__main__":
    unittest.main()
