"""Tests of what the dictionary and the language model take from the general-corpus word model:
the floor of the dictionary's counts, its phrases as dictionary words read as its lexicon or
their pieces read them, and
the mix of the two language models.

    python3 tools/data/tests/general_corpus_test.py
"""

import os
import sys
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "convert"))

import dictionary  # noqa: E402
import language_model  # noqa: E402
import open_gram  # noqa: E402


class DictionaryTest(unittest.TestCase):
    def test_the_floor_raises_undervalued_words_and_keeps_the_others(self):
        counts = {"谢谢": 10, "选项": 1000, "的": 9000}
        general = {"谢谢": 0.2, "选项": 0.01, "的": 0.79, "這": 0.5}
        factor = dictionary.general_floor(counts, general, set(counts))
        self.assertAlmostEqual(factor, 10010)
        self.assertAlmostEqual(counts["谢谢"], dictionary.GENERAL_FLOOR * 0.2 * 10010)
        self.assertEqual(counts["选项"], 1000)
        self.assertNotIn("這", counts)  # not a word of the dictionary

    def test_phrases_become_words_read_as_their_pieces(self):
        rows = [("好", "hao", 500, True, True), ("好", "hao", 500, True, True),
                ("的", "de", 900, True, True), ("的", "di", 20, True, True),
                ("知道", "zhi dao", 300, False, True), ("不", "bu", 800, True, True),
                ("略", "lve", 10, True, True)]
        standard = {c: 1 for c in "好的不知道略"}
        minimum = dictionary.GENERAL_PHRASE_MIN
        general = {"好的": 2.0, "不知道": 1.5, "的好": 0.5, "知道": 9.0, "好的好的好": 9.0,
                   "好樂": 9.0, "略好": 1.0}
        new = dictionary.phrase_rows(general, minimum, rows, standard)
        share = dictionary.GENERAL_PHRASE_SHARE
        self.assertEqual(sorted(new), sorted([
            ("不知道", "bu zhi dao", round(share * 1.5 * minimum), False, True),
            ("好的", "hao de", round(share * 2.0 * minimum), False, True),
            ("略好", "lve hao", round(share * minimum), False, True),
            ("略好", "lue hao", round(share * minimum), False, True),
        ]))


    def test_phrases_are_read_as_the_general_lexicon_reads_them(self):
        rows = [("还", "hai", 900, True, True), ("还", "huan", 20, True, True),
                ("钱", "qian", 500, True, True), ("你", "ni", 800, True, True),
                ("长", "zhang", 300, True, True), ("长", "chang", 290, True, True),
                ("很", "hen", 400, True, True), ("麽", "me", 1, True, True),
                ("麽", "mo", 9, True, True), ("什", "shen", 90, True, True)]
        standard = {c: 1 for c in "还钱你长很什"} | {"麽": dictionary.FIRST_LEVEL_END + 1}
        least, share = dictionary.NEW_WORD_MIN, dictionary.GENERAL_PHRASE_SHARE
        factor = dictionary.GENERAL_PHRASE_MIN
        general = {"还钱": 2 * least / factor, "还你": 0.5 * least / factor, "很长": 1.0,
                   "钱长": 1.0, "你还": 1.0, "什麽": 2 * least / factor}
        general_readings = {
            "还钱": [("huan", "qian")],  # read otherwise than its pieces: needed from least
            "还你": [("huan", "ni")],  # counted below least
            "很长": [("hen", "chang")],
            "钱长": [("qian", "cang")],  # no reading of 长: the pieces' reading stands
            "你还": [("ni", "hai")],  # the pieces' own reading: a phrase only from factor
            "什麽": [("shen", "me")],  # a variant spelling, of a character outside everyday use
        }
        new = dictionary.phrase_rows(general, factor, rows, standard, general_readings)
        self.assertEqual(sorted(new), sorted([
            ("还钱", "huan qian", round(share * 2 * least), False, True),
            ("很长", "hen chang", round(share * factor), False, True),
            ("钱长", "qian zhang", round(share * factor), False, True),
            ("你还", "ni hai", round(share * factor), False, True),
        ]))

