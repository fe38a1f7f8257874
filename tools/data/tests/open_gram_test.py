"""Tests of the reader of the general-corpus word model (tools/data/convert/open_gram.py) on a
small lexicon and model written here in the Debian files' layout, and of how the model's words
become counts over the dictionary's words.

    python3 tools/data/tests/open_gram_test.py
"""

import os
import struct
import sys
import tempfile
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "convert"))

import open_gram  # noqa: E402


def syllable(initial, final):
    """A syllable code; a final of None is a lone initial."""
    return (open_gram.INITIALS.index(initial) << 12) | (open_gram.FINALS.index(final) << 4)


def trie_bytes(entries):
    """A lexicon's trie: entries are (word id, syllable codes, reading rank), laid out from byte
    12 on as the Debian file lays it out, each node before its children."""
    root = {"words": [], "next": {}}
    for word, codes, rank in entries:
        node = root
        for code in codes:
            node = node["next"].setdefault(code, {"words": [], "next": {}})
        node["words"].append(word | 0x80000000 | (rank << 26))
    order = []

    def number(node):
        order.append(node)
        for code in sorted(node["next"]):
            number(node["next"][code])

    number(root)
    offsets, offset = [], 12
    for node in order:
        offsets.append(offset)
        offset += 4 * (1 + 2 * len(node["next"]) + len(node["words"]))
    where = {id(node): at for node, at in zip(order, offsets)}
    out = b""
    for node in order:
        out += struct.pack("<I", len(node["words"]) | (len(node["next"]) << 12))
        for code in sorted(node["next"]):
            out += struct.pack("<II", code, where[id(node["next"][code])])
        out += struct.pack(f"<{len(node['words'])}I", *node["words"])
    return out


def lexicon_bytes(texts, trie=b"\x07" * 20):
    """A lexicon file: header, the trie (by default a stand-in), then the texts as UCS-4 runs."""
    strings = b"".join(struct.pack(f"<{len(t) + 1}I", *map(ord, t), 0) for t in texts)
    return struct.pack("<III", len(texts), 3, 12 + len(trie)) + trie + strings


def model_bytes(levels, probabilities):
    """A model file of order len(levels) - 1. levels: per level a list of nodes; an inner node
    is (word id, probability index, first child), a leaf (word id, probability index). Each
    level gets its closing node, whose first child closes the children of the level's last
    node."""
    order = len(levels) - 1
    table = list(probabilities) + [0.0] * (open_gram.PROBABILITIES - len(probabilities))
    out = struct.pack("<II", order, 0)
    out += struct.pack(f"<{order + 1}I", *(len(nodes) + 1 for nodes in levels))
    out += struct.pack(f"<{open_gram.PROBABILITIES}f", *table)
    out += bytes(4 * open_gram.BACK_OFF_WEIGHTS)
    for level, nodes in enumerate(levels):
        if level < order:
            closing = len(levels[level + 1])
            for word, probability, child in list(nodes) + [(0, 0, closing)]:
                out += struct.pack("<III", word | (5 << 18), probability | ((child & 0xFFFF) << 16),
                                   9 | ((child >> 16) << 25))
        else:
            for word, probability in list(nodes) + [(0, 0)]:
                out += struct.pack("<II", word | ((probability & 0x3FFF) << 18),
                                   9 | ((probability >> 14) << 25))
    return out


# Ids: 0 outside the lexicon, 70 "，", 100 祝, 101 你, 102 好, 103 祝你好 (a phrase), 104 樂.
TEXTS = [""] * 70 + ["，"] + [""] * 29 + ["祝", "你", "好", "祝你好", "樂"]
# Probability indexes 1..7 and, for the trigram leaf, 20000 (its high bits in the second word).
PROBABILITIES = [0.0, 0.1, 0.2, 0.3, 0.15, 0.05, 0.5, 0.25]
LEVELS = [
    [(0, 0, 0)],  # the root; its children are the unigrams
    [(0, 1, 0), (70, 2, 0), (100, 3, 1), (101, 4, 3), (103, 5, 3), (104, 5, 3)],
    [(101, 6, 0), (101, 7, 0), (102, 6, 0)],  # after ，: 你; after 祝: 你 and 好
    [(102, 20000)],  # 祝 你 → 好
]


class OpenGramTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def write(self, name, data):
        path = os.path.join(self.folder.name, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def model(self, levels=LEVELS, probabilities=PROBABILITIES):
        table = list(probabilities) + [0.0] * (20001 - len(probabilities))
        table[20000] = 0.75
        return self.write("lm.t3g", model_bytes(levels, table))

    def test_the_lexicon_gives_every_id_its_text(self):
        texts = open_gram.read_lexicon(self.write("dict.bin", lexicon_bytes(TEXTS)))
        self.assertEqual(texts, TEXTS)

    def test_the_trie_gives_each_word_its_main_readings(self):
        zhu, ni, hao, le = (syllable("zh", "u"), syllable("n", "i"), syllable("h", "ao"),
                            syllable("l", "e"))
        trie = trie_bytes([
            (100, [zhu], 0), (101, [ni], 0), (102, [hao], 0),
            (103, [zhu, ni, hao], 0),
            (103, [zhu, ni, syllable("h", None)], 0),  # an abbreviation: a lone initial
            (104, [le], 0), (104, [syllable("y", "ue")], 3),  # a minor reading
            (104, [syllable("l", "ve")], 0),
        ])
        readings = open_gram.read_readings(self.write("dict.bin", lexicon_bytes(TEXTS, trie)))
        self.assertEqual({word: sorted(found) for word, found in readings.items()}, {
            100: [("zhu",)], 101: [("ni",)], 102: [("hao",)], 103: [("zhu", "ni", "hao")],
            104: [("le",), ("lve",)]})

    def test_a_trie_node_outside_the_trie_is_refused(self):
        trie = trie_bytes([(100, [syllable("zh", "u")], 0)])
        broken = trie[:4] + struct.pack("<II", syllable("zh", "u"), 4000) + trie[12:]
        with self.assertRaises(open_gram.FormatError):
            open_gram.read_readings(self.write("dict.bin", lexicon_bytes(TEXTS, broken)))

    def test_the_model_gives_the_unigrams_and_the_listed_pairs(self):
        model = open_gram.read_model(self.model())
        self.assertEqual(set(model.unigrams), {0, 70, 100, 101, 103, 104})
        self.assertAlmostEqual(model.unigrams[100], 0.3, places=6)
        self.assertAlmostEqual(model.unigrams[101], 0.15, places=6)
        self.assertEqual(set(model.pairs), {70, 100})
        self.assertAlmostEqual(model.pairs[70][101], 0.5, places=6)
        self.assertAlmostEqual(model.pairs[100][101], 0.25, places=6)
        self.assertAlmostEqual(model.pairs[100][102], 0.5, places=6)

    def test_a_bigram_model_reads_its_pairs_from_the_leaves(self):
        levels = [LEVELS[0], LEVELS[1], [(101, 6), (101, 7), (102, 20000)]]
        model = open_gram.read_model(self.model(levels))
        self.assertAlmostEqual(model.pairs[100][102], 0.75, places=6)

    def test_a_damaged_file_is_refused(self):
        good = model_bytes(LEVELS, PROBABILITIES)
        lexicon = lexicon_bytes(TEXTS)
        cases = [
            ("model cut short", "lm.t3g", good[:-8]),
            ("model with more", "lm.t3g", good + bytes(8)),
            ("model of order 0", "lm.t3g", struct.pack("<II", 0, 0) + good[8:]),
            ("model header only", "lm.t3g", good[:6]),
            ("lexicon without its last end", "dict.bin", lexicon[:-4]),
            ("lexicon offset past the end", "dict.bin",
             struct.pack("<III", len(TEXTS), 3, len(lexicon) + 4) + lexicon[12:]),
        ]
        for name, file_name, data in cases:
            path = self.write(file_name, data)
            reader = open_gram.read_model if file_name == "lm.t3g" else open_gram.read_lexicon
            with self.assertRaises(open_gram.FormatError, msg=name):
                reader(path)
        broken = [list(level) for level in LEVELS]
        broken[1][2] = (100, 3, 9)  # children beyond the next level
        with self.assertRaises(open_gram.FormatError):
            open_gram.read_model(self.model(broken))

    def test_counts_over_the_dictionary_split_phrases_and_start_after_a_comma(self):
        model = open_gram.read_model(self.model())
        vocabulary = {"祝", "你", "好", "你好"}
        weights = {"你好": 100, "祝": 10}
        counts = open_gram.counts_over(TEXTS, model, vocabulary, lambda w: weights.get(w, 1))
        tokens = open_gram.TOKENS
        # 祝你好 is no dictionary word: 祝 + 你好 (two pieces, not three); 樂 has no word at all.
        self.assertEqual(set(counts.words), {"祝", "你", "你好"})
        self.assertAlmostEqual(counts.words["祝"], (0.3 + 0.05) * tokens, delta=tokens * 1e-6)
        self.assertAlmostEqual(counts.words["你好"], 0.05 * tokens, delta=tokens * 1e-6)
        self.assertAlmostEqual(counts.pairs[("祝", "你好")], 0.05 * tokens, delta=tokens * 1e-6)
        self.assertAlmostEqual(counts.pairs[("祝", "你")], 0.25 * 0.3 * tokens,
                               delta=tokens * 1e-6)
        # the pair after the comma is the start row; the pair to the unlisted 好 is dropped
        self.assertAlmostEqual(counts.pairs[("<s>", "你")], 0.5 * 0.2 * tokens,
                               delta=tokens * 1e-6)
        self.assertAlmostEqual(counts.start, 0.2 * tokens, delta=tokens * 1e-6)
        self.assertNotIn(("祝", "好"), counts.pairs)

    def test_split_word_takes_the_fewest_pieces_then_the_frequent_ones(self):
        vocabulary = {"不", "知", "道", "知道", "不知"}
        weights = {"知道": 1000, "不知": 10}
        cases = [
            ("不知道", ["不", "知道"]),  # two pieces either way: the more frequent pair
            ("知道", ["知道"]),
            ("道不知", ["道", "不知"]),
            ("不知樂", None),
        ]
        for text, pieces in cases:
            self.assertEqual(open_gram.split_word(text, vocabulary,
                                                  lambda w: weights.get(w, 1)), pieces, text)


if __name__ == "__main__":
    unittest.main()
