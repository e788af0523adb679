#!/usr/bin/env python3
"""An SPU-ADPCM encoder and a reference voice player for the SPU tests.

The encoder turns a PCM signal into 16-byte blocks (header: shift and filter; flags; 14 bytes of
4-bit residues, low nibble first), choosing per block the filter and shift with the least error.
The player decodes those blocks and plays one voice the way the console's sound processor does:
a pitch counter with 12 fraction bits, 4-point interpolation with the published table, the ADSR
envelope, voice volume and main volume, one 44,100 Hz stereo frame at a time. A case may give the
voice a modulator: the voice before it, silent in the mix, whose output scales the voice's pitch
step as the published pitch modulation rule says.

Usage: spu_model.py OUT_DIR GAUSS_TABLE   writes one <name>.case file per case.
"""
import math
import struct
import sys
from pathlib import Path

FILTERS = [(0, 0), (60, 0), (115, -52), (98, -55), (122, -60)]


def clamp16(x):
    return max(-0x8000, min(0x7FFF, x))


def s16(x):
    x &= 0xFFFF
    return x - 0x10000 if x & 0x8000 else x


# --- encoder ---------------------------------------------------------------------------------

def encode_block(pcm, h1, h2, flags):
    best = None
    for f, (c0, c1) in enumerate(FILTERS):
        for shift in range(13):
            a, b, err, nibbles = h1, h2, 0, []
            for x in pcm:
                pred = (c0 * a + c1 * b + 32) >> 6
                # The residue that the decoder scales by 4096 >> shift, rounded to nearest.
                n = int(round((x - pred) * (1 << shift) / 4096.0))
                n = max(-8, min(7, n))
                y = clamp16(((n * 4096) >> shift) + pred)
                err += (x - y) ** 2
                nibbles.append(n & 0xF)
                b, a = a, y
            if best is None or err < best[0]:
                best = (err, f, shift, nibbles, a, b)
    _, f, shift, nibbles, a, b = best
    data = bytes(nibbles[2 * i] | nibbles[2 * i + 1] << 4 for i in range(14))
    return bytes([f << 4 | shift, flags]) + data, a, b


def encode(pcm, loop_start_block, loop_end_flags):
    """Blocks of 28 samples; the first block marked loop start at `loop_start_block`, the last
    block gets `loop_end_flags` (1 = end and stop, 3 = end and repeat)."""
    out, h1, h2 = b"", 0, 0
    count = len(pcm) // 28
    for k in range(count):
        flags = 4 if k == loop_start_block else 0
        if k == count - 1:
            flags |= loop_end_flags
        block, h1, h2 = encode_block(pcm[28 * k:28 * k + 28], h1, h2, flags)
        out += block
    return out


# --- reference player ------------------------------------------------------------------------

