#!/usr/bin/env python3
"""Writes small CD images for the disc tests: cue sheets with raw track files, a plain .iso, and
(with --chd) CHDs of them made by chdman with several codecs, each beside chdman's own
extraction.

  make_disc_fixtures.py OUTDIR [--chd] [--bench-mib N]

Layout of OUTDIR:
  psx/disc.cue     track01.bin MODE2/2352 (ISO 9660 volume, SYSTEM.CNF), track02.bin AUDIO with a
                   2-second INDEX 00 pregap stored in the file
  mode1/disc.cue   one disc.bin: MODE1/2352 sectors with valid EDC/ECC, then AUDIO with a stored
                   pregap
  pregap/disc.cue  MODE2/2352 then AUDIO whose 2-second pregap is a PREGAP line (not stored)
  cooked/disc.iso  2,048-byte sectors with an ISO 9660 volume
  audio128/disc.cue  MODE2/2352 then an AUDIO file of exactly 128 sectors, a size that is also a
                   whole number of 2,048-byte sectors (the sheet, not the size, says it is raw)
  <name>/<codec>.chd and <name>/<codec>-extract.{cue,bin} for codec default, none, cdzl, cdlz
                   and cdfl (cooked and pregap: default only)
  bench/disc.cue, bench/disc.chd   with --bench-mib: a data track of N MiB and default codecs
"""
import argparse
import math
import os
import random
import struct
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from cd_sectors import COOKED, RAW, mode1_sector, mode2_form1, msf_text

PREGAP_SECTORS = 150


# --- contents ---------------------------------------------------------------------------------

