#!/usr/bin/env python3
"""End-to-end checks of disc images through corvane_disc_probe.

Every fixture is made here at test time: ISO images with genisoimage, raw images by wrapping
their sectors as Mode 2 Form 1 (sync, BCD header, subheader, EDC/ECC) next to PCM audio tracks,
and the cue sheets that describe them. What the probe reports is compared with isoinfo and with
an independent computation of the TOC text, its SHA-256, the serial, the region and the CRC.
"""
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cd_sectors import COOKED, RAW, mode2_form1, msf_text  # noqa: E402

PROBE = None


def raw_from_iso(iso_bytes):
    assert len(iso_bytes) % COOKED == 0
    return b"".join(mode2_form1(i, iso_bytes[i * COOKED:(i + 1) * COOKED])
                    for i in range(len(iso_bytes) // COOKED))


def pcm_sectors(count, seed):
    return random.Random(seed).randbytes(count * RAW)


# --- Independent identity computation ---

def toc_text(tracks, leadout):
    lines = ["corvane-toc-v1", "tracks=%d" % len(tracks), "leadout=%d" % leadout]
    for i, (audio, start, pregap) in enumerate(tracks, 1):
        lines.append("t=%d,a=%d,start=%d,pregap=%d" % (i, 1 if audio else 0, start, pregap))
    return "".join(line + "\n" for line in lines)


def serial_of(boot_line):
    m = re.search(r"cdrom:[\\/]*([^;\s]*)", boot_line, re.IGNORECASE)
    name = re.sub(r"[^A-Za-z0-9]", "", re.split(r"[\\/]", m.group(1))[-1]).upper()
    return name[:4] + "-" + name[4:9]


REGIONS = {"SLUS": "NTSC-U", "SCUS": "NTSC-U", "SCES": "PAL", "SLES": "PAL", "SLPS": "NTSC-J"}


# --- Probe ---


def probe(*args):
    run = subprocess.run([PROBE, *args], capture_output=True)
    out = {"status": run.returncode, "toc": [], "entry": [], "found": [], "missing": []}
    for line in run.stdout.decode("utf-8", "surrogateescape").splitlines():
        key, _, value = line.partition(": ")
        if key in ("toc", "entry", "found", "missing"):
            out[key].append(value)
        else:
            out[key] = value
    return out


def cue_message(name, rest):
    return 'The cue sheet "%s"%s' % (name, rest)


BOOT_LINE = "BOOT = cdrom:\\SLUS_012.34;1"
NO_HEADER = "No ISO9660 CD001 header was found at the standard PS1 disc locations."


class DiscFixtures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="corvane-disc-")
        root = os.path.join(cls.tmp, "root")
        os.makedirs(os.path.join(root, "DATA", "SUB"))
        rng = random.Random(13)
        files = {
            "SYSTEM.CNF": (BOOT_LINE + "\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n").encode(),
            "SLUS_012.34": rng.randbytes(6000),
            "DATA/MOVIE.STR": rng.randbytes(5000),
            "DATA/SUB/DEEP.BIN": b"deep",
        }
        for name, data in files.items():
            with open(os.path.join(root, name), "wb") as f:
                f.write(data)
        cls.iso = os.path.join(cls.tmp, "game.iso")
        subprocess.run(["genisoimage", "-quiet", "-o", cls.iso, "-V", "MY DISC",
                        "-sysid", "PLAYSTATION", root], check=True)
        with open(cls.iso, "rb") as f:
            cls.iso_bytes = f.read()
        cls.data_sectors = len(cls.iso_bytes) // COOKED
        cls.raw_data = raw_from_iso(cls.iso_bytes)
        cls.audio2 = pcm_sectors(300, 2)
        cls.audio3 = pcm_sectors(100, 3)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def folder(self, name):
        path = os.path.join(self.tmp, name)
        os.makedirs(path, exist_ok=True)
        return path

    def write(self, folder, name, data, newline="\n"):
        if isinstance(data, str):
            data = data.replace("\n", newline).encode()
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def assert_identity(self, got, tracks, leadout, crc_bytes):
        text = toc_text(tracks, leadout)
        self.assertEqual(got["status"], 0)
        self.assertEqual(got["toc"], text.splitlines())
        self.assertEqual(got["tracks"], str(len(tracks)))
        self.assertEqual(got["leadout"], str(leadout))
        self.assertEqual(got["toc_sha256"], hashlib.sha256(text.encode()).hexdigest())
        serial = serial_of(BOOT_LINE)
        self.assertEqual(got["serial"], serial)
        self.assertEqual(got["region"], REGIONS[serial[:4]])
        self.assertEqual(got["volume_id"], "MY DISC")
        self.assertEqual(got["crc32"], "%08x" % (zlib.crc32(crc_bytes) & 0xFFFFFFFF))

    # ISO image against isoinfo

    def isoinfo_listing(self):
        out = subprocess.run(["isoinfo", "-l", "-i", self.iso], check=True,
                             capture_output=True, text=True).stdout
        listing, directory = {}, None
        for line in out.splitlines():
            m = re.match(r"Directory listing of (/.*)", line)
            if m:
                directory = m.group(1).strip("/")
                listing[directory] = []
                continue
            m = re.match(r"([d-])\S+\s+\d+\s+\d+\s+\d+\s+(\d+) .*\[\s*(\d+) \d+\]\s+(\S+)\s*$", line)
            if m and m.group(4) not in (".", ".."):
                kind, size, lba, name = m.groups()
                listing[directory].append("%s %s %s %s" % (name.split(";")[0], lba, size,
                                                           "dir" if kind == "d" else "file"))
        return listing

    def test_iso_volume_listing_and_lookups_match_isoinfo(self):
        info = subprocess.run(["isoinfo", "-d", "-i", self.iso], check=True,
                              capture_output=True, text=True).stdout
        volume = re.search(r"^Volume id: (.*)$", info, re.M).group(1)
        listing = self.isoinfo_listing()
        self.assertEqual(len(listing[""]), 3)
        got = probe("--ls", "", "--ls", "DATA", self.iso)
        self.assertEqual(got["volume_id"], volume)
        self.assertEqual(sorted(got["entry"]), sorted(listing[""] + listing["DATA"]))

        lookups = {"system.cnf": listing[""], "/SLUS_012.34": listing[""],
                   "DATA/MOVIE.STR": listing["DATA"], "data\\movie.str": listing["DATA"]}
        for request, entries in lookups.items():
            got = probe("--no-crc", "--find", request, self.iso)
            name = re.split(r"[/\\]", request)[-1].upper()
            self.assertEqual(got["found"], [e for e in entries if e.split()[0] == name], request)
        # Lookups are shallow and take no version suffix.
        got = probe("--no-crc", "--find", "DATA/SUB/DEEP.BIN", "--find", "SYSTEM.CNF;1", self.iso)
        self.assertEqual(got["missing"], ["DATA/SUB/DEEP.BIN", "SYSTEM.CNF;1"])

    def test_iso_identity(self):
        got = probe(self.iso)
        self.assert_identity(got, [(False, 0, 0)], self.data_sectors, self.iso_bytes)

    # Raw images and cue sheets

    def make_multi_file(self):
        folder = self.folder("multi")
        self.write(folder, "Game (Track 1).bin", self.raw_data)
        self.write(folder, "Game (Track 2).bin", self.audio2)
        self.write(folder, "Game (Track 3).bin", self.audio3)
        cue = self.write(folder, "Game.cue", """REM a dump of three files
FILE "Game (Track 1).bin" BINARY
  TRACK 01 MODE2/2352
    INDEX 01 00:00:00
FILE "Game (Track 2).bin" BINARY
  TRACK 02 AUDIO
    INDEX 00 00:00:00
    INDEX 01 00:02:00
FILE "Game (Track 3).bin" BINARY
  TRACK 03 AUDIO
    PREGAP 00:02:00
    INDEX 01 00:00:00
""", newline="\r\n")
        d = self.data_sectors
        tracks = [(False, 0, 0), (True, d + 150, d), (True, d + 300, d + 300)]
        return folder, cue, tracks, d + 400

    def test_multi_file_cue_with_crlf_quotes_index00_and_pregap(self):
        folder, cue, tracks, leadout = self.make_multi_file()
        got = probe(cue)
        self.assertEqual(got["via_cue"], "1")
        self.assertNotIn("resolution", got)
        self.assertEqual(got["data"], os.path.join(folder, "Game (Track 1).bin"))
        self.assert_identity(got, tracks, leadout, self.raw_data)

    def test_track_file_is_mounted_through_its_cue(self):
        folder, cue, tracks, leadout = self.make_multi_file()
        got = probe(os.path.join(folder, "Game (Track 1).bin"))
        self.assertEqual((got["mount"], got["via_cue"], got["cue_found"]), (cue, "1", "1"))
        self.assertEqual(got["resolution"],
                         'Mounting "Game.cue" instead of "Game (Track 1).bin" so the disc\'s 3 '
                         "tracks (including CD audio) are available.")
        self.assert_identity(got, tracks, leadout, self.raw_data)

    def test_single_file_lower_case_cue(self):
        folder = self.folder("single")
        self.write(folder, "single.bin", self.raw_data + self.audio2)
        d = self.data_sectors
        pregap, start = d, d + 150
        cue = self.write(folder, "single.cue", """file single.bin binary
  track 01 mode2/2352
    index 01 00:00:00
  track 02 audio
    title "PROFILE OF A FILE"
    index 00 %s
    index 01 %s
""" % (msf_text(pregap), msf_text(start)))
        got = probe(cue)
        tracks = [(False, 0, 0), (True, start, pregap)]
        self.assert_identity(got, tracks, d + 300, self.raw_data + self.audio2)
        got = probe(os.path.join(folder, "single.bin"))
        self.assertEqual(got["resolution"],
                         'Mounting "single.cue" instead of "single.bin" so the disc\'s 2 tracks '
                         "(including CD audio) are available.")
        self.assertEqual(got["toc_sha256"], probe(cue)["toc_sha256"])

    def test_unusable_cue_messages(self):
        folder = self.folder("broken")
        missing = self.write(folder, "missing.cue", 'FILE "Game (Track 1).bin" BINARY\n'
                             "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                             'FILE "Game (Track 2).bin" BINARY\n'
                             "  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n")
        wave = self.write(folder, "wave.cue", 'FILE "a.wav" WAVE\n  TRACK 01 AUDIO\n'
                          "    INDEX 01 00:00:00\n")
        nofile = self.write(folder, "nofile.cue", "REM nothing here\n  TRACK 01 AUDIO\n")
        outside = self.write(folder, "outside.cue", 'FILE "../elsewhere/track.bin" BINARY\n'
                             "FILE /nowhere/abs.bin BINARY\n")
        ghost = os.path.join(folder, "ghost.cue")
        expected = {
            missing: ' references files that are not next to it: "Game (Track 1).bin", '
                     '"Game (Track 2).bin".',
            wave: " references a non-BINARY track payload (WAVE/MP3), which has no fixed "
                  "sector geometry and cannot be mounted.",
            nofile: " names no FILE.",
            outside: ' references files that are not next to it: "../elsewhere/track.bin", '
                     '"/nowhere/abs.bin".',
            ghost: " could not be read.",
        }
        for cue, rest in expected.items():
            got = probe(cue)
            message = cue_message(os.path.basename(cue), rest)
            self.assertEqual(got["resolution"], message, cue)
            self.assertEqual((got["status"], got["mounted"], got["cue_fallback"]), (1, "0", "0"))
            # A sheet that exists is itself read as the data file, and has no volume descriptor.
            self.assertEqual(got["problem"], message if cue == ghost else NO_HEADER)

        # With a track file of the sheet's stem beside it, each falls back to that file.
        for cue in (missing, wave, nofile):
            stem = os.path.splitext(os.path.basename(cue))[0]
            self.write(folder, stem + ".img", self.iso_bytes)
            got = probe(cue)
            self.assertEqual(got["resolution"], cue_message(
                os.path.basename(cue), ' does not resolve to a usable BINARY payload; falling '
                'back to "%s.img". CD audio tracks described by the cue will not be available.'
                % stem))
            self.assertEqual((got["cue_fallback"], got["mount"]),
                             ("1", os.path.join(folder, stem + ".img")))
            self.assert_identity(got, [(False, 0, 0)], self.data_sectors, self.iso_bytes)

    # The CD-ROM benchmark's image, made as the benchmark makes it

    def test_bench_image_is_whole_sectors_and_its_chd_holds_them(self):
        out = self.folder("bench_fixture")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_disc_fixtures.py")
        subprocess.run([sys.executable, script, out, "--bench-mib", "1"], check=True)
        with open(os.path.join(out, "bench", "disc.bin"), "rb") as f:
            image = f.read()
        count = 1024 * 1024 // RAW
        self.assertEqual(len(image), count * RAW)
        bcd = lambda v: v // 10 * 16 + v % 10
        for lba in range(count):
            sector = image[lba * RAW:(lba + 1) * RAW]
            at = lba + 150
            self.assertEqual(sector[:16], b"\x00" + b"\xff" * 10 + b"\x00" +
                             bytes([bcd(at // 4500), bcd(at // 75 % 60), bcd(at % 75), 2]), lba)
        self.assertEqual(image[RAW + 24:RAW + 54], b"corvane bench sector 00000001 ")
        extract = os.path.join(out, "extract")
        subprocess.run(["chdman", "extractcd", "-f", "-i", os.path.join(out, "bench", "disc.chd"),
                        "-o", extract + ".cue", "-ob", extract + ".bin"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(extract + ".bin", "rb") as f:
            self.assertEqual(f.read(), image)
        # Read through in order, the CHD's hunks are decoded ahead on other threads: the sums of
        # every sector still match the image's.
        got = probe(os.path.join(out, "bench", "disc.chd"))
        self.assertEqual(got["status"], 0, got)
        self.assertEqual(got["crc32"], "%08x" % (zlib.crc32(image) & 0xFFFFFFFF))

    def test_malformed_input_never_crashes(self):
        folder = self.folder("malformed")
        junk = self.write(folder, "junk.cue", random.Random(7).randbytes(65536))
        self.write(folder, "absurd.bin", self.raw_data)
        absurd = self.write(folder, "absurd.cue", "FILE absurd.bin BINARY\n  TRACK 01 MODE2/2352\n"
                            "    INDEX 01 99999999999999:00:00\n  TRACK 02 AUDIO\n"
                            "    INDEX 01 00:99:00\n  TRACK 03 AUDIO\n    INDEX 01 -1:00:00\n")
        truncated = self.write(folder, "truncated.bin", self.raw_data[:-100])
        tiny = self.write(folder, "tiny.bin", self.raw_data[:1000])
        empty = self.write(folder, "empty.iso", b"")
        chd = self.write(folder, "disc.chd", b"MComprHD" + bytes(200))

        for path in (junk, absurd, truncated, tiny, empty, chd):
            got = probe(path)
            self.assertIn(got["status"], (0, 1), path)
            self.assertIn("mounted", got, path)
        # Absurd INDEX times break the format: the sheet is refused with the first such line, and
        # its data file is not mounted in its place.
        got = probe(absurd)
        self.assertEqual(got["mounted"], "0")
        self.assertEqual(got["problem"], 'The disc image is damaged: %s: line 3: "INDEX 01 '
                         '99999999999999:00:00" is not an INDEX line (INDEX <0-99> <mm:ss:ff>, at '
                         'most 99:59:74)' % absurd)
        # A raw image cut short is reported as damaged, never mounted as something else.
        got = probe(truncated)
        self.assertEqual(got["mounted"], "0")
        self.assertEqual((got["serial"], got["iso_header"]), ("", "0"))
        self.assertTrue(got["problem"].startswith("The disc image is damaged: %s: %d bytes"
                                                  % (truncated, len(self.raw_data) - 100)),
                        got["problem"])
        self.assertIn("shorter than one 2048-byte sector", probe(tiny)["problem"])
        self.assertEqual(probe(empty)["mounted"], "0")
        self.assertIn("empty (0 bytes)", probe(empty)["problem"])
        got = probe(chd)
        self.assertEqual((got["status"], got["problem"]),
                         (1, "Could not open or decode the CHD disc image: %s: its CHD version "
                             "is not supported (only version 5 is)." % chd))


if __name__ == "__main__":
    PROBE = sys.argv.pop(1)
    unittest.main(verbosity=2)
