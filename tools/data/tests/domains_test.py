"""Tests of tools/data/convert/domains.py on small made-up sources: which entries a domain takes,
how poems are cut into lines, and which readings and frequencies the rows get."""

import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "convert"))

import domains  # noqa: E402

MAIN_TSV = """# main dictionary
长\tzhang\t600
长\tchang\t500
城\tcheng\t400
长城\tchang cheng\t90
长城\tzhang cheng\t1
一\tyi\t900
马\tma\t300
当\tdang\t300
先\txian\t300
略\tlve\t50
略\tlue\t50
一马当先\tyi ma dang xian\t7
法院\tfa yuan\t40
法律\tfa lv\t80
法律\tfa lue\t80
"""


def write(folder, name, text):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
    return path


class MainDictionaryTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.main = domains.MainDictionary(write(self.folder.name, "dict.tsv", MAIN_TSV))

    def tearDown(self):
        self.folder.cleanup()

    def test_split_reading_takes_the_readings_of_the_words_a_text_is_made_of(self):
        cases = [
            # The word's reading, then the character's most frequent one.
            ("长城长", ["chang", "cheng", "zhang"]),
            ("一马当先长城", ["yi", "ma", "dang", "xian", "chang", "cheng"]),
            ("略", ["lve"]),
            ("长江", None),  # 江 has no reading
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(self.main.split_reading(text), expected)

    def test_rows_keep_main_entries_and_scale_new_words_low(self):
        words = {"长城": None, "法律": None, "城长": None, "先略": None,
                 "马当": ["ma", "dang"]}
        rows, new_words = domains.domain_rows(words, self.main)
        self.assertEqual(new_words, 3)
        # Known words: every key of the main dictionary with its own frequency.
        self.assertIn(("长城", "chang cheng", 90), rows)
        self.assertIn(("长城", "zhang cheng", 1), rows)
        self.assertIn(("法律", "fa lue", 80), rows)
        # Too few known words for a quantile of their own: the main dictionary's long words
        # (一马当先, 7) set the scale, far below the known words.
        self.assertIn(("城长", "cheng zhang", 7), rows)
        self.assertIn(("马当", "ma dang", 7), rows)
        # lve is listed under lue too, as the main dictionary does.
        self.assertIn(("先略", "xian lve", 7), rows)
        self.assertIn(("先略", "xian lue", 7), rows)
        self.assertEqual(rows, sorted(rows, key=lambda r: (r[1], -r[2], r[0])))

    def test_a_domain_with_enough_known_words_takes_their_low_quantile(self):
        lines = ["# main"] + [f"{chr(0x4E00 + i)}{chr(0x4E00 + i)}\tyi yi\t{i + 1}"
                              for i in range(100)]
        main = domains.MainDictionary(write(self.folder.name, "big.tsv", "\n".join(lines)))
        words = dict.fromkeys(main.entries)
        words["好好"] = ["hao", "hao"]
        rows, _ = domains.domain_rows(words, main)
        self.assertIn(("好好", "hao hao", 26), rows)  # the 25th percentile of 1..100


class CedictTest(unittest.TestCase):
    ENTRIES = [
        ["一馬當先", "一马当先", "yi1 ma3 dang1 xian1", "(idiom) to take the lead", [], []],
        ["法院", "法院", "fa3 yuan4", "court of law", [], []],
        ["法人", "法人", "fa3 ren2", ["legal person", "(law) corporation"], [], []],
        ["院子", "院子", "yuan4 zi5", "courtyard", [], []],
        ["熊", "熊", "xiong2", "bear", [], []],
        ["灰熊", "灰熊", "hui1 xiong2", "grizzly bear", [], []],
        ["承受", "承受", "cheng2 shou4", "to bear; to support", [], []],
        ["李白", "李白", "Li3 Bai2", "Li Bai (701-762), Tang dynasty poet", [], []],
        ["白日", "白日", "bai2 ri4", "the sun (701-762)", [], []],
        ["唐", "唐", "Tang2", "Tang dynasty (618-907)", [], []],
        ["法庭", "法庭", "fa3 ting2", "variant of 法院[fa3 yuan4], court of law", [], []],
        ["女兒紅", "女儿红", "nu:3 er2 hong2", "(dish) a kind of rice wine", [], []],
    ]

    def test_labels_first_definitions_and_exclusions(self):
        with tempfile.TemporaryDirectory() as folder:
            path = write(folder, "all.js",
                         "export default " + json.dumps({"all": self.ENTRIES}) + ";")
            found = domains.cedict_words(path, domains.DOMAINS)
        self.assertEqual(found["idioms"], {"一马当先": ["yi", "ma", "dang", "xian"]})
        # Not the courtyard, nor a cross-reference.
        self.assertEqual(set(found["law"]), {"法院", "法人"})
        self.assertEqual(set(found["animals"]), {"灰熊"})  # one character, and a verb, left out
        self.assertEqual(set(found["historical_figures"]), {"李白"})  # a name: capital pinyin
        self.assertEqual(found["food"], {"女儿红": ["nv", "er", "hong"]})


class PoetryTest(unittest.TestCase):
    def test_poem_lines(self):
        cases = [
            ("床前明月光，疑是地上霜。", ["床前明月光", "疑是地上霜"]),
            ("白日依山盡（一作山盡），黃河入海流。", ["白日依山盡", "黃河入海流"]),
            ("君不見，黃河之水天上來，奔流到海不復回！", ["黃河之水天上來", "奔流到海不復回"]),
            ("□□明月光，千里共嬋娟。", ["千里共嬋娟"]),
            ("一二三四五六七八九十一，", []),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(list(domains.poem_lines(text)), expected)

    def test_poem_texts_are_found_at_any_depth(self):
        value = {"title": "唐詩三百首", "content": [
            {"type": "五言絕句", "content": [{"chapter": "相思", "paragraphs": ["紅豆生南國，"]}]},
        ]}
        self.assertEqual(list(domains.poem_texts(value)), ["紅豆生南國，"])
        self.assertEqual(list(domains.poem_texts([{"content": ["关关雎鸠，"]}])), ["关关雎鸠，"])

    def test_popular_poems_follow_their_rank_file(self):
        with tempfile.TemporaryDirectory() as folder:
            poems = [{"author": "甲", "title": f"詩{i}", "paragraphs": []} for i in range(10)]
            ranks = [{"author": "甲", "title": f"詩{i}", "baidu": i * 10} for i in range(10)]
            ranks[9]["title"] = "別的詩"  # out of step with its poem: never chosen
            path = write(folder, "quantangshi/poet.tang.0.json", json.dumps(poems))
            self.assertEqual(domains.rank_path(folder, path),
                             os.path.join(folder, "rank/poet/poet.tang.rank.0.json"))
            write(folder, "rank/poet/poet.tang.rank.0.json", json.dumps(ranks))
            chosen = domains.popular_poems(folder, [path], 0.25)
        self.assertEqual(chosen, {(path, 8), (path, 7)})


if __name__ == "__main__":
    unittest.main()
