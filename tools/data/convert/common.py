"""Helpers shared by the converters of tools/data: pinyin spelling, Han detection and writing
tab-separated files with a short provenance header."""

import bz2
import os
import re
import unicodedata

# The syllables the pinyin parser knows, u-umlaut written as v. A dictionary key made of
# anything else could never be typed, so such readings are dropped.
SYLLABLES = frozenset("""
a ai an ang ao e ei en eng er o ou yi ya yao ye you yan yin yang ying yong yu yue yuan yun yo
wu wa wo wai wei wan wen wang weng ba bo bai bei bao ban ben bang beng bi bie biao bian bin bing
bu pa po pai pei pao pou pan pen pang peng pi pie piao pian pin ping pu ma mo me mai mei mao mou
man men mang meng mi mie miao miu mian min ming mu fa fo fei fou fan fen fang feng fu da de dai
dei dao dou dan den dang deng dong di dia die diao diu dian ding du duo dui duan dun ta te tai
tao tou tan tang teng tong ti tie tiao tian ting tu tuo tui tuan tun na ne nai nei nao nou nan
nen nang neng nong ni nie niao niu nian nin niang ning nu nuo nuan nun nv nve nue la le lai lei
lao lou lan lang leng long li lia lie liao liu lian lin liang ling lu luo luan lun lv lve lue lo
ga ge gai gei gao gou gan gen gang geng gong gu gua guo guai gui guan gun guang ka ke kai kei kao
kou kan ken kang keng kong ku kua kuo kuai kui kuan kun kuang ha he hai hei hao hou han hen hang
heng hong hu hua huo huai hui huan hun huang ji jia jie jiao jiu jian jin jiang jing jiong ju jue
juan jun qi qia qie qiao qiu qian qin qiang qing qiong qu que quan qun xi xia xie xiao xiu xian
xin xiang xing xiong xu xue xuan xun zha zhe zhi zhai zhei zhao zhou zhan zhen zhang zheng zhong
zhu zhua zhuo zhuai zhui zhuan zhun zhuang cha che chi chai chao chou chan chen chang cheng chong
chu chua chuo chuai chui chuan chun chuang sha she shi shai shei shao shou shan shen shang sheng
shu shua shuo shuai shui shuan shun shuang re ri rao rou ran ren rang reng rong ru rua ruo rui
ruan run za ze zi zai zei zao zou zan zen zang zeng zong zu zuo zui zuan zun ca ce ci cai cao cou
can cen cang ceng cong cu cuo cui cuan cun sa se si sai sao sou san sen sang seng song su suo sui
suan sun
""".split())

# lve and nve are also typed as lue and nue; words holding them are listed under both.
UMLAUT_ALTERNATIVES = {"lve": "lue", "nve": "nue"}
# lue and nue are spellings of lve and nve, not readings of their own.
SPELLING_OF = {other: syllable for syllable, other in UMLAUT_ALTERNATIVES.items()}


def plain_syllable(toned):
    """A pinyin syllable with tone marks or a tone digit as the parser spells it: lower case,
    no tones, u-umlaut as v. Returns None when the result is no known syllable."""
    text = unicodedata.normalize("NFD", toned.strip().lower())
    text = text.replace("u\u0308", "v").replace("\u00fc", "v")
    text = "".join(c for c in text if not unicodedata.combining(c))
    text = text.rstrip("012345").replace("u:", "v")
    if text == "r":
        text = "er"  # the erhua suffix written alone
    return text if text in SYLLABLES else None


def plain_key(toned_syllables):
    """The syllables of a reading as parser syllables, or None when one is not a syllable."""
    result = []
    for toned in toned_syllables:
        syllable = plain_syllable(toned)
        if syllable is None:
            return None
        result.append(syllable)
    return result


def key_spellings(syllables, limit=4):
    """The key of a reading, plus its spellings with lue/nue for lve/nve."""
    spellings = [list(syllables)]
    for i, syllable in enumerate(syllables):
        other = UMLAUT_ALTERNATIVES.get(syllable)
        if other:
            spellings += [s[:i] + [other] + s[i + 1:] for s in spellings]
    return [" ".join(s) for s in spellings[:limit]]


