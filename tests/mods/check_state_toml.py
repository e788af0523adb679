#!/usr/bin/env python3
"""The mod state file as Python's tomllib reads it.

check_state_toml.py MOD_STORE_TOOL: the tool saves its sample selections; tomllib must read the
file as the document below, and the store must load back exactly what it saved (a feature-style
package keeps no package-level flag or values; a feature left at its default is saved as set).
"""
import json
import pathlib
import subprocess
import sys
import tempfile
import tomllib

HARD = "line\nbreak \"quoted\" back\\slash"
CONTROL = "a\x01\x1f\x7fb\r"

DOCUMENT = {
    "format_version": 2,
    "package": [
        {"id": "new_mod", "version": "2.0.0-rc.1"},
        {"id": "not-installed"},
        {"id": "old.mod", "enabled": True,
         "values": {"audio.mode": HARD, "ctl": CONTROL, "level": "12", "uni": "été"}},
    ],
    "feature": [
        {"package_id": "new_mod", "id": "hd", "enabled": True,
         "values": {"filter.kind": "nearest", "scale": "4"},
         "resources": {"textures": "/home/p/hd \"pack\""}},
        {"package_id": "new_mod", "id": "music", "enabled": True},
        {"package_id": "not-installed", "id": "x", "enabled": False},
    ],
}


def feature(enabled, values=None, resources=None):
    return {"enabled": enabled, "enabled_set": True, "values": values or {},
            "resources": resources or {}}


LOADED = {
    "new_mod": {"enabled": False, "version": "2.0.0-rc.1", "values": {}, "features": {
        "hd": feature(True, {"filter.kind": "nearest", "scale": "4"},
                      {"textures": "/home/p/hd \"pack\""}),
        "music": feature(True)}},
    "not-installed": {"enabled": False, "version": "", "values": {},
                      "features": {"x": feature(False)}},
    "old.mod": {"enabled": True, "version": "",
                "values": {"audio.mode": HARD, "ctl": CONTROL, "level": "12", "uni": "été"},
                "features": {}},
}


def main(argv):
    tool = argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp) / "mods"  # created by the save
        done = subprocess.run([tool, "save-sample", str(root)], capture_output=True, text=True)
        if done.returncode != 0:
            failures.append(f"save failed: {done.stdout}{done.stderr}")
        else:
            data = (root / "state.toml").read_bytes()
            document = tomllib.loads(data.decode("utf-8"))
            if document != DOCUMENT:
                failures.append(f"tomllib reads {document!r}")
            if not data.startswith(b"format_version = 2\n"):
                failures.append("the file does not begin with its format_version line")
            if (root / "state.toml.tmp").exists():
                failures.append("the temporary file is left behind")
            done = subprocess.run([tool, "load", str(root)], capture_output=True, text=True)
            loaded = json.loads(done.stdout) if done.returncode == 0 else done.stdout
            if loaded != LOADED:
                failures.append(f"the store loads back {loaded!r}")
    for failure in failures:
        print(failure, file=sys.stderr)
    print("state file checked" + (", failed" if failures else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
