#!/usr/bin/env python3
"""An XA-ADPCM encoder and reference decoder for the CD-ROM tests, written from the format's
description: a Mode 2 Form 2 sector carries 18 sound groups of 128 bytes; a group has 16 header
bytes (unit u's header at 4 + u: range in the low nibble, filter in bits 4-5) and 28 words of 4
bytes. 4-bit groups hold 8 units (sample j of unit u is nibble u & 1 of byte 16 + 4j + u / 2),
8-bit groups 4 units (byte 16 + 4j + u). Stereo sectors alternate left (even units) and right
(odd units). A sample is its signed code shifted left by (12 - range) for 4-bit codes, (8 - range)
for 8-bit codes (never right), plus (old * K0 + older * K1 + 32) >> 6, clamped to 16 bits.
The 44,100 Hz output is linear interpolation restarted at every sector.

  xa_adpcm.py cases OUTDIR   xa.cue/xa.bin: for each coding of CASES, two consecutive audio
                             sectors of file 1, channel = the case's index, after data sectors;
                             case<i>.pcm: the 44,100 Hz frames they must give (s16le stereo);
                             cases.txt: "index first_lba coding frames" per case
  xa_adpcm.py steady OUTDIR  steady.cue/steady.bin: 9,000 sectors (a minute at double speed) in
                             which every 8th sector is 37.8 kHz stereo 4-bit audio of file 1,
                             channel 0, and the others audio of channels 1-7
"""
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cd_sectors import RAW, SYNC, header, mode2_form1  # noqa: E402

K0 = [0, 60, 115, 98]
K1 = [0, 0, -52, -55]
GROUPS = 18
SAMPLES_PER_UNIT = 28

# coding byte: bit 0 stereo, bits 2-3 rate (0 = 37,800 Hz, 1 = 18,900 Hz), bits 4-5 sample bits
# (0 = 4, 1 = 8)
CASES = [0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15]
FIRST_CASE_LBA = 24
CASE_STRIDE = 4


def clamp16(v):
    return max(-32768, min(32767, v))


def geometry(coding):
    eight = (coding >> 4) & 3 == 1
    return eight, (4 if eight else 8), bool(coding & 1)


def rate_of(coding):
    return 37800 if (coding >> 2) & 3 == 0 else 18900


def predict(old, older, f):
    return (old * K0[f] + older * K1[f] + 32) >> 6


def encode_unit(samples, state, eight):
    """Chooses the filter and range that follow `samples` best from the decoder's state; returns
    (header, codes) and leaves the decoder's state after the unit in `state`."""
    lo, hi, base = (-128, 127, 8) if eight else (-8, 7, 12)
    best = None
    for f in range(4):
        for rng in range(base + 1):
            shift = base - rng
            old, older = state
            codes = []
            err = 0
            for x in samples:
                p = predict(old, older, f)
                c = int(round((x - p) / float(1 << shift)))
                c = max(lo, min(hi, c))
                s = clamp16((c << shift) + p)
                err += (x - s) ** 2
                codes.append(c)
                old, older = s, old
            if best is None or err < best[0]:
                best = (err, (f << 4) | rng, codes, (old, older))
    state[:] = best[3]
    return best[1], best[2]


