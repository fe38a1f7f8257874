"""Tests of the English word list's converter behind `make data`: words that subtitles mostly
capitalise at the start of a line (Hello, Ok, Thanks) come out in lower case, as the
dictionary's definitions write them inside sentences, while names (Google, London) keep theirs;
acronyms come out in capitals; the frequencies are on the log scale that the engine reads.

    python3 tools/data/tests/english_test.py
"""

import json
import math
import os
import sqlite3
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "convert"))

import english  # noqa: E402


def write_ecdict(path, entries):
    """A database of ECDICT's shape with the columns the converter reads: (word, rank,
    definition) entries, optionally followed by (Collins stars, Oxford core flag, tag)."""
    connection = sqlite3.connect(path)
    connection.execute("CREATE TABLE stardict (id INTEGER PRIMARY KEY, word TEXT, frq INTEGER, "
                       "definition TEXT, collins INTEGER, oxford INTEGER, tag TEXT)")
    connection.executemany("INSERT INTO stardict (word, frq, definition, collins, oxford, tag) "
                           "VALUES (?, ?, ?, ?, ?, ?)",
                           [tuple(entry) + (0, 0, "")[len(entry) - 3:] for entry in entries])
    connection.commit()
    connection.close()


def read_rows(path):
    with open(path, encoding="utf-8") as source:
        return [tuple(line.rstrip("\n").split("\t")) for line in source
                if not line.startswith("#")]


class InnerSpellingsTest(unittest.TestCase):
    def test_only_words_inside_a_sentence_count(self):
        cases = [
            ("say hello to him", {"hello": {"hello": 1}}),
            ("ask Google, then ask google", {"google": {"Google": 1, "google": 1}}),
            # capitalised for their place, whatever the word is
            ("Hello there", {}),
            ("fine. Hello again! Hello? Hello; Hello", {}),
            ("he said \"Hello\" and \u201cHello\u201d and 'Hello'", {}),
            ("> Hello, you", {}),
            ("Dude 1: Hello", {}),
            ("(Hello) - Hello", {}),
            ("a greeting\nHello", {}),
            # part of a longer word, not the word itself
            ("the Yu-Gi-Oh game, oh-so-nice, hello's", {}),
        ]
        for text, wanted in cases:
            self.assertEqual(english.inner_spellings([text], {"hello", "google", "oh"}), wanted,
                             text)


