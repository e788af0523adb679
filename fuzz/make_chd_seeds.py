#!/usr/bin/env python3
"""Copies the CHD files of the media tests' fixture discs into one flat seed directory.

  make_chd_seeds.py <make_disc_fixtures.py> OUTDIR
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    script, out = sys.argv[1], sys.argv[2]
    # The fixture scripts' own text marks a finished directory, so a changed script remakes it.
    sources = [script, os.path.join(os.path.dirname(script), "cd_sectors.py")]
    mark = hashlib.sha256(b"".join(open(p, "rb").read() for p in sources)).hexdigest()
    stamp = os.path.join(out, "stamp")
    if os.path.exists(stamp) and open(stamp).read() == mark:
        return 0
    shutil.rmtree(out, ignore_errors=True)
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, script, tmp, "--chd"], check=True)
        os.makedirs(out, exist_ok=True)
        for root, _, names in os.walk(tmp):
            for name in names:
                if name.endswith(".chd"):
                    rel = os.path.relpath(os.path.join(root, name), tmp)
                    shutil.copy(os.path.join(root, name), os.path.join(out, rel.replace(os.sep, "_")))
    with open(stamp, "w") as f:
        f.write(mark)
    return 0


if __name__ == "__main__":
    sys.exit(main())