def encode_sector(left, right, coding, states):
    """The 2,304 audio bytes of one sector from its source samples (right is None for mono);
    `states` holds the encoder's copy of the decoder state per channel."""
    eight, units, stereo = geometry(coding)
    out = bytearray()
    pos = 0
    for _ in range(GROUPS):
        group = bytearray(128)
        for u in range(units):
            if stereo:
                src = left if u % 2 == 0 else right
                at = pos + (u // 2) * SAMPLES_PER_UNIT
                st = states[u % 2]
            else:
                src = left
                at = pos + u * SAMPLES_PER_UNIT
                st = states[0]
            hdr, codes = encode_unit(src[at:at + SAMPLES_PER_UNIT], st, eight)
            group[4 + u] = hdr
            if eight:
                group[u] = hdr
                group[8 + u] = hdr
                group[12 + u] = hdr
            else:
                group[u if u < 4 else 8 + u] = hdr
            for j, c in enumerate(codes):
                if eight:
                    group[16 + 4 * j + u] = c & 0xFF
                else:
                    byte = 16 + 4 * j + u // 2
                    group[byte] |= (c & 0x0F) << (4 if u & 1 else 0)
        out += group
        pos += (units // 2 if stereo else units) * SAMPLES_PER_UNIT
    return bytes(out)


def decode_sector(audio, coding, hist):
    """Reference decoder: the sector's frames as (left, right) pairs; `hist` is
    [[old, older] left, [old, older] right], carried from sector to sector."""
    eight, units, stereo = geometry(coding)
    frames = []
    for g in range(GROUPS):
        group = audio[g * 128:(g + 1) * 128]
        chans = []
        for u in range(units):
            hdr = group[4 + u]
            rng, f = hdr & 0x0F, (hdr >> 4) & 3
            shift = max((8 if eight else 12) - rng, 0)
            h = hist[u % 2] if stereo else hist[0]
            unit = []
            for j in range(SAMPLES_PER_UNIT):
                if eight:
                    c = group[16 + 4 * j + u]
                    c = c - 256 if c >= 128 else c
                else:
                    b = group[16 + 4 * j + u // 2]
                    c = (b >> 4) if u & 1 else (b & 0x0F)
                    c = c - 16 if c >= 8 else c
                s = clamp16((c << shift) + predict(h[0], h[1], f))
                h[1], h[0] = h[0], s
                unit.append(s)
            chans.append(unit)
        if stereo:
            for u in range(0, units, 2):
                frames += list(zip(chans[u], chans[u + 1]))
        else:
            for unit in chans:
                frames += [(s, s) for s in unit]
    if not stereo:
        hist[1][:] = hist[0]
    return frames


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def resample(frames, rate):
    out = []
    w = v = 0
    n = len(frames)
    while w < n and len(out) < 9408:
        w2 = w + 1 if w + 1 < n else w
        out.append(tuple(frames[w][c] + trunc_div((frames[w2][c] - frames[w][c]) * v, 44100)
                         for c in range(2)))
        v += rate
        while v >= 44100:
            v -= 44100
            w += 1
    return out


def source(n, seed, rate, phase=0):
    """Test music: two tones and a little noise, loud enough to use every range."""
    rnd = random.Random(seed)
    return [clamp16(int(12000 * math.sin(2 * math.pi * 440 * (i + phase) / rate) +
                        6000 * math.sin(2 * math.pi * (97 + seed) * (i + phase) / rate) +
                        rnd.randint(-900, 900))) for i in range(n)]


def audio_sector(lba, file, channel, coding, audio):
    s = bytearray(RAW)
    s[0:12] = SYNC
    s[12:16] = header(lba, 2)
    s[16:24] = bytes([file, channel, 0x64, coding]) * 2  # real time, form 2, audio
    s[24:24 + len(audio)] = audio
    return bytes(s)


def samples_per_channel(coding):
    eight, units, stereo = geometry(coding)
    return GROUPS * units * SAMPLES_PER_UNIT // (2 if stereo else 1)


def encode_run(coding, sectors, seed):
    """Encodes `sectors` consecutive sectors; returns their audio bytes and the reference
    frames at 44,100 Hz."""
    n = samples_per_channel(coding)
    stereo = coding & 1
    left = source(n * sectors, seed, rate_of(coding))
    right = source(n * sectors, seed + 50, rate_of(coding), phase=17) if stereo else None
    enc_states = [[0, 0], [0, 0]]
    dec_hist = [[0, 0], [0, 0]]
    audios, pcm = [], []
    for k in range(sectors):
        a = encode_sector(left[k * n:(k + 1) * n], right[k * n:(k + 1) * n] if stereo else None,
                          coding, enc_states)
        audios.append(a)
        pcm += resample(decode_sector(a, coding, dec_hist), rate_of(coding))
    return audios, pcm


def write_cue(out, name, sectors):
    with open(os.path.join(out, name + ".bin"), "wb") as f:
        for s in sectors:
            f.write(s)
    with open(os.path.join(out, name + ".cue"), "w") as f:
        f.write('FILE "%s.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' % name)


def make_cases(out):
    total = FIRST_CASE_LBA + CASE_STRIDE * len(CASES) + 4
    sectors = [mode2_form1(lba, bytes([lba & 0xFF]) * 2048, codes=False) for lba in range(total)]
    lines = []
    for i, coding in enumerate(CASES):
        first = FIRST_CASE_LBA + CASE_STRIDE * i
        audios, pcm = encode_run(coding, 2, seed=i + 1)
        for k, a in enumerate(audios):
            sectors[first + k] = audio_sector(first + k, 1, i, coding, a)
        with open(os.path.join(out, "case%d.pcm" % i), "wb") as f:
            f.write(b"".join(struct.pack("<hh", l, r) for l, r in pcm))
        lines.append("%d %d %d %d\n" % (i, first, coding, len(pcm)))
    write_cue(out, "xa", sectors)
    with open(os.path.join(out, "cases.txt"), "w") as f:
        f.writelines(lines)


def make_steady(out):
    audios, _ = encode_run(0x01, 1, seed=7)
    sectors = [audio_sector(lba, 1, lba % 8, 0x01, audios[0]) for lba in range(9000)]
    write_cue(out, "steady", sectors)


def main():
    kind, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    {"cases": make_cases, "steady": make_steady}[kind](out)


if __name__ == "__main__":
    main()
