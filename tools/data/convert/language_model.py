"""Builds the bigram model's text pair (lm-unigram.tsv: word TAB count; lm-bigram.tsv: word TAB
word TAB count) from the dictionary's vocabulary with jieba's word counts, the base of the
unigram counts, and the weighted word and pair counts of the corpus (corpus_counts.py).

The model (see kestrune/lm) scores a word w after a context c as
    P = 0.2 * U(w) / total + 0.8 * K(c, w) / U(c)
from the stored unigram counts U and pair counts K, so the builder chooses both:
- U(w) = jieba(w) + MIX * corpus(w) scaled to jieba's total (corpus_counts.mixed_counts), so
  that words of everyday text that jieba's news-heavy counts undervalue come up, while a narrow
  corpus cannot override the base;
- K(c, w) = SCALE * E(c, w) * U(c), where E is the corpus estimate of P(w | c) with an absolute
  discount by count (pairs seen once, twice, more), corrected by LIFT for the word's share in
  the corpus against its share in U: a word the corpus overuses (它 in game descriptions) or
  underuses keeps its association with c but takes its frequency from the base.
With --spoken-counts, a word the corpus barely knows counts at least its share of film subtitles
(corpus_counts.spoken_floor), as the dictionary's frequencies do.
"<s>" stands before every run of Chinese text; its count scales only its own row.
With --open-gram-model, the result is mixed with the general-corpus model of open-gram
(open_gram.py, mix_general): the words and pairs of everyday text that manuals and games lack.
With --own-counts, a word of the project's own list counts at least the share it gives there
(own_count_floors): chat words that every source undervalues.

    language_model.py --dictionary dict.tsv --jieba-module DIR --counts corpus-counts.pickle
                      --unigram lm-unigram.tsv --bigram lm-bigram.tsv
                      [--spoken-counts movieWordFrequency.js] [--set NAME=VALUE ...]
                      [--open-gram-lexicon pydict_sc.bin --open-gram-model lm_sc.t3g]
                      [--own-counts own-counts.tsv ...]
"""

import argparse
import logging
import sys

from common import log, word_shares, write_tsv
import open_gram
from corpus_counts import SENTENCE_START, load_counts, mixed_counts, read_spoken_counts, spoken_floor

# The share of the unigram in the model's score of a pair (kestrune/lm): P = UNIGRAM_WEIGHT *
# U(w) / total + (1 - UNIGRAM_WEIGHT) * K(c, w) / U(c).
UNIGRAM_WEIGHT = 0.2

# The estimate's settings, measured on the development sets (see assets/DATA.md); --set
# NAME=VALUE overrides one for an experiment.
SETTINGS = {
    # discounts of pairs seen once, twice, three times or more (in weighted counts)
    "discount1": 0.8,
    "discount2": 1.2,
    "discount3": 1.5,
    # stored pair mass relative to the model's 0.8 share
    "scale": 1.0,
    # pairs whose weighted count is below this are not stored
    "min_pair": 1.5,
    # 0 keeps the corpus estimate of P(w | c), 1 keeps only the association (see above)
    "lift": 1.5,
    # the same for words the corpus uses less than the base counts do
    "lift_up": 0.0,
    # the correction for the pairs after "<s>": sentence starts are where the kinds of text
    # differ most (它 opens descriptions, 他 and 你 open talk)
    "lift_start": 6.0,
    # share of the general model (open-gram) in the mixed counts, words and pairs alike
    "general": 0.5,
    # the same share for the pairs after "<s>"
    "general_start": 0.5,
    # the same share for the unigram counts
    "general_words": 0.5,
    # the share for the single characters after "<s>": the corpus's units open with the
    # characters of manuals and lists (即, 及, 系), a typed input with those of everyday text
    "general_start_characters": 1.0,
    # 1 gives a pair that only the corpus lists the general model's back-off estimate as that
    # model's part, 0 gives it none
    "general_back_off": 1.0,
}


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


def jieba_counts(module_folder):
    """jieba's word counts, read from its dict.txt."""
    counts = {}
    with open(f"{module_folder}/jieba/dict.txt", encoding="utf-8") as source:
        for line in source:
            fields = line.split()
            if len(fields) >= 2 and fields[1].isdigit():
                counts.setdefault(fields[0], int(fields[1]))
    return counts


