"""Builds the pinyin dictionary text (word TAB pinyin TAB frequency) from
- @pinyin-pro/data complete.json: jieba's vocabulary with one reading per word,
- python3-jieba dict.txt: the word counts,
- Unihan (unicode-data): every reading of single characters, with kHanyuPinlu reading counts.

Writes the full dictionary and, with --sample, the small dictionary committed for fresh clones.

    dictionary.py --pinyin-pro complete.json --jieba dict.txt --unihan Unihan_Readings.txt.bz2
                  --output dict.tsv [--sample assets/sample/dict.tsv --sample-words 50000]
"""

import argparse
import bz2
import json
import re

from common import all_han, is_han, key_spellings, log, plain_key, plain_syllable, write_tsv

# A reading that the reading counts do not name still gets this share of the character's count:
# rare readings rank below the common one without vanishing.
RARE_READING_SHARE = 0.01
# Without reading counts, the further readings of a character get this share.
OTHER_READING_SHARE = 0.05


def read_jieba_counts(path):
    counts = {}
    with open(path, encoding="utf-8") as source:
        for line in source:
            fields = line.split()
            if len(fields) >= 2 and fields[1].isdigit():
                counts.setdefault(fields[0], int(fields[1]))
    return counts


def read_unihan(path):
    """Per character: {field: value} for the reading fields used here."""
    wanted = {"kXHC1983", "kHanyuPinyin", "kMandarin", "kHanyuPinlu"}
    fields = {}
    with bz2.open(path, "rt", encoding="utf-8") as source:
        for line in source:
            if line.startswith("#") or not line.strip():
                continue
            code, field, value = line.rstrip("\n").split("\t", 2)
            if field in wanted:
                fields.setdefault(chr(int(code[2:], 16)), {})[field] = value
    return fields


def unihan_readings(fields):
    """The character's readings (toned), modern dictionary first, and the reading counts."""
    readings = []
    if "kXHC1983" in fields:
        for item in fields["kXHC1983"].split():
            readings += item.split(":", 1)[-1].split(",")
    elif "kHanyuPinyin" in fields:
        for item in fields["kHanyuPinyin"].split():
            readings += item.split(":", 1)[-1].split(",")
    readings += fields.get("kMandarin", "").split()
    pinlu = {}
    for reading, count in re.findall(r"([^\s(]+)\((\d+)\)", fields.get("kHanyuPinlu", "")):
        syllable = plain_syllable(reading)
        if syllable:
            pinlu[syllable] = pinlu.get(syllable, 0) + int(count)
        readings.append(reading)
    return readings, pinlu


def character_entries(char, fields, main_reading, count):
    """(key, frequency) pairs of one character: its count shared out over its readings."""
    toned, pinlu = unihan_readings(fields)
    if main_reading:
        toned.insert(0, main_reading)
    syllables = []
    for reading in toned:
        syllable = plain_syllable(reading)
        if syllable and syllable not in syllables:
            syllables.append(syllable)
    if not syllables:
        return []
    entries = []
    pinlu_total = sum(pinlu.values())
    for position, syllable in enumerate(syllables):
        if pinlu_total:
            share = pinlu.get(syllable, 0) / pinlu_total or RARE_READING_SHARE
        else:
            share = 1.0 if position == 0 else OTHER_READING_SHARE
        entries.append((syllable, max(1, round(count * share))))
    return entries


def build(pinyin_pro_path, jieba_path, unihan_path):
    counts = read_jieba_counts(jieba_path)
    with open(pinyin_pro_path, encoding="utf-8") as source:
        words = json.load(source)
    unihan = read_unihan(unihan_path)

    rows = []  # (word, key, frequency, is_character, common)
    skipped = 0
    for word, (reading, probability) in words.items():
        if len(word) == 1 or not all_han(word):
            continue
        syllables = plain_key(reading.split())
        if syllables is None or len(syllables) != len(word):
            skipped += 1
            continue
        frequency = counts.get(word) or max(1, round(probability * 1e12))
        for key in key_spellings(syllables):
            rows.append((word, key, min(frequency, 0xFFFFFFFF), False, True))

    characters = set(unihan) | {w for w in words if len(w) == 1}
    for char in sorted(characters):
        if not is_han(char):
            continue
        main = words.get(char, [None])[0]
        fields = unihan.get(char, {})
        count = counts.get(char, 0)
        # Characters of the modern dictionary or with reading counts belong to the sample too.
        common = "kXHC1983" in fields or "kHanyuPinlu" in fields or count > 0
        for syllable, frequency in character_entries(char, fields, main, count):
            for key in key_spellings([syllable]):
                rows.append((char, key, min(frequency, 0xFFFFFFFF), True, common))
    log(f"dictionary: {len(rows)} entries ({skipped} words without a typable reading left out)")
    return rows


HEADER = [
    "Kestrune pinyin dictionary: word, pinyin (syllables separated by spaces), frequency.",
    "Words and readings: @pinyin-pro/data (ISC); counts: jieba dict.txt (MIT);",
    "readings of single characters: Unihan kXHC1983/kHanyuPinyin/kMandarin, weighted by",
    "kHanyuPinlu (Unicode-DFS-2016). See assets/DATA.md.",
]


def sort_rows(rows):
    return sorted(rows, key=lambda r: (r[1], -r[2], r[0]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pinyin-pro", required=True)
    parser.add_argument("--jieba", required=True)
    parser.add_argument("--unihan", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--sample")
    parser.add_argument("--sample-words", type=int, default=50000)
    args = parser.parse_args()

    rows = build(args.pinyin_pro, args.jieba, args.unihan)
    write_tsv(args.output, HEADER, ((w, k, f) for w, k, f, _, _ in sort_rows(rows)))

    if args.sample:
        multi = sorted({(w, f) for w, _, f, is_char, _ in rows if not is_char},
                       key=lambda wf: (-wf[1], wf[0]))
        kept = {w for w, _ in multi[:args.sample_words]}
        sample = [r for r in rows if (r[3] and r[4]) or (not r[3] and r[0] in kept)]
        header = ["Sample dictionary: the %d most frequent words and the common characters"
                  % args.sample_words, "with all their readings."] + HEADER[1:]
        count = write_tsv(args.sample, header, ((w, k, f) for w, k, f, _, _ in sort_rows(sample)))
        log(f"sample dictionary: {count} entries")


if __name__ == "__main__":
    main()