def decode_block(ram, addr, h1, h2):
    header, flags = ram[addr], ram[addr + 1]
    shift = min(header & 0xF, 12)
    f = header >> 4
    c0, c1 = FILTERS[f] if f <= 4 else FILTERS[0]
    out = []
    for i in range(28):
        byte = ram[addr + 2 + i // 2]
        n = (byte >> 4) if i & 1 else (byte & 0xF)
        if n >= 8:
            n -= 16
        s = clamp16(((n * 4096) >> shift) + ((c0 * h1 + c1 * h2 + 32) >> 6))
        out.append(s)
        h2, h1 = h1, s
    return out, flags, h1, h2


def rate_step(rate, decrease, exponential, level, max_rate):
    """(step, counter increment) of the envelope rate rule for a level."""
    shift = rate >> 2
    base = (-8 + (rate & 3)) if decrease else (7 - (rate & 3))
    step = base * (1 << (11 - shift)) if rate < 44 else base
    inc = 0x8000 if rate < 48 else 0x8000 >> (shift - 11)
    if exponential and decrease:
        step = (step * level) >> 15
    elif exponential and level >= 0x6000:
        if rate < 40:
            step >>= 2
        elif rate < 44:
            step >>= 1
            inc = 0x4000
        else:
            inc >>= 2
    if inc == 0 and rate != max_rate:
        inc = 1
    return step, inc


class Voice:
    def __init__(self, ram, start, gauss, regs):
        self.ram, self.g = ram, gauss
        self.pitch, self.adsr1, self.adsr2 = regs["pitch"], regs["adsr1"], regs["adsr2"]
        self.addr, self.repeat = start, start
        self.samples, self.tail = [0] * 28, [0, 0, 0]
        self.idx, self.phase, self.h1, self.h2, self.flags = 28, 0, 0, 0, 0
        self.env, self.counter, self.stage, self.active = 0, 0, 0, True

    def fetch(self):
        if self.flags & 1:
            addr = self.repeat
            if not self.flags & 2:
                self.stage, self.counter, self.env = 3, 0, 0
        else:
            addr = self.addr
        self.tail = self.samples[25:28]
        self.samples, flags, self.h1, self.h2 = decode_block(self.ram, addr, self.h1, self.h2)
        if flags & 4:
            self.repeat = addr
        self.flags, self.idx, self.addr = flags, 0, addr + 16

    def envelope(self):
        a1, a2 = self.adsr1, self.adsr2
        if self.stage == 0 and self.env == 0x7FFF:
            self.stage = 1
        if self.stage == 0:
            args = ((a1 >> 8) & 0x7F, False, bool(a1 & 0x8000), 127)
        elif self.stage == 1:
            args = (((a1 >> 4) & 0xF) << 2, True, True, 127)
        elif self.stage == 2:
            args = ((a2 >> 6) & 0x7F, bool(a2 & 0x4000), bool(a2 & 0x8000), 127)
        else:
            args = ((a2 & 0x1F) << 2, True, bool(a2 & 0x20), 124)
        rate, dec, exp, top = args
        step, inc = rate_step(rate, dec, exp, self.env, top)
        self.counter += inc
        if not self.counter & 0x8000:
            return
        self.counter = 0
        new = self.env + step
        if self.stage == 0:
            self.env = 0x7FFF if new > 0x7FFF else new
        elif self.stage == 1:
            self.env = max(new, 0)
            if self.env < ((a1 & 0xF) + 1) * 0x800:
                self.stage = 2
        elif self.stage == 2:
            self.env = (0 if dec else 0x7FFF) if (new < 0 or new > 0x7FFF) else new
        else:
            self.env = max(new, 0)

    def step(self, modulator_out):
        if modulator_out is None:
            return self.pitch & 0x3FFF
        step = s16(self.pitch)  # the pitch taken as signed
        step = ((step * (modulator_out + 0x8000)) >> 15) & 0xFFFF
        return 0x4000 if step > 0x3FFF else step

    def sample(self, modulator_out=None):
        if self.idx > 27:
            self.fetch()
        m, j = self.idx, (self.phase >> 4) & 0xFF
        s = lambda k: self.samples[k] if k >= 0 else self.tail[3 + k]
        g = self.g
        raw = s16((g[0xFF - j] * s(m - 3) + g[0x1FF - j] * s(m - 2) + g[0x100 + j] * s(m - 1) +
                   g[j] * s(m)) >> 15)
        out = clamp16((raw * self.env) >> 15)
        self.envelope()
        if self.stage == 3 and self.env == 0:
            self.active = False
        self.phase += self.step(modulator_out)
        while self.phase >= 0x1000 and self.idx < 28:
            self.phase -= 0x1000
            self.idx += 1
        return out


def play(ram, start, gauss, regs, frames, key_off_at, mod_pitch=0):
    v = Voice(ram, start, gauss, regs)
    m = Voice(ram, start, gauss, dict(regs, pitch=mod_pitch)) if mod_pitch else None
    vol_l, vol_r = s16(regs["vol_l"] << 1), s16(regs["vol_r"] << 1)
    main_l, main_r = s16(regs["main_l"] << 1), s16(regs["main_r"] << 1)
    out = []
    for i in range(frames):
        if i == key_off_at and v.active:
            v.stage, v.counter = 3, 0
        dl = dr = 0
        mod_out = None
        if m is not None:
            mod_out = m.sample() if m.active else 0
        if v.active:
            s = v.sample(mod_out)
            dl, dr = (vol_l * s) >> 15, (vol_r * s) >> 15
        left = min((main_l * clamp16(dl)) >> 15, 0x7FFF)
        right = min((main_r * clamp16(dr)) >> 15, 0x7FFF)
        out += [left, right]
    return out


def signal(n):
    # A chord with a decaying click: every filter and shift gets used somewhere.
    return [clamp16(int(9000 * math.sin(i * 0.07) + 6000 * math.sin(i * 0.31 + 1) +
                        (12000 * math.exp(-i / 40.0) * (1 if (i // 5) % 2 else -1))))
            for i in range(n)]


CASES = [
    # name, pitch, adsr1, adsr2, loop flags, frames, key off frame, modulator pitch (0: none)
    ("unit_pitch", 0x1000, 0x0A8F, 0x5FC7, 3, 2600, 1800, 0),
    ("half_pitch", 0x0800, 0x8F35, 0x9F4A, 3, 2600, 2000, 0),
    ("fast_pitch", 0x2E51, 0x0000, 0x8E6A, 3, 2600, 2200, 0),
    ("modulated", 0x1000, 0x0A8F, 0x5FC7, 3, 2600, 1800, 0x0700),
    ("modulated_fast", 0x3000, 0x0000, 0x8E6A, 3, 2600, 2200, 0x1300),
    ("modulated_signed", 0x9000, 0x0A8F, 0x5FC7, 3, 2600, 2000, 0x0900),
]


def main():
    out_dir, table = Path(sys.argv[1]), sys.argv[2]
    gauss = [int(l) for l in open(table) if l.strip() and not l.startswith("#")]
    assert len(gauss) == 512
    out_dir.mkdir(parents=True, exist_ok=True)
    start = 0x1000
    for name, pitch, adsr1, adsr2, loop_flags, frames, key_off, mod_pitch in CASES:
        adpcm = encode(signal(28 * 24), 6, loop_flags)
        ram = bytearray(0x80000)
        ram[start:start + len(adpcm)] = adpcm
        regs = dict(pitch=pitch, adsr1=adsr1, adsr2=adsr2, vol_l=0x3000, vol_r=0x1800,
                    main_l=0x3FFF, main_r=0x2000)
        pcm = play(ram, start, gauss, regs, frames, key_off, mod_pitch)
        head = struct.pack("<I", len(adpcm)) + adpcm
        head += struct.pack("<IHHHHHHHIIH", start, pitch, adsr1, adsr2, regs["vol_l"],
                            regs["vol_r"], regs["main_l"], regs["main_r"], key_off, frames,
                            mod_pitch)
        (out_dir / (name + ".case")).write_bytes(head + struct.pack("<%dh" % len(pcm), *pcm))


if __name__ == "__main__":
    main()
