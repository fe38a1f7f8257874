"""Reads the general-corpus word model of Debian's sunpinyin-data (open-gram, CC BY-SA 3.0):
pydict_sc.bin, the table of word ids and their texts, and lm_sc.t3g, a threaded back-off
n-gram model of those ids. Only what the bigram model needs is read: the unigram
probabilities and the listed pairs P(w | h).

Both files are little-endian.

pydict_sc.bin: u32 number of ids, u32 number of trie nodes, u32 offset S of the string table,
the trie of the words' readings (read_readings), then at S one text per id, each a run of u32
code points ended by 0.

lm_sc.t3g: u32 order N, u32 value form (0: probabilities, 1: -ln P), N + 1 u32 node counts (each
level's count includes one closing node), 65,536 float32 probabilities, 16,384 float32 back-off
weights, the inner nodes of levels 0 to N - 1 (three u32 each), then the leaves of level N (two
u32 each), ending at the end of the file. An inner node holds its word id (bits 0-17 of word 0),
its back-off weight index (bits 18-31 of word 0), its probability index (bits 0-15 of word 1)
and its first child's index (bits 16-31 of word 1 low, bits 25-31 of word 2 high); its children
run up to the next node's first child.

The model is pruned: a pair it does not list is not rare but as likely as the back-off weight of
its history times the word's own probability, and that weight is near 1 (0.6 to 1.2 for the
common words), so most of a history's successors are unlisted ones.
"""

import array
import math
import struct
import sys

PROBABILITIES = 65536
BACK_OFF_WEIGHTS = 16384
HEADER_WORDS = 2


class FormatError(Exception):
    pass


def _words(data, offset, count):
    """count little-endian u32 from data at offset, as an array."""
    end = offset + 4 * count
    if end > len(data):
        raise FormatError(f"file ends at {len(data)} bytes, {end} needed")
    values = array.array("I")
    values.frombytes(data[offset:end])
    if sys.byteorder != "little":
        values.byteswap()
    return values


def _lexicon_file(path):
    """The bytes of a lexicon file, its number of ids and the offset of its string table."""
    with open(path, "rb") as source:
        data = source.read()
    if len(data) < 12:
        raise FormatError(f"{path}: too short for a lexicon header")
    count, _, strings = struct.unpack_from("<III", data, 0)
    if not 12 <= strings <= len(data) or (len(data) - strings) % 4:
        raise FormatError(f"{path}: string table offset {strings} does not fit the file")
    return data, count, strings


