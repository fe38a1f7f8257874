"""Checks the main readings of the single characters of a built dictionary: for every character
with more than one reading, its most frequent reading must be Unihan's (the most counted reading
of kHanyuPinlu, else the first kMandarin reading) or, for the characters of the reviewed list
(tools/data/main-readings.tsv), the listed one. A disagreement stops the build, and so does a
listed character that needs no entry any more, so that the list stays short and reviewed.

It also checks that every character of the common levels of the standard table has each reading
of the modern dictionary (kXHC1983), except the reviewed exceptions (tools/data/
reading-exceptions.tsv, readings no syllable spells); an exception no longer needed fails too.

    main_readings.py --dictionary dict.tsv --unihan Unihan_Readings.txt.bz2
                     --main-readings main-readings.tsv
                     --standard-characters Unihan_OtherMappings.txt.bz2
                     --reading-exceptions reading-exceptions.tsv
"""

import argparse
import sys
import unicodedata

from common import dictionary_readings, is_han, listed_readings, log, project_lines
from dictionary import (COMMON_LEVELS_END, read_main_readings, read_standard_characters,
                        read_unihan, unihan_main_reading)


def character_readings(lines):
    """{character: {syllable: frequency}} of the single characters of dictionary text lines."""
    return {word: frequencies for word, frequencies in dictionary_readings(lines).items()
            if len(word) == 1}


def disagreements(readings, unihan, listed):
    """Texts naming each character whose most frequent reading is not the expected one, and each
    listed character that needs no entry."""
    problems = []
    for char in sorted(readings):
        frequencies = readings[char]
        if len(frequencies) < 2:
            continue
        unihan_reading = unihan_main_reading(unihan.get(char, {}))
        expected = listed.get(char, unihan_reading)
        if expected is None:
            continue
        top = max(frequencies.values())
        if frequencies.get(expected, -1) < top:
            most = ", ".join(s for s, f in frequencies.items() if f == top)
            source = "the reviewed list" if char in listed else "Unihan"
            problems.append(f"{char}: {most} in the dictionary, {expected} in {source}")
    for char, syllable in sorted(listed.items()):
        if len(readings.get(char, {})) < 2:
            problems.append(f"{char}: listed, but the dictionary has it under fewer than two "
                            "readings")
        elif unihan_main_reading(unihan.get(char, {})) == syllable:
            problems.append(f"{char}: listed as {syllable}, which Unihan gives too")
    return problems


def toneless(reading):
    """A reading of Unihan without its tone, u-umlaut as v; unlike a parser syllable, also where
    no syllable spells it (the syllabic m of 呣)."""
    text = unicodedata.normalize("NFD", reading.strip().lower()).replace("u\u0308", "v")
    return "".join(c for c in text if not unicodedata.combining(c))


def read_reading_exceptions(path):
    """{(character, toneless reading)} of the reviewed exceptions file (character, reading, why)."""
    exceptions = set()
    for number, fields in project_lines(path):
        if (len(fields) != 3 or len(fields[0]) != 1 or not is_han(fields[0])
                or toneless(fields[1]) != fields[1] or not fields[1].isalpha()
                or not fields[2].strip() or (fields[0], fields[1]) in exceptions):
            raise SystemExit(f"{path}:{number}: not a character, a reading without tones and why")
        exceptions.add((fields[0], fields[1]))
    return exceptions


def missing_readings(readings, unihan, standard, exceptions):
    """Texts naming each reading of the modern dictionary that a character of the common levels
    lacks and is not excepted, and each exception that is not needed."""
    problems = []
    for char in sorted(c for c, place in standard.items() if place <= COMMON_LEVELS_END):
        for reading in listed_readings(unihan.get(char, {}).get("kXHC1983", "")):
            syllable = toneless(reading)
            if syllable not in readings.get(char, {}) and (char, syllable) not in exceptions:
                problems.append(f"{char}: no entry under {syllable}, which the modern "
                                "dictionary gives")
    for char, syllable in sorted(exceptions):
        if syllable in readings.get(char, {}):
            problems.append(f"{char}: {syllable} is excepted, but the dictionary has it")
    return sorted(set(problems))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dictionary", required=True)
    parser.add_argument("--unihan", required=True)
    parser.add_argument("--main-readings", required=True)
    parser.add_argument("--standard-characters", required=True)
    parser.add_argument("--reading-exceptions", required=True)
    args = parser.parse_args()
    with open(args.dictionary, encoding="utf-8") as source:
        readings = character_readings(source)
    unihan = read_unihan(args.unihan)
    listed = read_main_readings(args.main_readings)
    problems = disagreements(readings, unihan, listed)
    for problem in problems:
        log(f"main reading: {problem}")
    exceptions = read_reading_exceptions(args.reading_exceptions)
    missing = missing_readings(readings, unihan, read_standard_characters(
        args.standard_characters), exceptions)
    for problem in missing:
        log(f"reading: {problem}")
    if problems:
        log(f"main readings: {len(problems)} characters disagree with Unihan and "
            f"{args.main_readings}; review them and list the right reading there")
    if missing:
        log(f"readings: {len(missing)} readings of the modern dictionary are missing or wrongly "
            f"excepted; offer them, or review them in {args.reading_exceptions}")
    if problems or missing:
        sys.exit(1)
    checked = sum(1 for frequencies in readings.values() if len(frequencies) > 1)
    log(f"main readings: {checked} characters with more than one reading agree "
        f"({len(listed)} of them as reviewed); the common characters have every reading of the "
        f"modern dictionary ({len(exceptions)} excepted)")


if __name__ == "__main__":
    main()
