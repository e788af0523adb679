#!/usr/bin/env python3
"""The commit of a mod selection against real stock disc images.

A stock ISO comes from genisoimage; Python wraps its 2,048-byte sectors into raw Mode 2 Form 1
sectors (sync, header, sub-header, EDC and ECC from the CD-ROM format's published rules, in the
disc tests' shared tests/media/cd_sectors.py), and chdman compresses the same sectors. A derived disc is the stock raw image with a few
changed user bytes (re-wrapped, so its EDC/ECC are right too); the patch is made by `xdelta3 -e`.
Every expected hash is hashlib's, never the runtime's.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "media"))
from cd_sectors import COOKED as USER, RAW, mode2_form1  # noqa: E402

TOOL = sys.argv[1]

def wrap(iso):
    return b"".join(mode2_form1(i, iso[i * USER:(i + 1) * USER]) for i in range(len(iso) // USER))


# --- fixtures -------------------------------------------------------------------------------

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def sha(data):
    return hashlib.sha256(data).hexdigest()


def run(root, disc, packages, env=None):
    e = dict(os.environ)
    if env:
        e.update(env)
    r = subprocess.run([TOOL, str(root), "SLUS-00001", str(disc)] + packages,
                       capture_output=True, text=True, env=e)
    last = r.stdout.strip().splitlines()[-1] if r.stdout.strip() else ""
    return r.returncode, last, r.stdout


def make_package(root, pid, body, files, disc_sha, fmt=1):
    d = os.path.join(root, "packages", pid, "1.0.0")
    os.makedirs(d, exist_ok=True)
    for name, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(d, name)) or d, exist_ok=True)
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
    with open(os.path.join(d, "manifest.toml"), "w") as f:
        f.write('format_version = %d\nid = "%s"\nversion = "1.0.0"\nname = "%s"\n\n'
                '[[target]]\ngame_id = "*"\ndisc_sha256 = "%s"\n\n' % (fmt, pid, pid, disc_sha) + body)


def overlay_package(root, pid, disc_sha, target, offset, payload, expected):
    body = ('[[feature]]\nid = "f"\nname = "F"\ndefault_enabled = true\n\n'
            '[[overlay]]\nfeature = "f"\ntarget = "%s"\noffset = %d\nfile = "o.bin"\n'
            'sha256 = "%s"\nexpected_sha256 = "%s"\n' % (target, offset, sha(payload), expected))
    make_package(root, pid, body, {"o.bin": payload}, disc_sha, fmt=5)


work = tempfile.mkdtemp(prefix="corvane-commit-")
try:
    src = os.path.join(work, "src")
    os.makedirs(src)
    with open(os.path.join(src, "SYSTEM.CNF"), "wb") as f:
        f.write(b"BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\n")
    with open(os.path.join(src, "DATA.BIN"), "wb") as f:
        f.write(bytes((i * 7 + 3) & 0xFF for i in range(40000)))
    iso_path = os.path.join(work, "stock.iso")
    subprocess.run(["genisoimage", "-quiet", "-o", iso_path, src], check=True)
    iso = open(iso_path, "rb").read()
    raw = wrap(iso)
    bin_path = os.path.join(work, "stock.bin")
    open(bin_path, "wb").write(raw)
    cue_path = os.path.join(work, "stock.cue")
    open(cue_path, "w").write('FILE "stock.bin" BINARY\n  TRACK 01 MODE2/2352\n'
                              '    INDEX 01 00:00:00\n')
    chd_path = os.path.join(work, "stock.chd")
    subprocess.run(["chdman", "createcd", "-i", cue_path, "-o", chd_path],
                   check=True, capture_output=True)

    # A user-data range across a sector boundary, in the data file's own sectors.
    user_off = 20 * USER + 2000
    user_len = 100
    stock_user = iso[user_off:user_off + user_len]
    raw_off = 21 * RAW + 10
    stock_raw = raw[raw_off:raw_off + 50]

    # (image, target, offset, stock bytes, whether the image can hold a raw range)
    # A CHD's fingerprint is that of its decoded raw sectors, the same as the raw image's.
    images = [("bin", bin_path, sha(raw)), ("cue", cue_path, sha(raw)), ("iso", iso_path, sha(iso)),
              ("chd", chd_path, sha(raw))]
    for kind, disc, disc_sha in images:
        cases = [("disc_user", user_off, stock_user)]
        if kind != "iso":
            cases.append(("disc_raw", raw_off, stock_raw))
        else:
            # A 2,048-byte image is addressed as it lies.
            cases.append(("disc_raw", raw_off, iso[raw_off:raw_off + 50]))
        for target, offset, stock in cases:
            root = os.path.join(work, "mods-%s-%s" % (kind, target))
            overlay_package(root, "t.good", disc_sha, target, offset, b"\x5a" * len(stock), sha(stock))
            code, last, out = run(root, disc, [])
            check(code == 0 and last == "ok", "%s %s proof passes: %s" % (kind, target, out))

            bad_root = root + "-bad"
            overlay_package(bad_root, "t.bad", disc_sha, target, offset, b"\x5a" * len(stock),
                            sha(stock[:-1] + bytes([stock[-1] ^ 1])))
            code, last, out = run(bad_root, disc, [])
            check(code == 1 and last.endswith("t.bad/f: stock overlay range checksum failed"),
                  "%s %s wrong stock range refused: %s" % (kind, target, out))

        far_root = os.path.join(work, "mods-%s-far" % kind)
        sectors = len(raw) // RAW
        overlay_package(far_root, "t.far", disc_sha, "disc_user", sectors * USER - 10, b"\x01" * 20,
                        sha(b"x"))
        code, last, out = run(far_root, disc, [])
        want = "overlay expected range exceeds stock " + ("CHD" if kind == "chd" else "image")
        check(code == 1 and last == "error " + want, "%s range past the end: %s" % (kind, out))

    # --- the stock image's fingerprint: read only for a rule that names it, then cached ------
    plain_root = os.path.join(work, "mods-plain")
    d = os.path.join(plain_root, "packages", "t.plain", "1.0.0")
    os.makedirs(d)
    with open(os.path.join(d, "manifest.toml"), "w") as f:
        f.write('format_version = 1\nid = "t.plain"\nversion = "1.0.0"\nname = "t.plain"\n\n'
                '[[target]]\ngame_id = "*"\n')
    code, last, out = run(plain_root, bin_path, ["t.plain"])
    digests = os.path.join(plain_root, "cache", "stock_images.txt")
    check(code == 0 and last == "ok", "a selection that names no disc commits: " + out)
    check(not os.path.exists(digests), "no rule names the disc: the image is not hashed")

    # A rule that names the disc: hashed once, its digest kept with the file's size and time.
    root = os.path.join(work, "mods-cached")
    overlay_package(root, "t.bad", sha(raw), "disc_user", user_off, b"\x5a" * len(stock_user),
                    sha(b"not the stock bytes"))
    digests = os.path.join(root, "cache", "stock_images.txt")
    code, last, out = run(root, bin_path, [])
    check(code == 1 and last.endswith("stock overlay range checksum failed"),
          "the disc named by the rule is proven: " + out)
    lines = open(digests).read().splitlines() if os.path.exists(digests) else []
    stat = os.stat(bin_path)
    check(len(lines) == 1 and lines[0].split(" ")[0] == str(stat.st_size) and
          lines[0].split(" ")[2] == sha(raw) and lines[0].endswith(" " + os.path.abspath(bin_path)),
          "the digest is cached by size and time: %r" % lines)
    # The cached digest is what the next start believes while the file is unchanged: a digest
    # of another disc there leaves the package out (it targets this disc only).
    if len(lines) == 1:
        fields = lines[0].split(" ")
        fields[2] = sha(b"another disc")
        open(digests, "w").write(" ".join(fields) + "\n")
        code, last, out = run(root, bin_path, [])
        check(code == 0 and last == "ok", "an unchanged image is not hashed again: " + out)
        # A new modification time: the image is hashed again and the rule applies again.
        os.utime(bin_path, ns=(stat.st_atime_ns, stat.st_mtime_ns + 1000000000))
        code, last, out = run(root, bin_path, [])
        check(code == 1 and last.endswith("stock overlay range checksum failed"),
              "a changed image is hashed again: " + out)
        lines = open(digests).read().splitlines()
        check(len(lines) == 1 and lines[0].split(" ")[2] == sha(raw),
              "the changed image's line replaces the old one: %r" % lines)

    # --- the derived disc -------------------------------------------------------------------
    mod_iso = bytearray(iso)
    mod_iso[user_off:user_off + 5] = b"HELLO"
    derived = wrap(bytes(mod_iso))
    derived_path = os.path.join(work, "derived.bin")
    open(derived_path, "wb").write(derived)
    patch_path = os.path.join(work, "fix.vcdiff")
    subprocess.run(["xdelta3", "-e", "-f", "-s", bin_path, derived_path, patch_path], check=True)
    patch = open(patch_path, "rb").read()
    root = os.path.join(work, "mods-derived")
    make_package(root, "t.derived",
                 '[[derived_disc]]\npatch = "fix.vcdiff"\npatch_sha256 = "%s"\n'
                 'output_size = %d\noutput_sha256 = "%s"\n' % (sha(patch), len(derived),
                                                               sha(derived)),
                 {"fix.vcdiff": patch}, sha(raw))
    code, last, out = run(root, cue_path, ["t.derived"])
    check(code == 0 and "corvane: building derived disc for t.derived..." in out,
          "derived disc built: " + out)
    cached = last[3:]
    check(os.path.dirname(cached) == os.path.join(root, "cache") and cached.endswith(".bin"),
          "derived disc in the cache: " + last)
    check(os.path.isfile(cached) and sha(open(cached, "rb").read()) == sha(derived),
          "derived disc equals the output hash")
    check(not [n for n in os.listdir(os.path.join(root, "cache")) if ".tmp" in n],
          "no temporary decoder output left")

    # Reused while it is unchanged: no decoder is needed (none can be found).
    missing = {"CORVANE_XDELTA3": os.path.join(work, "no-such-decoder")}
    code, last, out = run(root, cue_path, [], missing)
    check(code == 0 and last == "ok " + cached and "building" not in out,
          "verified cache reused without the decoder: " + out)

    # Same size, other bytes: the stamp no longer matches, the file is hashed and rebuilt.
    data = bytearray(open(cached, "rb").read())
    data[100] ^= 0xFF
    open(cached, "wb").write(data)
    code, last, out = run(root, cue_path, [], missing)
    check(code == 1 and "trusted xdelta3 decoder, but it is missing" in last,
          "corrupt cache of the right size not trusted: " + out)
    code, last, out = run(root, cue_path, [])
    check(code == 0 and "building derived disc" in out and
          sha(open(cached, "rb").read()) == sha(derived), "corrupt cache rebuilt: " + out)

    # A decoder that fails leaves no temporary file and keeps the verified cache untouched.
    os.remove(cached)
    fake = os.path.join(work, "bad-decoder")
    open(fake, "w").write("#!/bin/sh\nexit 3\n")
    os.chmod(fake, 0o755)
    code, last, out = run(root, cue_path, [], {"CORVANE_XDELTA3": fake})
    check(code == 1 and last == "error trusted xdelta3 decoder failed with exit code 3",
          "failing decoder reported: " + out)
    check(not os.path.exists(cached) and
          not [n for n in os.listdir(os.path.join(root, "cache")) if ".tmp" in n],
          "failing decoder leaves nothing behind")
finally:
    shutil.rmtree(work, ignore_errors=True)

if failures:
    sys.exit(1)
print("ok")