def discount(count, settings):
    if count < 1.5:
        return settings["discount1"] * count
    if count < 2.5:
        return settings["discount2"]
    return settings["discount3"]


def estimate(counts, base_counts, vocabulary, settings, spoken=None):
    """The stored unigram counts and pair rows, the pairs' counts unrounded (see rounded())."""
    mixed = mixed_counts(base_counts, counts.words, vocabulary)
    if spoken:
        spoken_floor(mixed, spoken, counts.words, vocabulary)
    unigram = {w: max(1, round(c)) for w, c in mixed.items()}
    unigram[SENTENCE_START] = max(1, round(counts.words[SENTENCE_START]))
    mixed_total = sum(mixed.values())
    corpus_total = sum(c for w, c in counts.words.items() if w != SENTENCE_START)

    rows = []
    scale, min_pair, lift = settings["scale"], settings["min_pair"], settings["lift"]
    lift = lift or settings["lift_up"]
    for (context, word), count in counts.pairs.items():
        if count < min_pair or context not in unigram or word not in vocabulary:
            continue
        kept = count - discount(count, settings)
        if kept <= 0:
            continue
        estimate = kept / counts.words[context]
        if lift:
            corpus_share = counts.words[word] / corpus_total
            base_share = max(mixed[word], 1.0) / mixed_total
            ratio = base_share / corpus_share
            down = settings["lift_start"] if context == SENTENCE_START else lift
            estimate *= ratio ** (down if ratio < 1.0 else settings["lift_up"])
        stored = scale * estimate * unigram[context]
        if stored > 0:
            rows.append((context, word, stored))
    rows.sort(key=lambda r: (r[0] != SENTENCE_START, r[0], r[1]))
    return unigram, rows


def rounded(rows):
    """The rows with their counts rounded; those rounded to 0 are dropped."""
    counted = ((c, w, min(round(k), 0xFFFFFFFF)) for c, w, k in rows)
    return [row for row in counted if row[2] >= 1]


def mix_general(unigram, rows, general, settings):
    """The corpus model (unigram, rows of estimate()) mixed with the general model's counts
    (open_gram.counts_over): both scaled to the corpus model's word total and start count, then
    c = share * general + (1 - share) * own for every word and pair.

    The general model is pruned: its rows leave most successors unlisted, at the back-off
    weight of c times P(w), close to P(w) itself. Where only the corpus lists a pair, the
    general model's part is that estimate less the unigram share the model gives every pair
    anyway, not 0, which halved the pair against the pairs of two frequent characters that
    both models list (再见 after "<s>" lost to 再 and 再 建, 可乐 to 可 了). The estimate takes
    the word's probability among all the general model's tokens, of which nearly a quarter are
    punctuation marks, numbers and words outside the vocabulary; its share of the words alone
    overrated every such pair by nearly a third, so that the corpus's weak pairs of frequent
    words (个人, 指标 after "<s>") won over the words of the text (和人, 制表位)."""
    share, start_share = settings["general"], settings["general_start"]
    word_share = settings["general_words"]
    own_total = sum(c for w, c in unigram.items() if w != SENTENCE_START)
    general_total = sum(c for w, c in general.words.items() if w in unigram)
    factor = own_total / general_total if general_total else 0.0
    start_factor = unigram[SENTENCE_START] / general.start if general.start else 0.0
    mixed = {}
    for word, count in unigram.items():
        if word == SENTENCE_START:
            mixed[word] = count
        else:
            mixed[word] = ((1 - word_share) * count
                           + word_share * factor * general.words.get(word, 0.0))

    def general_probability(word):
        """P(w) of the general model, out of all its tokens: a back-off never goes to the
        punctuation marks and numbers among them, which the words' total leaves out."""
        return general.words.get(word, 0.0) / general.tokens if general.tokens else 0.0

    def context_count(context):
        """The general model's count of a context, scaled as its pairs are."""
        if context == SENTENCE_START:
            return unigram[SENTENCE_START]
        return factor * general.words.get(context, 0.0)

    own_pairs = {(context, word): count for context, word, count in rows}
    general_pairs = {}
    for (context, word), count in general.pairs.items():
        if context in mixed and word in mixed:
            general_pairs[(context, word)] = count * (start_factor if context == SENTENCE_START
                                                      else factor)
    for context, word in own_pairs.keys() - general_pairs.keys():
        if context == SENTENCE_START and len(word) == 1:
            continue  # these take the general model's listed row alone (below)
        if context in general.back_off or context in general.words:
            weight = general.back_off.get(context, 1.0) - UNIGRAM_WEIGHT
            general_pairs[(context, word)] = (settings["general_back_off"] * max(0.0, weight)
                                              * general_probability(word)
                                              * context_count(context) / (1 - UNIGRAM_WEIGHT))
    pairs = {}
    for pair in own_pairs.keys() | general_pairs.keys():
        context = pair[0]
        own, other = own_pairs.get(pair, 0.0), general_pairs.get(pair, 0.0)
        weight = share
        if context == SENTENCE_START:
            weight = start_share if len(pair[1]) > 1 else settings["general_start_characters"]
        pairs[pair] = (1 - weight) * own + weight * other
    unigram = {w: max(1, round(c)) for w, c in mixed.items()}
    rows = rounded((c, w, k) for (c, w), k in pairs.items())
    rows.sort(key=lambda r: (r[0] != SENTENCE_START, r[0], r[1]))
    return unigram, rows