def iso_user_data(count, rng, volume_id="CORVANE_TEST"):
    """User data of `count` sectors: an ISO 9660 volume whose root holds SYSTEM.CNF, then filler
    that mixes text (compressible) and noise (not)."""
    sectors = []
    for lba in range(count):
        if lba % 4 == 3:
            sectors.append(rng.randbytes(COOKED))
        else:
            line = ("sector %06d of the corvane test disc; " % lba).encode()
            sectors.append((line * (COOKED // len(line) + 1))[:COOKED])
    root_lba, cnf_lba = 18, 19
    cnf = b"BOOT = cdrom:\\SLUS_012.34;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFFF0\r\n"

    def record(name, lba, size, is_dir):
        body = struct.pack("<I", lba) + struct.pack(">I", lba) + struct.pack("<I", size) + \
            struct.pack(">I", size) + bytes([99, 1, 1, 0, 0, 0, 0]) + \
            bytes([2 if is_dir else 0, 0, 0]) + struct.pack("<H", 1) + struct.pack(">H", 1) + \
            bytes([len(name)]) + name + (b"\x00" if len(name) % 2 == 0 else b"")
        return bytes([2 + len(body), 0]) + body

    pvd = bytearray(COOKED)
    pvd[0] = 1
    pvd[1:6] = b"CD001"
    pvd[6] = 1
    pvd[8:40] = b"PLAYSTATION".ljust(32)
    pvd[40:72] = volume_id.encode().ljust(32)
    struct.pack_into("<I", pvd, 80, count)
    struct.pack_into(">I", pvd, 84, count)
    root = record(b"\x00", root_lba, COOKED, True)
    pvd[156:156 + len(root)] = root
    terminator = bytearray(COOKED)
    terminator[0] = 255
    terminator[1:6] = b"CD001"
    terminator[6] = 1
    directory = bytearray(COOKED)
    entries = record(b"\x00", root_lba, COOKED, True) + record(b"\x01", root_lba, COOKED, True) + \
        record(b"SYSTEM.CNF;1", cnf_lba, len(cnf), False)
    directory[0:len(entries)] = entries
    sectors[16] = bytes(pvd)
    sectors[17] = bytes(terminator)
    sectors[root_lba] = bytes(directory)
    sectors[cnf_lba] = cnf.ljust(COOKED, b"\x00")
    return sectors


def audio_sectors(count, rng, seed_freq):
    """Stereo 16-bit little-endian CD audio: two tones with a little noise, the first sectors
    silent as pregaps are."""
    out = bytearray()
    for n in range(count * 588):
        t = n / 44100.0
        left = int(9000 * math.sin(2 * math.pi * seed_freq * t)) + rng.randint(-200, 200)
        right = int(7000 * math.sin(2 * math.pi * seed_freq * 1.5 * t)) + rng.randint(-200, 200)
        out += struct.pack("<hh", left, right)
    return bytes(out)


def write(path, data):
    if isinstance(data, str):
        data = data.encode()
    with open(path, "wb") as f:
        f.write(data)


def make_two_files(out, name, rng, data_sectors, audio, track2_lines):
    """A MODE2/2352 data track and an AUDIO track, each in its own file."""
    d = os.path.join(out, name)
    os.makedirs(d, exist_ok=True)
    data = iso_user_data(data_sectors, rng)
    write(os.path.join(d, "track01.bin"),
          b"".join(mode2_form1(i, u) for i, u in enumerate(data)))
    write(os.path.join(d, "track02.bin"), audio)
    write(os.path.join(d, "disc.cue"),
          'FILE "track01.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
          'FILE "track02.bin" BINARY\n  TRACK 02 AUDIO\n' + track2_lines)


def make_psx(out, rng):
    make_two_files(out, "psx", rng, 600, bytes(PREGAP_SECTORS * RAW) + audio_sectors(450, rng, 440),
                   "    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n")


def make_mode1(out, rng):
    d = os.path.join(out, "mode1")
    os.makedirs(d, exist_ok=True)
    data = iso_user_data(200, rng)
    track1 = b"".join(mode1_sector(i, u) for i, u in enumerate(data))
    write(os.path.join(d, "disc.bin"),
          track1 + bytes(PREGAP_SECTORS * RAW) + audio_sectors(300, rng, 330))
    write(os.path.join(d, "disc.cue"),
          'FILE "disc.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n'
          '  TRACK 02 AUDIO\n    INDEX 00 %s\n    INDEX 01 %s\n'
          % (msf_text(200), msf_text(200 + PREGAP_SECTORS)))


def make_pregap(out, rng):
    make_two_files(out, "pregap", rng, 100, audio_sectors(200, rng, 550),
                   "    PREGAP 00:02:00\n    INDEX 01 00:00:00\n")


def make_audio128(out, rng):
    make_two_files(out, "audio128", rng, 100, audio_sectors(128, rng, 660),
                   "    INDEX 01 00:00:00\n")


def make_cooked(out, rng):
    d = os.path.join(out, "cooked")
    os.makedirs(d, exist_ok=True)
    write(os.path.join(d, "disc.iso"), b"".join(iso_user_data(300, rng)))


def make_bench(out, rng, mib):
    d = os.path.join(out, "bench")
    os.makedirs(d, exist_ok=True)
    count = mib * 1024 * 1024 // RAW
    noise = rng.randbytes(COOKED * 64)
    with open(os.path.join(d, "disc.bin"), "wb") as f:
        data = iso_user_data(64, rng)
        for lba in range(count):
            user = data[lba] if lba < 64 else \
                noise[(lba * COOKED * 7) % len(noise):][:COOKED].ljust(COOKED, b"\x5a")
            if lba % 2:
                line = b"corvane bench sector %08d " % lba
                user = (line * (COOKED // len(line) + 1))[:COOKED]
            f.write(mode2_form1(lba, user, codes=False))  # codes in Python are slow
    write(os.path.join(d, "disc.cue"),
          'FILE "disc.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')


def chdman(*args):
    subprocess.run(["chdman", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_chd(source, chd, codec):
    args = ["createcd", "-f", "-i", source, "-o", chd]
    if codec != "default":
        args += ["-c", codec]
    chdman(*args)


def make_chds(out, jobs):
    work = []
    for name, source, codecs in (
            ("psx", "disc.cue", ("default", "none", "cdzl", "cdlz", "cdfl")),
            ("mode1", "disc.cue", ("default", "none", "cdzl", "cdlz", "cdfl")),
            ("pregap", "disc.cue", ("default",)),
            ("audio128", "disc.cue", ("default",)),
            ("cooked", "disc.iso", ("default",))):
        for codec in codecs:
            work.append((os.path.join(out, name, source), os.path.join(out, name, codec)))
    codec_of = lambda stem: os.path.basename(stem)

    def one(item):
        source, stem = item
        make_chd(source, stem + ".chd", codec_of(stem))
        chdman("extractcd", "-f", "-i", stem + ".chd", "-o", stem + "-extract.cue",
               "-ob", stem + "-extract.bin")

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        list(pool.map(one, work))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("--chd", action="store_true")
    parser.add_argument("--bench-mib", type=int, default=0)
    args = parser.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    if args.bench_mib:
        make_bench(args.outdir, random.Random(99), args.bench_mib)
        make_chd(os.path.join(args.outdir, "bench", "disc.cue"),
                 os.path.join(args.outdir, "bench", "disc.chd"), "default")
        return 0
    make_psx(args.outdir, random.Random(1))
    make_mode1(args.outdir, random.Random(2))
    make_pregap(args.outdir, random.Random(3))
    make_cooked(args.outdir, random.Random(4))
    make_audio128(args.outdir, random.Random(5))
    if args.chd:
        make_chds(args.outdir, os.cpu_count() or 2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
