"""Tests of the English word list's converter behind `make data`: words that subtitles mostly
capitalise at the start of a line (Hello, Ok, Thanks) come out in lower case, as the
dictionary's definitions write them inside sentences, while names (Google, London) keep theirs.

    python3 tools/data/tests/english_test.py
"""

import json
import os
import sqlite3
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "convert"))

import english  # noqa: E402


def write_ecdict(path, entries):
    """A database of ECDICT's shape with the columns the converter reads: (word, rank,
    definition) entries."""
    connection = sqlite3.connect(path)
    connection.execute("CREATE TABLE stardict (id INTEGER PRIMARY KEY, word TEXT, frq INTEGER, "
                       "definition TEXT)")
    connection.executemany("INSERT INTO stardict (word, frq, definition) VALUES (?, ?, ?)",
                           entries)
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
        self.assertEqual(self.build(words, definitions), [
            ("I", "i", "1000"),          # a single letter keeps its own case
            ("hello", "hello", "300"),   # the most frequent spelling's count, in lower case
            ("ok", "ok", "250"),
            ("thanks", "thanks", "200"),
            ("Whoa", "whoa", "60"),      # nothing said of it inside a sentence
            ("Google", "google", "50"),  # a name, though once written as a verb
            ("London", "london", "40"),
            ("Amy", "amy", "30"),        # one lower-case use against two capitalised
        ])

    def test_the_ecdict_word_list_is_recased_too(self):
        entries = [("Hello", 10, "interj. a greeting; to say hello"),
                   ("London", 20, "n. the capital of England; he lives in London")]
        self.assertEqual(self.build([], entries, use_subtlex=False), [
            ("hello", "hello", "1000000"), ("London", "london", "500000")])


if __name__ == "__main__":
    unittest.main()
