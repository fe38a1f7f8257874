"""Builds the bigram model's text pair (lm-unigram.tsv: word TAB count; lm-bigram.tsv: word TAB
word TAB count) from
- the dictionary's vocabulary with jieba's word counts, the base of the unigram counts, and
- the running text of the corpus (corpus.py: one file per source, its kind in the first line),
  cut into runs of Chinese characters and segmented into dictionary words by jieba.

The model (see kestrune/lm) scores a word w after a context c as
    P = 0.2 * U(w) / total + 0.8 * K(c, w) / U(c)
from the stored unigram counts U and pair counts K. The builder chooses both:
- U(w) = jieba(w) + MIX * corpus(w) scaled to jieba's total, so that words of everyday text that
  jieba's news-heavy counts undervalue come up, while a narrow corpus cannot override the base;
- K(c, w) = SCALE * max(pairs(c, w) - D(c), 0) / corpus(c) * U(c): the stored pair turns into the
  corpus estimate of P(w | c) with an absolute discount (modified Kneser-Ney discounts by count);
- pairs and counts are weighted by the kind of text, and no source counts for more than CAP of
  the text of its kind.
Each kind of text counts with its own weight; "<s>" stands before every run of Chinese text.

    language_model.py --jieba-module DIR --dictionary dict.tsv --corpus-dir DIR
                      --unigram lm-unigram.tsv --bigram lm-bigram.tsv [--cache-dir DIR]
                      [--jobs N] [--set NAME=VALUE ...]
"""

import argparse
import collections
import concurrent.futures
import hashlib
import logging
import math
import os
import re
import sys

from common import log, write_tsv

SENTENCE_START = "<s>"

# The estimate's settings, measured on the development sets (see assets/DATA.md); --set NAME=VALUE
# overrides one for an experiment.
SETTINGS = {
    # weight of each kind of text in the pair and word counts
    "weight.dialogue": 3.0,
    "weight.prose": 2.0,
    "weight.documentation": 1.0,
    "weight.interface": 0.5,
    # a source counts at most this share of its kind's characters, so one big package cannot
    # stand for the kind
    "cap": 0.5,
    # share of the corpus counts in the unigram counts, relative to jieba's total
    "mix": 0.3,
    # discounts of pairs seen once, twice, three times or more (in weighted counts)
    "discount1": 0.6,
    "discount2": 1.0,
    "discount3": 1.3,
    # stored pair mass relative to the model's 0.8 share
    "scale": 1.0,
    # exponent of the unigram counts: above 1 sharpens them, so that rare words lose against
    # common ones more than their counts alone say
    "sharpen": 1.0,
    # how far a pair estimate is corrected for its word's over- or under-representation in the
    # corpus against the base counts: 0 keeps the corpus estimate, 1 keeps only the association
    "lift": 1.0,
    # pairs whose weighted count is below this are not stored
    "min_pair": 1.0,
    # runs longer than this many characters that were seen before are copies: counted once
    "copy_length": 8,
}

HAN_RUN = re.compile("[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\u3007]+")
KIND = re.compile(r"\bkind=(\w+)")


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


_jieba = None


def load_jieba(module_folder, cache_folder):
    global _jieba
    if _jieba is None:
        sys.path.insert(0, module_folder)
        import jieba  # the segmenter from the unpacked python3-jieba package

        jieba.setLogLevel(logging.WARNING)
        if cache_folder:
            jieba.dt.tmp_dir = cache_folder
        jieba.initialize()
        _jieba = jieba
    return _jieba


def corpus_sources(folder):
    """(name, kind, path, stamp) of every corpus file, in name order."""
    sources = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".txt"):
            continue
        path = os.path.join(folder, name)
        with open(path, encoding="utf-8") as source:
            stamp = source.readline().rstrip("\n")
        kind = KIND.search(stamp)
        sources.append((name[:-4], kind.group(1) if kind else "interface", path, stamp))
    return sources


def segment_source(path, stamp, output, module_folder, cache_folder):
    """Segments one corpus file into words, one run of Chinese text per line, unless the cached
    segmentation is current."""
    stamp = "# segmented " + hashlib.sha256(stamp.encode()).hexdigest()[:16]
    if os.path.exists(output):
        with open(output, encoding="utf-8") as existing:
            if existing.readline().rstrip("\n") == stamp:
                return output
    jieba = load_jieba(module_folder, cache_folder)
    temporary = output + ".part"
    with open(path, encoding="utf-8") as source, \
            open(temporary, "w", encoding="utf-8", newline="\n") as out:
        out.write(stamp + "\n")
        next(source)
        for line in source:
            runs = HAN_RUN.findall(line)
            out.write("\t".join(" ".join(jieba.cut(run, HMM=False)) for run in runs) + "\n")
    os.replace(temporary, output)
    return output


def read_segmented(path):
    with open(path, encoding="utf-8") as source:
        next(source)
        for line in source:
            line = line.rstrip("\n")
            if line:
                yield [run.split(" ") for run in line.split("\t")]


class Counts:
    """Weighted word and pair counts of the corpus."""

    def __init__(self):
        self.words = collections.Counter()
        self.pairs = collections.Counter()
        self.characters = 0
        self.runs = 0