def is_han(char):
    code = ord(char)
    return (0x4E00 <= code <= 0x9FFF or 0x3400 <= code <= 0x4DBF or 0x20000 <= code <= 0x323AF
            or 0xF900 <= code <= 0xFAFF or code == 0x3007)


def all_han(text):
    return bool(text) and all(is_han(c) for c in text)


def clean_field(text):
    """A text safe for one TSV field: no TAB, CR or LF, inner runs of white space as one space."""
    return " ".join(text.replace("\t", " ").split())


def project_lines(path):
    """(line number, tab-separated fields) of each line of one of the project's own files
    (tools/data/*.tsv), skipping blank lines and '#' comments."""
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            if line.startswith("#") or not line.strip():
                continue
            yield number, line.rstrip("\n").split("\t")


def word_shares(path, is_word=bool):
    """(word, share of the word total in millionths) of each line of one of the project's lists
    of least shares (own-counts.tsv, everyday-words.tsv); a bad line stops the build."""
    shares = []
    for number, fields in project_lines(path):
        try:
            share = float(fields[1]) if len(fields) == 2 and is_word(fields[0]) else -1.0
        except ValueError:
            share = -1.0
        if not 0.0 < share < 1e6:
            raise SystemExit(f"{path}:{number}: expected a word and a share in millionths")
        shares.append((fields[0], share))
    return shares


def write_tsv(path, header_lines, rows):
    """Writes rows (tuples of fields) under '#' header lines, through a temporary file so that
    an interrupted build never leaves half a file behind."""
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    temporary = path + ".part"
    count = 0
    with open(temporary, "w", encoding="utf-8", newline="\n") as out:
        for line in header_lines:
            out.write(("# " + line).rstrip() + "\n")
        for row in rows:
            out.write("\t".join(str(field) for field in row) + "\n")
            count += 1
    os.replace(temporary, path)
    return count


def log(message):
    print("build-data: " + message, flush=True)


# Unihan ---------------------------------------------------------------------------------------

def read_unihan(path, wanted):
    """Per character: {field: value} of the fields named in `wanted` of a Unihan file (.bz2)."""
    fields = {}
    with bz2.open(path, "rt", encoding="utf-8") as source:
        for line in source:
            if line.startswith("U+"):
                code, field, value = line.rstrip("\n").split("\t", 2)
                if field in wanted:
                    fields.setdefault(chr(int(code[2:], 16)), {})[field] = value
    return fields


def listed_readings(value):
    """The toned readings of a kXHC1983 or kHanyuPinyin value ("10.20:hǎo,hào ..."), in order."""
    return [reading for item in value.split() for reading in item.split(":", 1)[-1].split(",")]


def reading_counts(fields):
    """(toned reading, count) of each reading that the character's kHanyuPinlu counts."""
    return [(reading, int(count))
            for reading, count in re.findall(r"([^\s(]+)\((\d+)\)", fields.get("kHanyuPinlu", ""))]


# Dictionary texts -----------------------------------------------------------------------------

def dictionary_readings(lines):
    """{word: {reading (parser syllables): frequency}} of the lines of a dictionary text; lue and
    nue count as the lve and nve they spell."""
    readings = {}
    for line in lines:
        fields = line.rstrip("\n").split("\t")
        if line.startswith("#") or len(fields) < 3:
            continue
        reading = " ".join(SPELLING_OF.get(s, s) for s in fields[1].split())
        frequencies = readings.setdefault(fields[0], {})
        frequencies[reading] = max(frequencies.get(reading, 0), int(fields[2]))
    return readings


def read_jieba_tags(path):
    """{word: part-of-speech tag} of jieba's dict.txt (the first line of a word that has two)."""
    tags = {}
    with open(path, encoding="utf-8") as source:
        for line in source:
            fields = line.split()
            if len(fields) >= 3:
                tags.setdefault(fields[0], fields[2])
    return tags
