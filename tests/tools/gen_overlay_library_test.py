"""Checks of the overlay compile command on small hand-assembled overlays: what it tells the
loader (manifest entries, ranges and CRCs, computed here from the bytes with zlib), where the
code comes from (the project's named files or the program's captures) and what it refuses."""
import base64
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("CORVANE_SOURCE_DIR", os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))

import gen_overlay_library as ovl  # noqa: E402

TOOL = os.path.join(SOURCE_DIR, "tools", "gen_overlay_library.py")
V0, A0, A1, SP, RA = 2, 4, 5, 29, 31
NOP = 0


def i_type(op, rs, rt, imm):
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF)


def addiu(rt, rs, imm):
    return i_type(9, rs, rt, imm)


def lw(rt, base, off):
    return i_type(35, base, rt, off)


def sw(rt, base, off):
    return i_type(43, base, rt, off)


def jr(rs):
    return rs << 21 | 8


def jalr(rs):
    return rs << 21 | RA << 11 | 9


def words(*ws):
    return b"".join(struct.pack("<I", w) for w in ws)


# Two functions: the first calls through a register (its return lands on a continuation label)
# and returns; the second, at +0x30, is a leaf. Data follows.
FIRST = [addiu(SP, SP, -8), sw(RA, SP, 4), lw(V0, A0, 0), jalr(V0), NOP,
         lw(RA, SP, 4), jr(RA), addiu(SP, SP, 8)]
SECOND = [lw(V0, A0, 4), jr(RA), addiu(V0, V0, 1)]
OVERLAY = words(*FIRST) + words(*[NOP] * 4) + words(*SECOND) + b"\x11\x22\x33\x44" * 4
BASE = 0x80100000

PROJECT = """[game]
name = "Overlay test"
id = "TST-00001"
exe = "GAME.EXE"
[recompiler]
seeds = "seeds.toml"
[[recompiler.overlay]]
file = "OVL.BIN"
load_address = "0x80100000"
entries = ["0x80100000", "0x80100030"]
"""


def manifest_entries(text):
    """(entry, crc, range start, range length) of each function of a manifest."""
    lines = text.splitlines()
    out = []
    for f, r in zip(lines[0::2], lines[1::2]):
        _, entry, crc = f.split()
        tag, start, size = r.split()
        assert f.startswith("F ") and tag == "R"
        out.append((int(entry, 16), int(crc, 16), int(start, 16), int(size, 16)))
    return out


class OverlayLibraryTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="ovl_test_")
        self.root = self.dir.name
        with open(os.path.join(self.root, "game.toml"), "w", encoding="utf-8") as fh:
            fh.write(PROJECT)
        with open(os.path.join(self.root, "OVL.BIN"), "wb") as fh:
            fh.write(OVERLAY)
        self.project = ovl.game.Project(os.path.join(self.root, "game.toml"))

    def tearDown(self):
        self.dir.cleanup()

    def test_the_manifest_names_each_function_with_the_crc_of_its_own_bytes(self):
        (base, code, entries), = ovl.project_overlays(self.project)
        self.assertEqual((base, code, entries), (BASE, OVERLAY, [BASE, BASE + 0x30]))
        source, manifest, functions, skipped = ovl.window_unit(self.project, base, code, entries)
        self.assertEqual((functions, skipped), (2, 0))
        got = manifest_entries(manifest)
        # Each function's range runs from its entry to its last delay slot; its CRC is that of
        # those bytes alone, so data beside the code may change without refusing it.
        expected = [(BASE, len(FIRST) * 4), (BASE + 0x30, len(SECOND) * 4)]
        self.assertEqual([(e, s, n) for e, _, s, n in got],
                         [(e, e, n) for e, n in expected])
        for entry, crc, start, size in got:
            off = start - BASE
            self.assertEqual(crc, zlib.crc32(OVERLAY[off:off + size]))
            self.assertIn("void func_%08X(CPUState* cpu)" % entry, source)
        # The call's return is a label the first function resumes at, as the loader's
        # continuation entry asks.
        self.assertIn("case 0x%08X:" % (BASE + 5 * 4), source)
        for export in ("int overlay_abi(void) { return 21; }", "void overlay_init(",
                       "void overlay_flush_cycles(void)"):
            self.assertIn(export, source)

    def test_captured_windows_give_the_same_library_as_the_named_file(self):
        captures = os.path.join(self.root, "captures.json")
        window = {"load_addr": "0x%08X" % BASE, "size": len(OVERLAY),
                  "bytes_b64": base64.b64encode(OVERLAY).decode(),
                  "executed_pcs": [], "dispatch_entry_pcs": ["0x80100000", "0x80100030"]}
        # A window nothing was dispatched into gives no library.
        idle = dict(window, load_addr="0x80180000", dispatch_entry_pcs=[])
        with open(captures, "w", encoding="utf-8") as fh:
            json.dump([window, idle], fh)
        windows = ovl.capture_windows(captures)
        self.assertEqual(windows, [(BASE, OVERLAY, [BASE, BASE + 0x30])])
        from_file = ovl.window_unit(self.project, *ovl.project_overlays(self.project)[0])
        self.assertEqual(ovl.window_unit(self.project, *windows[0]), from_file)

    def test_entries_outside_the_window_are_skipped_and_bad_windows_refused(self):
        source, manifest, functions, skipped = ovl.window_unit(
            self.project, BASE, OVERLAY, [BASE + len(OVERLAY), BASE + 2])
        self.assertEqual((source, manifest, functions, skipped), (None, "", 0, 2))
        for base, code in ((BASE + 2, OVERLAY), (BASE, b""), (0x801FFFF0, OVERLAY)):
            with self.assertRaises(ovl.OverlayError):
                ovl.window_unit(self.project, base, code, [base])

    def test_the_command_reports_a_broken_capture_file_without_a_library(self):
        captures = os.path.join(self.root, "captures.json")
        with open(captures, "w", encoding="utf-8") as fh:
            fh.write("[{\"load_addr\": 5}]")
        cache = os.path.join(self.root, "cache")
        done = subprocess.run([sys.executable, TOOL, "--game-toml",
                               os.path.join(self.root, "game.toml"), "--captures", captures,
                               "--out-dir", cache, "--config-hash", "1234abcd"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              check=False)
        self.assertEqual(done.returncode, 2, done.stdout)
        self.assertIn("a window is malformed", done.stdout)
        self.assertFalse(os.path.exists(cache))


if __name__ == "__main__":
    unittest.main()
