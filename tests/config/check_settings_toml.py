#!/usr/bin/env python3
"""Checks that every settings.toml the writer produces is valid TOML holding exactly the
expected tables, keys and values, read with Python's own TOML parser."""
import subprocess
import sys
import tempfile
import tomllib


def expectations(lines):
    files, expects, current = [], [], None
    for line in lines:
        kind, _, rest = line.partition(" ")
        if kind == "FILE":
            files.append(rest)
        elif kind == "EXPECT":
            current = {}
            expects.append(current)
        elif kind == "TABLE":
            current.setdefault(rest, {})
        elif kind == "KV":
            table, key, typ, value = rest.split(" ", 3)
            if typ == "b":
                value = value == "1"
            elif typ == "i":
                value = int(value)
            else:
                value = bytes.fromhex(value).decode("utf-8")
            current.setdefault(table, {})[key] = value
    return files, expects


def main():
    tool = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for seed in range(1, 6):
            out = subprocess.run([tool, "settings", tmp, "40", str(seed)], check=True,
                                 capture_output=True, text=True).stdout
            files, expects = expectations(out.splitlines())
            assert len(files) == len(expects) == 40
            for path, expected in zip(files, expects):
                with open(path, "rb") as f:
                    raw = f.read()
                try:
                    parsed = tomllib.loads(raw.decode("utf-8"))
                except Exception as e:  # noqa: BLE001 - report any parser complaint
                    print(f"{path}: not valid TOML: {e}\n{raw!r}")
                    failures += 1
                    continue
                if parsed != expected:
                    print(f"{path}: parsed {parsed!r}\n  expected {expected!r}")
                    failures += 1
    print("settings files checked, failures:", failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
