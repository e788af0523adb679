#!/usr/bin/env python3
"""Parses every game.toml fixture with Python's tomllib: files named syntax_error_* must fail,
every other one must parse."""
import pathlib
import sys
import tomllib


def main(argv):
    folder = pathlib.Path(argv[1])
    files = sorted(folder.glob("*.toml"))
    if not files:
        print(f"no fixtures in {folder}", file=sys.stderr)
        return 1
    failures = 0
    for path in files:
        expect_error = path.name.startswith("syntax_error_")
        try:
            with path.open("rb") as f:
                tomllib.load(f)
            ok = not expect_error
            detail = "parsed, but it is meant to be a syntax error"
        except tomllib.TOMLDecodeError as e:
            ok = expect_error
            detail = f"does not parse: {e}"
        if not ok:
            failures += 1
            print(f"{path.name}: {detail}", file=sys.stderr)
    print(f"{len(files)} fixtures checked, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