def count_corpus(segmented, vocabulary, settings):
    """segmented: list of (name, kind, path). Returns the weighted Counts and per-source sizes."""
    # Characters per source and kind, for the caps.
    sizes = {}
    kinds = collections.Counter()
    for name, kind, path in segmented:
        size = sum(len(w) for unit in read_segmented(path) for run in unit for w in run)
        sizes[name] = size
        kinds[kind] += size
    counts = Counts()
    seen_runs = set()
    copy_length = int(settings["copy_length"])
    report = []
    for name, kind, path in segmented:
        weight = settings.get("weight." + kind, 1.0)
        if weight <= 0 or sizes[name] == 0:
            continue
        share = sizes[name] / kinds[kind]
        if share > settings["cap"] and len([1 for _, k, _ in segmented if k == kind]) > 1:
            weight *= settings["cap"] / share
        report.append(f"{name} {sizes[name]} x{weight:.2f}")
        for unit in read_segmented(path):
            for run in unit:
                text = "".join(run)
                if len(text) > copy_length:
                    if text in seen_runs:
                        continue
                    seen_runs.add(text)
                counts.runs += 1
                counts.characters += len(text)
                previous = SENTENCE_START
                counts.words[SENTENCE_START] += weight
                for word in run:
                    if word not in vocabulary:
                        previous = None  # the chain breaks at a word the model cannot know
                        continue
                    counts.words[word] += weight
                    if previous is not None:
                        counts.pairs[(previous, word)] += weight
                    previous = word
    return counts, report


def discount(count, settings):
    if count < 1.5:
        return settings["discount1"] * count
    if count < 2.5:
        return settings["discount2"]
    return settings["discount3"]


def estimate(counts, base_counts, vocabulary, settings):
    """The stored unigram counts and pair rows."""
    corpus_total = sum(c for w, c in counts.words.items() if w != SENTENCE_START)
    base_total = sum(base_counts.values())
    scale_to_base = base_total / corpus_total if corpus_total else 0.0
    mix = settings["mix"]
    mixed = {w: base_counts.get(w, 0) + mix * scale_to_base * counts.words.get(w, 0.0)
             for w in vocabulary}
    sharpen = settings["sharpen"]
    if sharpen != 1.0:
        plain = sum(mixed.values())
        powered = {w: c ** sharpen for w, c in mixed.items()}
        factor = plain / sum(powered.values())
        mixed = {w: c * factor for w, c in powered.items()}
    unigram = {w: max(1, round(c)) for w, c in mixed.items()}
    mixed_total = sum(mixed.values())
    # "<s>" is left out of the model's total; its count only scales its own row.
    unigram[SENTENCE_START] = max(1, round(counts.words[SENTENCE_START]))

    rows = []
    scale = settings["scale"]
    min_pair = settings["min_pair"]
    lift = settings["lift"]
    for (context, word), count in counts.pairs.items():
        if count < min_pair:
            continue
        kept = count - discount(count, settings)
        if kept <= 0:
            continue
        estimate = kept / counts.words[context]
        if lift:
            # the corpus's own share of the word against the base's
            corpus_share = counts.words[word] / corpus_total
            base_share = mixed[word] / mixed_total
            estimate *= (base_share / corpus_share) ** lift
        stored = round(scale * estimate * unigram[context])
        if stored >= 1:
            rows.append((context, word, min(stored, 0xFFFFFFFF)))
    rows.sort(key=lambda r: (r[0] != SENTENCE_START, r[0], r[1]))
    return unigram, rows


def parse_settings(items):
    settings = dict(SETTINGS)
    for item in items or []:
        name, _, value = item.partition("=")
        if not name.startswith("weight.") and name not in SETTINGS:
            raise SystemExit(f"unknown setting {name}")
        settings[name] = float(value)
    return settings


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jieba-module", required=True)
    parser.add_argument("--dictionary", required=True)
    parser.add_argument("--corpus-dir", required=True)
    parser.add_argument("--unigram", required=True)
    parser.add_argument("--bigram", required=True)
    parser.add_argument("--cache-dir", required=True)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--set", action="append", metavar="NAME=VALUE")
    args = parser.parse_args()
    settings = parse_settings(args.set)

    sources = corpus_sources(args.corpus_dir)
    segmented_dir = os.path.join(args.cache_dir, "segmented")
    os.makedirs(segmented_dir, exist_ok=True)
    with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = [pool.submit(segment_source, path, stamp,
                               os.path.join(segmented_dir, name + ".txt"), args.jieba_module,
                               args.cache_dir)
                   for name, _kind, path, stamp in sources]
        paths = [f.result() for f in futures]
    segmented = [(name, kind, path) for (name, kind, _, _), path in zip(sources, paths)]

    jieba = load_jieba(args.jieba_module, args.cache_dir)
    vocabulary = dictionary_words(args.dictionary)
    base_counts = {w: c for w, c in jieba.dt.FREQ.items() if c > 0 and w in vocabulary}

    counts, report = count_corpus(segmented, vocabulary, settings)
    log(f"language model: {len(segmented)} sources, {counts.runs} runs, "
        f"{counts.characters} characters")
    log("language model: sources (characters, weight): " + "; ".join(report))
    unigram, rows = estimate(counts, base_counts, vocabulary, settings)

    header = ["Kestrune bigram model, unigram counts: word, count. See assets/DATA.md."]
    ordered = sorted(unigram.items(), key=lambda wc: (wc[0] != SENTENCE_START, -wc[1], wc[0]))
    write_tsv(args.unigram, header, ((w, min(c, 0xFFFFFFFF)) for w, c in ordered))
    header = ["Kestrune bigram model, pair counts: word, following word, count. See assets/DATA.md."]
    write_tsv(args.bigram, header, rows)
    log(f"language model: {len(unigram)} words, {len(rows)} pairs")


if __name__ == "__main__":
    main()
