"""Builds the emoji tables (key TAB emoji separated by spaces) from the CLDR annotations of
Debian's unicode-cldr-core: every keyword and the short name of an emoji become keys for it.
Emoji are written fully qualified (with U+FE0F where emoji-test.txt has it) and listed under a
key in the standard emoji order, so the most familiar come first.

    emoji.py --annotations zh.xml --emoji-test emoji-test.txt --language zh --output emoji-zh.tsv
"""

import argparse
import collections
import re
import xml.etree.ElementTree as ElementTree

from common import clean_field, log, write_tsv

ENGLISH_KEY = re.compile(r"^[a-z]+$")


def emoji_order(path):
    """Each emoji without U+FE0F -> (position in the standard order, fully-qualified form)."""
    order = {}
    with open(path, encoding="utf-8") as source:
        for line in source:
            fields = line.split(";", 1)
            if len(fields) < 2 or line.startswith("#"):
                continue
            status = fields[1].split("#", 1)[0].strip()
            if status != "fully-qualified":
                continue
            emoji = "".join(chr(int(code, 16)) for code in fields[0].split())
            order.setdefault(emoji.replace("\ufe0f", ""), (len(order), emoji))
    return order


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--annotations", required=True)
    parser.add_argument("--emoji-test", required=True)
    parser.add_argument("--language", choices=["zh", "en"], required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    order = emoji_order(args.emoji_test)
    keys = collections.defaultdict(set)
    for node in ElementTree.parse(args.annotations).getroot().iter("annotation"):
        known = order.get(node.get("cp", "").replace("\ufe0f", ""))
        if not known or not node.text:
            continue
        for keyword in node.text.split("|"):
            key = clean_field(keyword)
            if args.language == "en":
                key = key.lower()
                if not ENGLISH_KEY.match(key):
                    continue  # English candidates are single words
            if key:
                keys[key].add(known)
    rows = [(key, " ".join(emoji for _, emoji in sorted(keys[key]))) for key in sorted(keys)]
    name = "Chinese" if args.language == "zh" else "English"
    count = write_tsv(args.output, [
        f"Kestrune emoji table ({name}): key, emoji separated by spaces.",
        "From the CLDR annotations (Unicode-DFS-2016; Debian unicode-cldr-core).",
        "Built by tools/data/build-data; see assets/DATA.md."], rows)
    log(f"emoji-{args.language}: {count} keys")


if __name__ == "__main__":
    main()
