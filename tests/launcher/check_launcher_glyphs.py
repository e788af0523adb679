"""Every character of the launcher's own texts against the glyphs the running launcher's font has.

usage: check_launcher_glyphs.py <source root> <glyph ranges file>
The ranges file holds "first last" hexadecimal code points a line, as the launcher's script
command glyphs: writes them. Prints "ok", or each missing character with a file that uses it.
"""
import pathlib
import sys


def literals(text):
    """The C++ string literals of a source file, comments left out, escapes decoded."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            i = text.find("*/", i + 2)
            i = n if i < 0 else i + 2
        elif c == "'":
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        elif c == '"':
            j, raw = i + 1, bytearray()
            while j < n and text[j] != '"':
                if text[j] == "\\":
                    e = text[j + 1]
                    if e == "x":
                        k = j + 2
                        while k < n and text[k] in "0123456789abcdefABCDEF":
                            k += 1
                        raw.append(int(text[j + 2:k], 16) & 0xFF)
                        j = k
                        continue
                    if e in "uU":
                        width = 4 if e == "u" else 8
                        raw += chr(int(text[j + 2:j + 2 + width], 16)).encode()
                        j += 2 + width
                        continue
                    raw += {"n": b"\n", "t": b"\t", "0": b"\0"}.get(e, e.encode())
                    j += 2
                    continue
                raw += text[j].encode()
                j += 1
            out.append(raw.decode("utf-8", errors="replace"))
            i = j + 1
        else:
            i += 1
    return out


def main():
    root, ranges_file = pathlib.Path(sys.argv[1]), sys.argv[2]
    have = []
    for line in open(ranges_file):
        first, last = line.split()
        have.append((int(first, 16), int(last, 16)))
    files = sorted(root.glob("launcher/*.cpp")) + sorted(root.glob("launcher/*.h"))
    files += sorted(root.glob("setup/*.cpp")) + sorted(root.glob("setup/*.h"))
    # The in-game overlay draws with its own bitmap font, not the launcher's.
    files = [f for f in files if not f.name.startswith("runtime_ui")]
    missing, strings = {}, 0
    for f in files:
        for s in literals(f.read_text(encoding="utf-8")):
            strings += 1
            for ch in s:
                cp = ord(ch)
                if cp < 0x20 or any(a <= cp <= b for a, b in have):
                    continue
                missing.setdefault(ch, f.relative_to(root).as_posix())
    if strings < 1000:
        print(f"only {strings} strings found under {root}")
        return
    if not missing:
        print("ok")
        return
    for ch, where in sorted(missing.items()):
        print(f"U+{ord(ch):04X} {ch} ({where})")


main()
