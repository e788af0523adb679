#!/usr/bin/env python3
"""The mod archive install against Python's zipfile.

check_archive_install.py MOD_STORE_TOOL

- A package archive written by zipfile installs into a tree byte-identical to what zipfile
  extracts from it; installing it again is refused and leaves no staging folder.
- A hostile corpus (traversal in every form, long and control-character names, a symbolic link,
  a 300 MiB declared size, encryption, an unknown method, a bad CRC, inflated output longer or
  shorter than declared, a manifest version with "/", broken structures) is refused with the
  exact message, and afterwards `find ROOT -newer STAMP` shows nothing outside the staging
  root and no staging folder remains.
"""
import hashlib
import io
import pathlib
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

PAYLOAD = bytes(range(256)) * 8


def manifest(version="1.0.0"):
    return f'''format_version = 5
id = "demo"
version = "{version}"
name = "Demo"

[[target]]
game_id = "SLUS-00001"
disc_sha256 = "{"0" * 64}"

[[feature]]
id = "main"
name = "Main"

[[overlay]]
feature = "main"
target = "disc_user"
offset = 0
file = "data/payload.bin"
sha256 = "{hashlib.sha256(PAYLOAD).hexdigest()}"
'''.encode()


def build(entries, comment=b""):
    """entries: (name or ZipInfo, bytes, method)."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as zf:
        for name, data, method in entries:
            info = name if isinstance(name, zipfile.ZipInfo) else zipfile.ZipInfo(name)
            info.compress_type = method
            zf.writestr(info, data)
        zf.comment = comment
    return bytearray(out.getvalue())


def base_entries(version="1.0.0"):
    D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
    return [
        ("manifest.toml", manifest(version), D),
        ("data/", b"", S),
        ("data/payload.bin", PAYLOAD, D),
        ("docs/readme.txt", b"read me\n" * 100, D),
        ("docs/stored.bin", b"\x00\x01\x02 stored", S),
        ("empty.txt", b"", D),
        ("emptydir/", b"", S),
        ("big.txt", b"all work and no play " * 50000, D),
    ]


def central_headers(data):
    """name (bytes) -> offset of its central directory header, read independently."""
    end = data.rfind(b"PK\x05\x06")
    count, _, offset = struct.unpack_from("<HII", data, end + 10)
    headers = {}
    for _ in range(count):
        n, m, k = struct.unpack_from("<HHH", data, offset + 28)
        headers[bytes(data[offset + 46:offset + 46 + n])] = offset
        offset += 46 + n + m + k
    return headers


def patched(data, name, field, fmt, value):
    data = bytearray(data)
    struct.pack_into(fmt, data, central_headers(data)[name] + field, value)
    return data


def renamed(data, old, new):
    """Replaces an entry name of the same length in both headers (zipfile cannot write NUL)."""
    assert len(old) == len(new)
    return bytearray(bytes(data).replace(old, new))


def run(tool, *args):
    done = subprocess.run([tool, *map(str, args)], capture_output=True)
    return done.returncode, done.stdout.decode("utf-8", "surrogateescape").rstrip("\n")


def tree(folder):
    """Relative path -> file bytes, or None for a directory."""
    return {p.relative_to(folder).as_posix(): (None if p.is_dir() else p.read_bytes())
            for p in folder.rglob("*")}


class Checker:
    def __init__(self, tool, tmp):
        self.tool, self.tmp, self.count, self.failures = tool, tmp, 0, []

    def fail(self, case, text):
        self.failures.append(f"{case}: {text}")

    def fresh(self):
        self.count += 1
        root = self.tmp / f"root{self.count}"
        root.mkdir()
        return root, self.tmp / f"archive{self.count}.psxmod"

    def install(self, root, archive):
        return run(self.tool, "install", root, archive)

    def refused(self, case, data, message, setup=None):
        root, archive = self.fresh()
        archive.write_bytes(data)
        staging = root / ".staging" / f"install-{zlib.crc32(data)}"
        message = message.replace("{staging}", str(staging))
        kept = setup(root, staging) if setup else set()
        stamp = self.tmp / f"stamp{self.count}"
        stamp.write_bytes(b"")
        time.sleep(0.03)  # past the file system clock's granularity
        code, out = self.install(root, archive)
        if code != 1 or out != message:
            self.fail(case, f"says {out!r} (exit {code}), expected {message!r}")
        newer = subprocess.run(["find", root, "-newer", stamp], capture_output=True, text=True)
        for line in newer.stdout.splitlines():
            path = pathlib.Path(line)
            if path != root and root / ".staging" not in path.parents and path != root / ".staging":
                self.fail(case, f"wrote {path} outside the staging root")
        left = {p for p in (root / ".staging").glob("install-*")} if (root / ".staging").exists() else set()
        if left != kept:
            self.fail(case, f"staging folders left: {sorted(map(str, left))}")

    def installs(self, case, data, expected_tree):
        root, archive = self.fresh()
        archive.write_bytes(data)
        code, out = self.install(root, archive)
        if (code, out) != (0, "ok demo 1.0.0"):
            self.fail(case, f"says {out!r} (exit {code})")
            return root, archive
        got = tree(root / "packages" / "demo" / "1.0.0")
        if got != expected_tree:
            self.fail(case, f"installed {sorted(got)}, expected {sorted(expected_tree)}")
        if list((root / ".staging").iterdir()):
            self.fail(case, "a staging folder is left")
        return root, archive


def main(argv):
    with tempfile.TemporaryDirectory() as tmp_name:
        tmp = pathlib.Path(tmp_name)
        c = Checker(argv[1], tmp)
        D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
        good = build(base_entries())

        reference = tmp / "reference"
        with zipfile.ZipFile(io.BytesIO(good)) as zf:
            zf.extractall(reference)
        root, archive = c.installs("zipfile package", good, tree(reference))
        code, out = c.install(root, archive)
        if (code, out) != (1, "package version is already installed"):
            c.fail("second install", f"says {out!r}")
        if list((root / ".staging").iterdir()):
            c.fail("second install", "a staging folder is left")

        commented = build(base_entries(), comment=b"c" * 65535)
        c.installs("65,535-byte comment", commented, tree(reference))
        c.refused("end record out of reach", bytes(good) + b"\0" * 65536,
                  "ZIP end record is missing")

        odd_names = build(base_entries() + [("sub\\inner\\file.txt", b"back", D),
                                            ("a/./b.txt", b"dot", S)])
        expected = tree(reference)
        expected.update({"sub": None, "sub/inner": None, "sub/inner/file.txt": b"back",
                         "a": None, "a/b.txt": b"dot"})
        c.installs("backslash and dot names", odd_names, expected)

        for name in ["../x", "/x", "\\x", "C:x", "c:/x", "a/../../x", "a\\..\\..\\x", "a/..",
                     "n" * 513, "a\x01b", "a\nb", "dir/../../"]:
            shown = name.replace("\\", "/")
            c.refused(f"entry {name[:20]!r}", build(base_entries() + [(name, b"x", D)]),
                      f"unsafe ZIP path: {shown}")
        with_nul = renamed(build(base_entries() + [("aXb", b"x", D)]), b"aXb", b"a\0b")
        c.refused("NUL in a name", with_nul, "unsafe ZIP path: a\0b")
        link = zipfile.ZipInfo("link")
        link.create_system = 3
        link.external_attr = 0o120777 << 16
        c.refused("symbolic link", build(base_entries() + [(link, b"/etc", S)]),
                  "unsafe ZIP path: link")

        c.refused("300 MiB declared", patched(good, b"docs/readme.txt", 24, "<I", 300 << 20),
                  "expanded archive exceeds the size limit")
        c.refused("encrypted entry", patched(good, b"docs/readme.txt", 8, "<H", 1),
                  "encrypted ZIP entries are not supported")
        c.refused("bzip2 entry", build(base_entries() + [("x.bin", b"x" * 100, zipfile.ZIP_BZIP2)]),
                  "ZIP compression method is not supported")
        crc = zlib.crc32(PAYLOAD) ^ 1
        c.refused("bad CRC", patched(good, b"data/payload.bin", 16, "<I", crc),
                  "ZIP entry checksum failed: data/payload.bin")
        big = len(b"all work and no play " * 50000)
        c.refused("one byte more inflated", patched(good, b"big.txt", 24, "<I", big - 1),
                  "cannot inflate ZIP entry: big.txt")
        c.refused("one byte less inflated", patched(good, b"big.txt", 24, "<I", big + 1),
                  "cannot inflate ZIP entry: big.txt")
        c.refused("stored size mismatch", patched(good, b"docs/stored.bin", 24, "<I", 3),
                  "stored ZIP entry has inconsistent size")
        c.refused("payload past the end", patched(good, b"big.txt", 20, "<I", 0xFFFFFFF0),
                  "ZIP entry payload is invalid")
        c.refused("local header past the end", patched(good, b"big.txt", 42, "<I", 0xFFFFFFF0),
                  "ZIP local entry is invalid")
        directory = bytearray(good)
        struct.pack_into("<I", directory, directory.rfind(b"PK\x05\x06") + 16, len(good))
        c.refused("central directory past the end", directory, "ZIP central directory is invalid")
        c.refused("manifest version with '/'", build(base_entries("1.0.0-a/b")),
                  "{staging}/manifest.toml: invalid semantic version")
        nested = [(("pkg/" + n) if n == "manifest.toml" else n, d, m) for n, d, m in base_entries()]
        c.refused("manifest in a subfolder", build(nested),
                  "archive root does not contain manifest.toml")
        c.refused("empty end record", b"PK\x05\x06" + b"\0" * 18,
                  "archive root does not contain manifest.toml")
        c.refused("21 bytes", b"PK\x05\x06" + b"\0" * 17, "not a ZIP archive")

        def leftover(root, staging):
            staging.mkdir(parents=True)
            (staging / "keep.txt").write_bytes(b"keep")
            return {staging}

        c.refused("staging folder of an earlier run", good,
                  "install staging path already exists; remove {staging}", leftover)

        for failure in c.failures:
            print(failure, file=sys.stderr)
        print(f"{c.count} installs checked, {len(c.failures)} failures")
        return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
