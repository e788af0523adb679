#!/usr/bin/env python3
"""Checks that the game-options debug description is valid JSON whose names and path read back
exactly, whatever quotes, backslashes and control characters they hold."""
import json
import subprocess
import sys


def main():
    out = subprocess.run([sys.argv[1], "options-json"], check=True, capture_output=True,
                         text=True, errors="surrogateescape").stdout
    path, names, text = None, [], None
    for line in out.splitlines():
        kind, _, rest = line.partition(" ")
        if kind == "PATH":
            path = bytes.fromhex(rest).decode("utf-8")
        elif kind == "NAME":
            names.append(bytes.fromhex(rest).decode("utf-8"))
        elif kind == "JSON":
            text = rest
    doc = json.loads(text)
    assert doc["count"] == len(names), doc
    assert doc["path"] == path.replace("\\", "/"), (doc["path"], path)
    assert [f["name"] for f in doc["fields"]] == names, doc["fields"]
    assert doc["fields"][0]["cur"] == 0x1234 and doc["fields"][0]["addr"] == "0x800A0000"
    print("debug JSON parsed:", len(text), "characters")
    return 0


if __name__ == "__main__":
    sys.exit(main())
