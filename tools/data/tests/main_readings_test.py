"""Tests of the check of the characters' main readings behind `make data`: a built dictionary
whose most frequent reading of a character is neither Unihan's nor the reviewed one fails it, and
so does a reviewed entry that is no longer needed; the committed list reads.

    python3 tools/data/tests/main_readings_test.py
"""

import os
import sys
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "convert"))

import main_readings  # noqa: E402
from own_words_test import assert_line_stops_the_build  # noqa: E402

MAIN_READINGS = os.path.join(here, "..", "main-readings.tsv")

UNIHAN = {
    "几": {"kMandarin": "jǐ", "kHanyuPinlu": "jǐ(2523) jī(216)"},
    "长": {"kMandarin": "zhǎng", "kHanyuPinlu": "zhǎng(1879) cháng(1179)"},
    "佛": {"kMandarin": "fú", "kHanyuPinlu": "fú(252)"},
    "簿": {"kMandarin": "bù"},
    "略": {"kMandarin": "lüè"},
    "嗯": {"kMandarin": "ǹg"},
}


def problems(lines, listed):
    return main_readings.disagreements(main_readings.character_readings(lines), UNIHAN, listed)


class MainReadingsTest(unittest.TestCase):
    def test_dictionaries_that_pass_and_fail(self):
        # (the dictionary's character lines, the reviewed list, the characters it fails on)
        cases = [
            # by the reading counts; a word and a character of one reading are not checked
            (["长\tzhang\t90", "长\tchang\t60", "长大\tzhang da\t5", "嗯\ten\t8"], {}, []),
            (["长\tzhang\t60", "长\tchang\t90"], {}, ["长"]),
            # no reading counts: the first kMandarin reading
            (["簿\tbu\t70", "簿\tbo\t1400"], {}, ["簿"]),
            # the reviewed reading overrides Unihan's, and must hold too
            (["佛\tfo\t3829", "佛\tfu\t191"], {"佛": "fo"}, []),
            (["佛\tfo\t2", "佛\tfu\t3829"], {"佛": "fo"}, ["佛"]),
            (["佛\tfo\t3829", "佛\tfu\t191"], {}, ["佛"]),
            # a reviewed entry that Unihan agrees with, or that the dictionary gives one reading
            (["簿\tbu\t1400", "簿\tbo\t70"], {"簿": "bu"}, ["簿"]),
            (["佛\tfo\t3829"], {"佛": "fo"}, ["佛"]),
            # lue is a spelling of lve, no second reading; equal counts agree
            (["略\tlve\t50", "略\tlue\t50"], {}, []),
            (["几\tji\t50", "几\tqi\t50"], {}, []),
        ]
        for lines, listed, failing in cases:
            found = problems(lines, listed)
            self.assertEqual([p[0] for p in found], failing, (lines, listed, found))

    def test_the_committed_list_reads_and_a_bad_line_stops_the_build(self):
        listed = main_readings.read_main_readings(MAIN_READINGS)
        self.assertEqual(listed["佛"], "fo")
        for line in ["佛\tfo", "佛\tfox\twhy", "佛祖\tfo zu\twhy", "a\ta\twhy", "佛\tfo\t ",
                     "佛\tfó\twhy\textra"]:
            assert_line_stops_the_build(self, main_readings.read_main_readings, line)
        assert_line_stops_the_build(self, main_readings.read_main_readings,
                                    "佛\tfo\twhy\n佛\tfu\twhy")


if __name__ == "__main__":
    unittest.main()
