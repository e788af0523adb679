#!/usr/bin/env python3
"""Checks that every project file the in-place editor produced is valid TOML in which the
[controller] table holds the value that was set, read with Python's own TOML parser."""
import subprocess
import sys
import tempfile
import tomllib


def parse(path):
    """The file's TOML document, or None (reported) when Python's reader refuses it."""
    with open(path, "rb") as f:
        raw = f.read()
    try:
        return tomllib.loads(raw.decode("utf-8"))
    except Exception as e:  # noqa: BLE001 - report any parser complaint
        print(f"{path}: not valid TOML: {e}\n{raw!r}")
        return None


def main():
    tool = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        out = subprocess.run([tool, "toml-edit", tmp], check=True, capture_output=True,
                             text=True).stdout
        edits = [line.split(" ")[1:] for line in out.splitlines() if line.startswith("EDIT ")]
        assert edits, "no edits reported"
        for path, key, value in edits:
            parsed = parse(path)
            if parsed is None:
                failures += 1
                continue
            got = parsed.get("controller", {}).get(key)
            if got is not (value == "1"):
                print(f"{path}: [controller] {key} is {got!r}, expected {value == '1'}")
                failures += 1
    print("edited project files checked:", len(edits), "failures:", failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
