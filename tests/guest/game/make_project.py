#!/usr/bin/env python3
"""Writes our guest game's project file: game.toml.in with each @symbol@ replaced by the
address the game's ELF gives that symbol.

usage: make_project.py <game.elf> <game.toml.in> <game.toml>"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "tools"))
from mkpsexe import read_elf  # noqa: E402


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as fh:
        _, _, symbols = read_elf(fh.read())
    with open(argv[2], "r", encoding="utf-8") as fh:
        text = fh.read()
    missing = sorted({m for m in re.findall(r"@(\w+)@", text) if m not in symbols})
    if missing:
        print("make_project: the game defines no %s" % ", ".join(missing), file=sys.stderr)
        return 1
    text = re.sub(r"@(\w+)@", lambda m: "0x%08X" % symbols[m.group(1)], text)
    tmp = argv[3] + ".tmp"
    with open(tmp, "w", encoding="utf-8") as fh:
        fh.write(text)
    os.replace(tmp, argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
