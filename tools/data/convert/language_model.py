"""Builds the bigram model's text pair (lm-unigram.tsv: word TAB count; lm-bigram.tsv: word TAB
word TAB count) from
- the dictionary's vocabulary with jieba's word counts (the unigram counts), and
- word pairs counted in running Chinese text: the zh_CN message catalogues (.mo) of ordinary
  software packages, segmented into dictionary words by jieba.

A pair count k after a context word c is stored scaled, k = (pairs - D) * unigram(c) / corpus(c),
so that k / unigram(c), which the model reads as P(word | c), is the corpus estimate with an
absolute discount D; the unigram counts stay jieba's. "<s>" counts the corpus sentences.

    language_model.py --jieba-module DIR --dictionary dict.tsv --catalogues DIR...
                      --unigram lm-unigram.tsv --bigram lm-bigram.tsv [--cache-dir DIR]
"""

import argparse
import collections
import logging
import os
import re
import struct
import sys

from common import log, write_tsv

SENTENCE_START = "<s>"
DISCOUNT = 0.5
MIN_PAIR_COUNT = 2

HAN_RUN = re.compile("[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\u3007]+")
MARKUP = re.compile(r"<[^<>]*>|&[a-z]+;|%[-+ #0-9.*]*[a-zA-Z]|\$\{[^}]*\}|\{[^{}]*\}")
ACCELERATOR = re.compile(r"\(_?[A-Za-z]\)|_(?=[A-Za-z])|&(?=[A-Za-z])")


def read_mo(path):
    """The translated strings of a GNU .mo catalogue (every plural form), header left out."""
    with open(path, "rb") as source:
        data = source.read()
    if len(data) < 20:
        return []
    magic = struct.unpack_from("<I", data)[0]
    order = "<" if magic == 0x950412DE else ">" if magic == 0xDE120495 else None
    if order is None:
        return []
    count, originals, translations = struct.unpack_from(order + "III", data, 8)
    texts = []
    for i in range(count):
        if struct.unpack_from(order + "I", data, originals + 8 * i)[0] == 0:
            continue  # the header entry
        length, offset = struct.unpack_from(order + "II", data, translations + 8 * i)
        raw = data[offset:offset + length]
        for form in raw.split(b"\0"):
            texts.append(form.decode("utf-8", "replace"))
    return texts


def catalogue_files(folders):
    for folder in folders:
        for root, _dirs, files in os.walk(folder):
            if os.sep + "zh_CN" + os.sep not in root + os.sep:
                continue
            for name in sorted(files):
                if name.endswith(".mo"):
                    yield os.path.join(root, name)


def sentences(texts):
    """The runs of Han characters of the texts, each once (catalogues repeat many strings)."""
    seen = set()
    for text in texts:
        text = ACCELERATOR.sub("", MARKUP.sub(" ", text))
        for run in HAN_RUN.findall(text):
            if len(run) >= 2 and run not in seen:
                seen.add(run)
                yield run


def dictionary_words(path):
    words = set()
    with open(path, encoding="utf-8") as source:
        for line in source:
            if line.startswith("#"):
                continue
            word = line.split("\t", 1)[0]
            if word:
                words.add(word)
    return words


def load_jieba(module_folder, cache_folder):
    sys.path.insert(0, module_folder)
    import jieba  # the segmenter from the unpacked python3-jieba package

    jieba.setLogLevel(logging.WARNING)
    if cache_folder:
        jieba.dt.tmp_dir = cache_folder
    jieba.initialize()
    return jieba


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jieba-module", required=True)
    parser.add_argument("--dictionary", required=True)
    parser.add_argument("--catalogues", nargs="+", required=True)
    parser.add_argument("--unigram", required=True)
    parser.add_argument("--bigram", required=True)
    parser.add_argument("--cache-dir")
    args = parser.parse_args()

    jieba = load_jieba(args.jieba_module, args.cache_dir)
    vocabulary = dictionary_words(args.dictionary)
    base_counts = {w: c for w, c in jieba.dt.FREQ.items() if c > 0 and w in vocabulary}

    files = list(catalogue_files(args.catalogues))
    texts = [t for f in files for t in read_mo(f)]
    corpus = collections.Counter()
    pairs = collections.Counter()
    sentence_count = 0
    characters = 0
    for run in sentences(texts):
        sentence_count += 1
        characters += len(run)
        previous = SENTENCE_START
        for word in jieba.cut(run, HMM=False):
            if word not in vocabulary:
                previous = None  # the chain breaks at a word the model cannot know
                continue
            corpus[word] += 1
            if previous is not None:
                pairs[(previous, word)] += 1
            previous = word
    log(f"language model: {len(files)} catalogues, {sentence_count} sentences, "
        f"{characters} characters, {sum(corpus.values())} words")

    unigram = {word: max(base_counts.get(word, 0), corpus.get(word, 0), 1) for word in vocabulary}
    unigram[SENTENCE_START] = sentence_count
    corpus[SENTENCE_START] = sentence_count

    rows = []
    for (context, word), count in pairs.items():
        if count < MIN_PAIR_COUNT:
            continue
        scaled = round((count - DISCOUNT) * unigram[context] / corpus[context])
        if scaled >= 1:
            rows.append((context, word, min(scaled, 0xFFFFFFFF)))
    rows.sort(key=lambda r: (r[0] != SENTENCE_START, r[0], r[1]))

    header = ["Kestrune bigram model, unigram counts: word, count. See assets/DATA.md."]
    ordered = sorted(unigram.items(), key=lambda wc: (wc[0] != SENTENCE_START, -wc[1], wc[0]))
    write_tsv(args.unigram, header, ((w, min(c, 0xFFFFFFFF)) for w, c in ordered))
    header = ["Kestrune bigram model, pair counts: word, following word, count. See assets/DATA.md."]
    write_tsv(args.bigram, header, rows)
    log(f"language model: {len(unigram)} words, {len(rows)} pairs")


if __name__ == "__main__":
    main()