def read_lexicon(path):
    """The texts of the word ids: a list whose i-th item is id i's text ("" where none)."""
    data, count, strings = _lexicon_file(path)
    units = _words(data, strings, (len(data) - strings) // 4)
    texts = []
    start = 0
    for _ in range(count):
        try:
            end = units.index(0, start)
        except ValueError:
            raise FormatError(f"{path}: {len(texts)} of {count} texts before the end") from None
        try:
            texts.append("".join(map(chr, units[start:end])))
        except ValueError:
            raise FormatError(f"{path}: text {len(texts)} holds no code point") from None
        start = end + 1
    return texts


# The lexicon's trie leads from syllable to syllable to the words read so. It starts at byte
# 12. A node is a u32 header (bits 0-11 its number of words, bits 12-23 its number of
# transitions), then per transition a u32 syllable and the u32 byte offset of the node it leads
# to, then per word a u32: bits 0-23 the word id, bits 24-31 flags, of which bits 26-30 rank the
# reading among the word's readings (0: its main one). A syllable is its initial's index in
# INITIALS at bits 12-19 and its final's in FINALS at bits 4-11; final 0 is a lone initial (an
# abbreviation). The spellings are the parser's: ü as v.
TRIE_START = 12
INITIALS = ("", "b", "p", "m", "f", "d", "t", "n", "l", "g", "k", "h", "j", "q", "x", "zh", "ch",
            "sh", "r", "z", "c", "s", "y", "w")
FINALS = (None, "a", "o", "e", "ai", "ei", "ao", "ou", "an", "en", "ang", "eng", "er", "i", "ia",
          "ie", "iao", "iu", "ian", "in", "iang", "ing", "u", "ua", "uo", "uai", "ui", "uan", "un",
          "uang", "ong", "v", "ve", "ue", "iong")
READING_RANK = 0x7C000000


def syllable_text(code):
    """The spelling of a trie syllable; None for a lone initial or a code outside the tables."""
    initial, final = (code >> 12) & 0xFF, (code >> 4) & 0xFF
    if initial >= len(INITIALS) or final >= len(FINALS) or FINALS[final] is None:
        return None
    return INITIALS[initial] + FINALS[final]


def read_readings(path):
    """{word id: [its main readings, each a tuple of syllables]} from the lexicon's trie."""
    data, _count, strings = _lexicon_file(path)
    readings = {}
    seen = set()
    stack = [(TRIE_START, ())]
    while stack:
        offset, syllables = stack.pop()
        if offset in seen:
            continue
        seen.add(offset)
        if not TRIE_START <= offset <= strings - 4 or offset % 4:
            raise FormatError(f"{path}: a trie node at {offset} lies outside the trie")
        header = struct.unpack_from("<I", data, offset)[0]
        words, transitions = header & 0xFFF, (header >> 12) & 0xFFF
        end = offset + 4 * (1 + 2 * transitions + words)
        if end > strings:
            raise FormatError(f"{path}: the trie node at {offset} runs past the trie")
        entries = _words(data, offset + 4, 2 * transitions + words)
        if syllables:
            for entry in entries[2 * transitions:]:
                if not entry & READING_RANK:
                    readings.setdefault(entry & 0xFFFFFF, []).append(syllables)
        for i in range(transitions):
            spelling = syllable_text(entries[2 * i])
            if spelling is not None:
                stack.append((entries[2 * i + 1], syllables + (spelling,)))
    return readings


class Model:
    """The unigram probabilities and the listed pairs of a threaded back-off model."""

    def __init__(self, unigrams, pairs, back_off=None):
        self.unigrams = unigrams  # {id: P(id)}
        self.pairs = pairs  # {history id: {id: P(id | history)}}
        # {history id: weight}: P(id | history) = weight * P(id) for an unlisted id
        self.back_off = back_off or {}


def read_model(path):
    with open(path, "rb") as source:
        data = source.read()
    if len(data) < 8:
        raise FormatError(f"{path}: too short for a model header")
    order, form = struct.unpack_from("<II", data, 0)
    if not 2 <= order <= 8 or form not in (0, 1):
        raise FormatError(f"{path}: order {order}, value form {form}: not a model file")
    sizes = _words(data, 8, order + 1)
    offset = 8 + 4 * (order + 1)
    table = array.array("f")
    table.frombytes(data[offset:offset + 4 * PROBABILITIES])
    weights = array.array("f")
    weights.frombytes(data[offset + 4 * PROBABILITIES:
                           offset + 4 * (PROBABILITIES + BACK_OFF_WEIGHTS)])
    if sys.byteorder != "little":
        table.byteswap()
        weights.byteswap()
    if len(table) != PROBABILITIES or len(weights) != BACK_OFF_WEIGHTS:
        raise FormatError(f"{path}: the probability table is cut short")
    if form == 1:
        table = array.array("f", (math.exp(-v) for v in table))
        weights = array.array("f", (math.exp(-v) for v in weights))
    offset += 4 * (PROBABILITIES + BACK_OFF_WEIGHTS)
    expected = offset + 12 * sum(sizes[:order]) + 8 * sizes[order]
    if expected != len(data):
        raise FormatError(f"{path}: the levels need {expected} bytes, the file has {len(data)}")
    levels = []
    for level in range(order + 1):
        width = 3 if level < order else 2
        levels.append(_words(data, offset, width * sizes[level]))
        offset += 4 * width * sizes[level]

    def node(level, i):
        """(word id, probability) of node i of a level."""
        nodes = levels[level]
        if level < order:
            return nodes[3 * i] & 0x3FFFF, table[nodes[3 * i + 1] & 0xFFFF]
        first, second = nodes[2 * i], nodes[2 * i + 1]
        return first & 0x3FFFF, table[(first >> 18) | (((second >> 25) & 0x3) << 14)]

    def children(level, i):
        nodes = levels[level]
        begin = (nodes[3 * i + 1] >> 16) | ((nodes[3 * i + 2] >> 25) << 16)
        end = (nodes[3 * i + 4] >> 16) | ((nodes[3 * i + 5] >> 25) << 16)
        if not begin <= end <= sizes[level + 1]:
            raise FormatError(f"{path}: node {i} of level {level} has children {begin}-{end}")
        return range(begin, end)

    if sizes[0] < 2:
        raise FormatError(f"{path}: no root")
    unigrams = dict(node(1, i) for i in children(0, 0))
    pairs = {}
    back_off = {}
    for i in range(sizes[1] - 1):
        row = dict(node(2, j) for j in children(1, i))
        if row:
            history = node(1, i)[0]
            pairs[history] = row
            back_off[history] = weights[levels[1][3 * i] >> 18]
    return Model(unigrams, pairs, back_off)


# Id 0 stands for everything outside the lexicon; ids below FIRST_WORD are reserved, some of them
# punctuation marks.
FIRST_WORD = 100
# The model has next to no pairs after the marks that end a sentence; the rows after a comma
# and an opening quotation mark, where clauses and quoted speech begin, stand for the start of
# an input.
START_MARKS = ("，", "“")
# Probabilities become counts out of this many tokens. It changes no score (the counts are
# scaled to the other counts' total before use) but keeps the rarest words above one.
TOKENS = 1e10
MAX_PIECE = 8


def split_word(text, vocabulary, weight):
    """The pieces of text as words of `vocabulary`: the fewest, then the highest sum of log
    weights; None where a character belongs to no word."""
    best = [(0, 0.0, None)] + [None] * len(text)  # (pieces, -sum of log weights, start)
    for end in range(1, len(text) + 1):
        for start in range(max(0, end - MAX_PIECE), end):
            if best[start] is None or text[start:end] not in vocabulary:
                continue
            pieces, cost, _ = best[start]
            candidate = (pieces + 1, cost - math.log(max(weight(text[start:end]), 1.0)), start)
            if best[end] is None or candidate[:2] < best[end][:2]:
                best[end] = candidate
    if best[-1] is None:
        return None
    pieces = []
    end = len(text)
    while end:
        start = best[end][2]
        pieces.append(text[start:end])
        end = start
    return pieces[::-1]


class Counts:
    """The model as counts over another vocabulary: words, pairs (with "<s>" for the start of
    an input), the start count, the back-off weight of each history with listed pairs and the
    count of all the model's tokens, punctuation marks and numbers included."""

    def __init__(self):
        self.words = {}
        self.pairs = {}
        self.start = 0.0
        self.back_off = {}
        self.tokens = TOKENS


def counts_over(lexicon, model, vocabulary, weight, start="<s>"):
    """The model's unigrams and listed pairs as counts over `vocabulary`. A word of the model
    that is no word there (a phrase such as 我的 or 不知道) is split into words of it
    (split_word): each piece takes the phrase's count, the pairs inside it take it too, and
    the pairs into or out of the phrase go to its first or last piece. Words holding a
    character that no word of `vocabulary` has are left out, and so are the pairs with a
    punctuation mark or id 0, except those after START_MARKS, which become the start row. A
    history's back-off weight is that of the word itself (of the first phrase ending in it where
    no word has it); the start row's is the mean of the marks', weighed by their counts."""
    pieces = {}
    for word_id, text in enumerate(lexicon):
        if word_id >= FIRST_WORD and text and word_id in model.unigrams:
            split = [text] if text in vocabulary else split_word(text, vocabulary, weight)
            if split:
                pieces[word_id] = split
    starts = [i for i, text in enumerate(lexicon) if text in START_MARKS]
    counts = Counts()
    words, pairs = counts.words, counts.pairs
    for word_id, split in pieces.items():
        count = model.unigrams[word_id] * TOKENS
        for piece in split:
            words[piece] = words.get(piece, 0.0) + count
        for pair in zip(split, split[1:]):
            pairs[pair] = pairs.get(pair, 0.0) + count
    start_weight = 0.0
    for history, row in model.pairs.items():
        history_count = model.unigrams.get(history, 0.0) * TOKENS
        weight = model.back_off.get(history, 1.0)
        if history in starts:
            last = start
            counts.start += history_count
            start_weight += weight * history_count
        elif history in pieces:
            last = pieces[history][-1]
            if len(pieces[history]) == 1 or last not in counts.back_off:
                counts.back_off[last] = weight
        else:
            continue
        for word_id, probability in row.items():
            split = pieces.get(word_id)
            if split:
                pair = (last, split[0])
                pairs[pair] = pairs.get(pair, 0.0) + probability * history_count
    if counts.start:
        counts.back_off[start] = start_weight / counts.start
    return counts
