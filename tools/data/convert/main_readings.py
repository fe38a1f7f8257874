"""Checks the main readings of the single characters of a built dictionary: for every character
with more than one reading, its most frequent reading must be Unihan's (the most counted reading
of kHanyuPinlu, else the first kMandarin reading) or, for the characters of the reviewed list
(tools/data/main-readings.tsv), the listed one. A disagreement stops the build, and so does a
listed character that needs no entry any more, so that the list stays short and reviewed.

    main_readings.py --dictionary dict.tsv --unihan Unihan_Readings.txt.bz2
                     --main-readings main-readings.tsv
"""

import argparse
import sys

from common import UMLAUT_ALTERNATIVES, log
from dictionary import read_main_readings, read_unihan, unihan_main_reading

# lue and nue are spellings of lve and nve, not readings of their own.
SPELLING_OF = {other: syllable for syllable, other in UMLAUT_ALTERNATIVES.items()}


def character_readings(lines):
    """{character: {syllable: frequency}} of the single characters of dictionary text lines."""
    readings = {}
    for line in lines:
        if line.startswith("#") or not line.strip():
            continue
        fields = line.rstrip("\n").split("\t")
        if len(fields) < 3 or len(fields[0]) != 1 or " " in fields[1]:
            continue
        syllable = SPELLING_OF.get(fields[1], fields[1])
        frequencies = readings.setdefault(fields[0], {})
        frequencies[syllable] = max(frequencies.get(syllable, 0), int(fields[2]))
    return readings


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dictionary", required=True)
    parser.add_argument("--unihan", required=True)
    parser.add_argument("--main-readings", required=True)
    args = parser.parse_args()
    with open(args.dictionary, encoding="utf-8") as source:
        readings = character_readings(source)
    listed = read_main_readings(args.main_readings)
    problems = disagreements(readings, read_unihan(args.unihan), listed)
    for problem in problems:
        log(f"main reading: {problem}")
    if problems:
        log(f"main readings: {len(problems)} characters disagree with Unihan and "
            f"{args.main_readings}; review them and list the right reading there")
        sys.exit(1)
    checked = sum(1 for frequencies in readings.values() if len(frequencies) > 1)
    log(f"main readings: {checked} characters with more than one reading agree "
        f"({len(listed)} of them as reviewed)")


if __name__ == "__main__":
    main()