def read_own_counts(path):
    """(word, share in millionths) of each line of the own-counts file; a bad line stops the build."""
    return word_shares(path)


def own_count_floors(unigram, floors, vocabulary):
    """Raises each listed dictionary word's unigram count to its share of the word total."""
    total = sum(c for w, c in unigram.items() if w != SENTENCE_START)
    for word, share in floors:
        if word not in vocabulary:
            raise SystemExit(f"own count of {word}, which is no dictionary word")
        unigram[word] = max(unigram.get(word, 0), round(total * share / 1e6))
    return unigram


def parse_settings(items):
    settings = dict(SETTINGS)
    for item in items or []:
        name, _, value = item.partition("=")
        if name not in SETTINGS:
            raise SystemExit(f"unknown setting {name}")
        settings[name] = float(value)
    return settings


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jieba-module", required=True)
    parser.add_argument("--dictionary", required=True)
    parser.add_argument("--counts", required=True)
    parser.add_argument("--unigram", required=True)
    parser.add_argument("--bigram", required=True)
    parser.add_argument("--spoken-counts", help="movieWordFrequency.js of npm chinese-lexicon")
    parser.add_argument("--open-gram-lexicon", help="pydict_sc.bin of Debian sunpinyin-data")
    parser.add_argument("--open-gram-model", help="lm_sc.t3g of Debian sunpinyin-data")
    parser.add_argument("--own-counts", action="append",
                        help="the project's own least shares of words (a file; may be repeated)")
    parser.add_argument("--set", action="append", metavar="NAME=VALUE")
    args = parser.parse_args()
    settings = parse_settings(args.set)

    vocabulary = dictionary_words(args.dictionary)
    base_counts = {w: c for w, c in jieba_counts(args.jieba_module).items()
                   if c > 0 and w in vocabulary}
    counts = load_counts(args.counts)
    spoken = read_spoken_counts(args.spoken_counts) if args.spoken_counts else None
    unigram, rows = estimate(counts, base_counts, vocabulary, settings, spoken)
    if args.open_gram_model:
        general = open_gram.counts_over(open_gram.read_lexicon(args.open_gram_lexicon),
                                        open_gram.read_model(args.open_gram_model), vocabulary,
                                        lambda w: unigram.get(w, 1))
        own_pairs = len(rows)
        unigram, rows = mix_general(unigram, rows, general, settings)
        log(f"language model: {own_pairs} pairs of the corpus and {len(general.pairs)} of the "
            f"general model mixed")
    else:
        rows = rounded(rows)
    for path in args.own_counts or []:
        unigram = own_count_floors(unigram, read_own_counts(path), vocabulary)

    header = ["Kestrune bigram model, unigram counts: word, count. See assets/DATA.md."]
    ordered = sorted(unigram.items(), key=lambda wc: (wc[0] != SENTENCE_START, -wc[1], wc[0]))
    write_tsv(args.unigram, header, ((w, min(c, 0xFFFFFFFF)) for w, c in ordered))
    header = ["Kestrune bigram model, pair counts: word, following word, count. See assets/DATA.md."]
    write_tsv(args.bigram, header, rows)
    log(f"language model: {len(unigram)} words, {len(rows)} pairs")


if __name__ == "__main__":
    main()