class MixTest(unittest.TestCase):
    def test_both_models_count_alike_after_scaling(self):
        # the corpus model: 100 tokens and 10 starts; the general one ten times as large
        unigram = {"<s>": 10, "编译": 60, "请假": 0, "内核": 40}
        rows = [("<s>", "编译", 8), ("编译", "内核", 30)]
        general = open_gram.Counts()
        general.words = {"编译": 100, "请假": 900, "內核": 5}
        general.pairs = {("<s>", "请假"): 40, ("编译", "请假"): 60}
        general.start = 100
        settings = dict(language_model.SETTINGS, general=0.5, general_start=0.5,
                        general_words=0.5)
        mixed, mixed_rows = language_model.mix_general(unigram, rows, general, settings)
        self.assertEqual(mixed, {"<s>": 10, "编译": 35, "请假": 45, "内核": 20})
        self.assertEqual(sorted(mixed_rows), sorted([
            ("<s>", "编译", 4), ("<s>", "请假", 2), ("编译", "内核", 15), ("编译", "请假", 3)]))

    def test_single_characters_open_an_input_as_the_general_model_has_them(self):
        # the corpus opens its units with 即 (manuals), the general model its clauses with 几
        unigram = {"<s>": 10, "即": 50, "几": 50, "编译": 0}
        rows = [("<s>", "即", 8), ("<s>", "编译", 4)]
        general = open_gram.Counts()
        general.words = {"即": 50, "几": 50, "编译": 0}
        general.pairs = {("<s>", "几"): 60, ("<s>", "编译"): 20}
        general.start = 100
        settings = dict(language_model.SETTINGS, general=0.5, general_start=0.5,
                        general_words=0.5, general_start_characters=1.0)
        _, mixed_rows = language_model.mix_general(unigram, rows, general, settings)
        self.assertEqual(sorted(mixed_rows), [("<s>", "几", 6), ("<s>", "编译", 3)])

    def test_a_pair_only_the_corpus_lists_takes_the_general_back_off_not_zero(self):
        # the general model lists neither "<s> 再见" nor "我 同意", which its pruned rows leave
        # to the back-off weight times the word's share; 再 after "<s>" it lists
        unigram = {"<s>": 1000, "再见": 20, "再": 500, "我": 400, "同意": 80}
        rows = [("<s>", "再见", 1.0), ("我", "同意", 0.4)]
        general = open_gram.Counts()
        general.words = {"再见": 50, "再": 400, "我": 500, "同意": 50}
        general.pairs = {("<s>", "再"): 20}
        general.start = 1000
        general.back_off = {"<s>": 1.0, "我": 0.6}
        general.tokens = 1000
        settings = dict(language_model.SETTINGS, general=0.5, general_start=0.5,
                        general_words=0.5)
        _, mixed_rows = language_model.mix_general(unigram, rows, general, settings)
        # the general model's part: (weight - 0.2) * share * context count / 0.8; without it
        # "<s> 再见" is half of 1, rounded away, and "我 同意" half of 0.4
        start = 0.5 * 1.0 + 0.5 * 0.8 * (50 / 1000) * 1000 / 0.8
        after = 0.5 * 0.4 + 0.5 * 0.4 * (50 / 1000) * 500 / 0.8
        self.assertEqual(sorted(mixed_rows), sorted([
            ("<s>", "再", 20), ("<s>", "再见", round(start)), ("我", "同意", round(after))]))
        settings["general_back_off"] = 0.0
        _, mixed_rows = language_model.mix_general(unigram, rows, general, settings)
        self.assertEqual(mixed_rows, [("<s>", "再", 20)])

    def test_the_general_back_off_takes_the_word_probability_among_all_tokens(self):
        # a fifth of the general model's tokens are punctuation marks and numbers, which no
        # pair of the mix goes to: 个人 has 100 of its 1,000 word tokens but 100 of 1,250 tokens
        unigram = {"<s>": 1000, "个人": 100, "人": 900}
        rows = [("<s>", "个人", 10.0)]
        general = open_gram.Counts()
        general.words = {"个人": 100, "人": 900}
        general.start = 1000
        general.back_off = {"<s>": 1.0}
        general.tokens = 1250
        settings = dict(language_model.SETTINGS, general=0.5, general_start=0.5,
                        general_words=0.5)
        _, mixed_rows = language_model.mix_general(unigram, rows, general, settings)
        expected = 0.5 * 10.0 + 0.5 * 0.8 * (100 / 1250) * 1000 / 0.8
        self.assertEqual(mixed_rows, [("<s>", "个人", round(expected))])


if __name__ == "__main__":
    unittest.main()
