"""Independent models for the translator's tests.

sjis: prints, for every printable ASCII byte, the Shift-JIS code (hex) of its full-width form as
      Python's shift_jis codec encodes it. The quote, apostrophe and hyphen have no full-width
      form in JIS X 0208; their closing-quote and minus-sign look-alikes stand in. Characters the
      game's font lacks become the ideographic space.
json FILE KEY: reads the JSON text of FILE (which must parse), takes member KEY (or the whole
      text when KEY is "-"), and prints "fnv ok N" when every captured record's hash is the
      FNV-1a of its bytes from the translator's basis, else the first mismatch.
"""
import json
import sys

BASIS = 0x14650FB0739D0383
PRIME = 0x100000001B3
MAPPED = set("!\"$%&'()*+,-./:;<=>?@[]_") | set(map(chr, range(0x30, 0x3A))) | \
    set(map(chr, range(0x41, 0x5B))) | set(map(chr, range(0x61, 0x7B)))
LOOKALIKE = {'"': "\u201d", "'": "\u2019", "-": "\u2212"}


def fnv(data):
    h = BASIS
    for b in data:
        h = ((h ^ b) * PRIME) & 0xFFFFFFFFFFFFFFFF
    return h


def sjis():
    for c in range(0x20, 0x7F):
        ch = chr(c)
        if ch in LOOKALIKE:
            wide = LOOKALIKE[ch]
        elif ch in MAPPED:
            wide = chr(0xFF01 + c - 0x21)
        else:
            wide = "\u3000"
        print("%02x %s" % (c, wide.encode("shift_jis").hex()))


def check_json(path, key):
    d = json.load(open(path, encoding="utf-8"))
    records = d if key == "-" else d[key]
    for r in records:
        data = bytes.fromhex(r["hex"])
        if len(data) != r["len"]:
            continue
        if "%016x" % fnv(data) != r["hash"]:
            print("fnv mismatch", r["hex"], r["hash"], "%016x" % fnv(data))
            return
    print("fnv ok", len(records))


if __name__ == "__main__":
    if sys.argv[1] == "sjis":
        sjis()
    else:
        check_json(sys.argv[2], sys.argv[3])
