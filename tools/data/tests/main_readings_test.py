"""Tests of the check of the characters' main readings behind `make data`: a built dictionary
whose most frequent reading of a character is neither Unihan's nor the reviewed one fails it, and
so does a reviewed entry that is no longer needed; a common character that lacks a reading of the
modern dictionary fails it unless the reading is a reviewed exception; the committed lists read.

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
READING_EXCEPTIONS = os.path.join(here, "..", "reading-exceptions.tsv")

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


# The modern dictionary's readings of a few characters, and their places in the standard table
# (the common levels end at 6500).
MODERN = {
    "还": {"kXHC1983": "0432.050:hái 0489.090:huán"},
    "略": {"kXHC1983": "0763.050:lüè"},
    "呣": {"kXHC1983": "0778.040:ḿ 0778.040:m̀"},
    "鿍": {"kXHC1983": "0001.010:gàng 0001.020:gòng"},
}
PLACES = {"还": 1022, "略": 2000, "呣": 6400, "鿍": 7000}


class ModernReadingsTest(unittest.TestCase):
    def test_dictionaries_that_pass_and_fail(self):
        # (the dictionary's character lines, the exceptions, what it fails on)
        complete = ["还\thai\t90", "还\thuan\t3", "略\tlve\t5", "略\tlue\t5"]
        cases = [
            # a character beyond the common levels need not have every reading
            (complete + ["鿍\tgang\t1"], {("呣", "m")}, []),
            # a second reading dropped
            (complete[:1] + complete[2:], {("呣", "m")}, ["还: no entry under huan"]),
            # the syllabic m is excepted; unexcepted it fails
            (complete, set(), ["呣: no entry under m"]),
            # an exception the dictionary does not need
            (complete, {("呣", "m"), ("还", "huan")}, ["还: huan is excepted"]),
        ]
        for lines, exceptions, failing in cases:
            found = main_readings.missing_readings(main_readings.character_readings(lines),
                                                   MODERN, PLACES, exceptions)
            self.assertEqual([p.split(",")[0] for p in found], failing, (lines, found))

    def test_the_committed_exceptions_read_and_a_bad_line_stops_the_build(self):
        exceptions = main_readings.read_reading_exceptions(READING_EXCEPTIONS)
        self.assertIn(("嗯", "ng"), exceptions)
        for line in ["嗯\tng", "嗯\tňg\twhy", "嗯呢\tng\twhy", "嗯\tng\t ", "a\tng\twhy"]:
            assert_line_stops_the_build(self, main_readings.read_reading_exceptions, line)
        assert_line_stops_the_build(self, main_readings.read_reading_exceptions,
                                    "嗯\tng\twhy\n嗯\tng\twhy")


if __name__ == "__main__":
    unittest.main()
