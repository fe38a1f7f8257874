"""Checks the first English sense of the most frequent characters of a built dictionary: it must
be unmarked (no literary, archaic, dialect or Taiwan label, no variant, radical or surname; see
glossaries.is_marked) and come from a CC-CEDICT entry read in the character's main reading (its
most frequent reading in the dictionary). The characters of the reviewed list
(tools/data/first-senses.tsv) have no such sense and are let through. A failing character stops
the build, and so does a listed one that passes or is no longer among the checked, so that the
list stays short and reviewed.

    first_senses.py --dictionary dict.tsv --glossary glossary-en.tsv --cedict all.js
                    --exceptions first-senses.tsv [--top 3000]
    first_senses.py ... --count 1000 3000     # only counts the failing characters, for any build
"""

import argparse
import collections
import sys

from common import is_han, log, plain_key, project_lines
from glossaries import (cedict_entries, clean_cedict_definition, dictionary_readings, is_marked,
                        main_reading, sense)


def frequent_characters(readings, top):
    """The top most frequent single characters of the dictionary, most frequent first, each with
    its main reading."""
    characters = [(sum(frequencies.values()), word) for word, frequencies in readings.items()
                  if len(word) == 1 and is_han(word)]
    characters.sort(key=lambda fw: (-fw[0], fw[1]))
    return [(word, main_reading(readings[word])) for _f, word in characters[:top]]


def first_senses(path):
    """{word: (text, reading or None)} of the first sense of each word of a glossary text."""
    senses = {}
    for _number, fields in project_lines(path):
        if len(fields) > 1:
            text, _, reading = fields[1].partition("|")
            senses[fields[0]] = (text.strip(), reading.strip() or None)
    return senses


def sense_readings(cedict, characters):
    """{character: {cleaned sense text: {readings (parser syllables)}}} from CC-CEDICT, for a
    glossary that does not give the reading of a sense."""
    found = collections.defaultdict(lambda: collections.defaultdict(set))
    for _traditional, simplified, pinyin, senses in (e[:4] for e in cedict):
        if simplified not in characters:
            continue
        key = plain_key(pinyin.split())
        for text in ([senses] if isinstance(senses, str) else senses):
            for piece in text.split("/"):
                text = sense("", clean_cedict_definition(piece))  # as the glossary writes it
                found[simplified][text].add(" ".join(key or ["?"]))
    return found


def faults(characters, senses, readings_of_senses):
    """[(character, fault text)] of the characters whose first sense is marked or read in
    another reading than the main one; a character without a gloss has no fault."""
    result = []
    for char, main in characters:
        if char not in senses:
            continue
        text, reading = senses[char]
        if is_marked(text):
            result.append((char, f"first sense is marked: {text}"))
            continue
        if reading is not None:
            key = plain_key(reading.split())  # tone marks or digits alike
            read = {" ".join(key)} if key else set()
        else:
            read = readings_of_senses.get(char, {}).get(text, set())
        if main not in read:
            shown = ", ".join(sorted(read)) or "no entry"
            result.append((char, f"first sense is read {shown}, not {main}: {text}"))
    return result


def read_exceptions(path):
    """{character: why} of the reviewed exceptions file (character, why)."""
    listed = {}
    for number, fields in project_lines(path):
        if (len(fields) != 2 or len(fields[0]) != 1 or not is_han(fields[0])
                or not fields[1].strip() or fields[0] in listed):
            raise SystemExit(f"{path}:{number}: expected a character not listed before, a TAB "
                             "and why its first sense cannot be unmarked")
        listed[fields[0]] = fields[1]
    return listed


def problems(characters, found, listed):
    """Texts naming each failing character that is not listed, and each listed one that passes
    or is not checked."""
    failing = dict(found)
    checked = {char for char, _main in characters}
    result = [f"{char}: {fault}" for char, fault in found if char not in listed]
    for char in sorted(listed):
        if char not in checked:
            result.append(f"{char}: listed, but not among the characters checked")
        elif char not in failing:
            result.append(f"{char}: listed, but its first sense passes")
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dictionary", required=True)
    parser.add_argument("--glossary", required=True)
    parser.add_argument("--cedict", required=True)
    parser.add_argument("--exceptions")
    parser.add_argument("--top", type=int, default=3000)
    parser.add_argument("--count", type=int, nargs="+",
                        help="print how many of the N most frequent characters fail, and fail "
                        "nothing")
    args = parser.parse_args()
    readings = dictionary_readings(args.dictionary)
    characters = frequent_characters(readings, max(args.count or [args.top]))
    senses = first_senses(args.glossary)
    found = faults(characters, senses,
                   sense_readings(cedict_entries(args.cedict), {c for c, _m in characters}))
    if args.count:
        rank = {char: i for i, (char, _main) in enumerate(characters)}
        for top in args.count:
            within = [(char, fault) for char, fault in found if rank[char] < top]
            marked = sum(1 for _c, fault in within if "marked" in fault)
            log(f"first senses: of the {top} most frequent characters, {marked} marked and "
                f"{len(within) - marked} read in another reading")
        for char, fault in found:
            print(f"{char}\t{fault}")
        return
    if not args.exceptions:
        raise SystemExit("--exceptions is needed unless --count is given")
    listed = read_exceptions(args.exceptions)
    failed = problems(characters, found, listed)
    for problem in failed:
        log(f"first sense: {problem}")
    if failed:
        log(f"first senses: {len(failed)} problems; mend the glossary or review the character "
            f"and list it in {args.exceptions}")
        sys.exit(1)
    log(f"first senses: the {len(characters)} most frequent characters have an unmarked first "
        f"sense in their main reading ({len(listed)} reviewed exceptions)")


if __name__ == "__main__":
    main()