class WordListTest(unittest.TestCase):
    def build(self, words, ecdict_entries, use_subtlex=True):
        with tempfile.TemporaryDirectory() as folder:
            ecdict = os.path.join(folder, "ecdict.sqlite")
            write_ecdict(ecdict, ecdict_entries)
            arguments = ["--ecdict", ecdict, "--output", os.path.join(folder, "english.tsv")]
            if use_subtlex:
                subtlex = os.path.join(folder, "index.json")
                with open(subtlex, "w", encoding="utf-8") as out:
                    json.dump([{"word": w, "count": c} for w, c in words], out)
                arguments += ["--subtlex", subtlex]
            english.main(arguments)
            return read_rows(os.path.join(folder, "english.tsv"))

    def test_a_word_capitalised_only_at_sentence_starts_comes_out_in_lower_case(self):
        definitions = [
            ("hello", 0, "interj. what people say, hello or hi, when they meet\n> Hello, you!"),
            ("ok", 0, "adj. all right; it is ok by me, quite ok\nOk, fine."),
            ("thanks", 0, "n. an expression of thanks, many thanks\nThanks! he said \"Thanks\""),
            ("google", 0, "v. to search with Google; to google is to ask Google or Google Maps"),
            ("London", 0, "n. the capital of England; he lives in London"),
            ("Amy", 0, "n. a name, as in letters to Amy from Amy and an amy friend"),
            ("i", 0, "n. the letter i, as in the roman numeral i"),
            ("whoa", 0, "> Whoa, stop."),
        ]
        words = [("I", 1000), ("Hello", 300), ("Ok", 250), ("Thanks", 200), ("Whoa", 60),
                 ("Google", 50), ("London", 40), ("Amy", 30), ("hello", 5)]
        # frequencies: 1000 x log10 of the count per billion of the 1935 words counted
        self.assertEqual(self.build(words, definitions), [
            ("I", "i", "8713"),          # a single letter keeps its own case
            ("hello", "hello", "8190"),  # the most frequent spelling's count, in lower case
            ("ok", "ok", "8111"),
            ("thanks", "thanks", "8014"),
            ("Whoa", "whoa", "7491"),    # nothing said of it inside a sentence
            ("Google", "google", "7412"),  # a name, though once written as a verb
            ("London", "london", "7315"),
            ("Amy", "amy", "7190"),      # one lower-case use against two capitalised
        ])

    def test_acronyms_are_written_in_capitals_and_no_other_two_letter_word_has_one(self):
        definitions = [
            ("TV", 0, "n. broadcasting; he watched TV, then the tv news", 4, 1, "zk gk"),
            ("OK", 0, "adj. it is ok by me; OK, fine", 0, 1, ""),
            ("PC", 0, "n. a small computer, a PC", 2, 0, ""),
            ("FBI", 0, "n. the FBI of the United States", 2, 0, ""),
            # a title that the definitions write as one, not an acronym
            ("MS", 0, "n. a form of address for a woman, as in Ms Smith or Ms Jones, rarely MS", 5, 1, ""),
            ("PA", 0, "n. an informal term for a father", 0, 0, ""),  # not a common headword
            ("Mr", 0, "n. a form of address for a man, as in Mr Smith", 3, 1, ""),
            ("ah", 0, "interj. an exclamation of surprise", 0, 0, ""),
            ("Li", 0, "n. a Chinese distance measure", 0, 0, ""),
            ("Amy", 0, "n. a name", 0, 0, ""),
        ]
        words = [("Ok", 900), ("Mr", 800), ("Ah", 700), ("Tv", 600), ("Ms", 500), ("Pa", 400),
                 ("Li", 300), ("Fbi", 200), ("Pc", 100), ("Amy", 50)]
        self.assertEqual([row[0] for row in self.build(words, definitions)],
                         ["OK", "mr", "ah", "TV", "ms", "pa", "li", "FBI", "PC", "Amy"])

    def test_frequencies_are_thousandths_of_log10_per_billion_words_in_the_counts_order(self):
        # A source of a million words: a count per billion is the count times 1000.
        words = [("the", 600000), ("you", 300000), ("world", 98010), ("like", 990),
                 ("very", 990), ("rare", 9), ("once", 1)]
        rows = self.build(words, [])
        self.assertEqual(rows, [
            ("the", "the", "8778"), ("you", "you", "8477"), ("world", "world", "7991"),
            ("like", "like", "5996"), ("very", "very", "5996"), ("rare", "rare", "3954"),
            ("once", "once", "3000")])
        # The engine reads a frequency f as the log of the word's chance in running text,
        # ln 10 x (f / 1000 - 9); it is that chance to the rounding of the thousandths.
        counts = dict(words)
        for word, _, frequency in rows:
            chance = math.log(counts[word] / 1_000_000)
            self.assertAlmostEqual(math.log(10) * (int(frequency) / 1000 - 9), chance,
                                   delta=math.log(10) / 2000, msg=word)

    def test_the_ecdict_word_list_is_recased_too(self):
        entries = [("Hello", 10, "interj. a greeting; to say hello"),
                   ("London", 20, "n. the capital of England; he lives in London")]
        # ranks turned into weights 10 000 000 / rank, on the same scale as counts
        self.assertEqual(self.build([], entries, use_subtlex=False), [
            ("hello", "hello", "8824"), ("London", "london", "8523")])


if __name__ == "__main__":
    unittest.main()
