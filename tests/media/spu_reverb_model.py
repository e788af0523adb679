#!/usr/bin/env python3
"""A reference of the sound processor's reverb step for the SPU tests, written from the console's
documented reverb network: same-side and cross-side reflections through the IIR filter, four comb
taps and two all-pass filters on a ring in sound RAM starting at mBASE.

Usage: spu_reverb_model.py OUT_FILE SEED
Writes: 35 register values (u16: 0x1F801D84, 0x1F801D86, 0x1F801DA2, then 0x1F801DC0-0x1F801DFE),
u32 steps, the area's initial bytes (0x80000 - base), steps x (i16 in_l, i16 in_r), then the
expected steps x (i32 out_l, i32 out_r) and the area's final bytes.
"""
import random
import struct
import sys

NAMES = ["dAPF1", "dAPF2", "vIIR", "vCOMB1", "vCOMB2", "vCOMB3", "vCOMB4", "vWALL", "vAPF1",
         "vAPF2", "mLSAME", "mRSAME", "mLCOMB1", "mRCOMB1", "mLCOMB2", "mRCOMB2", "dLSAME",
         "dRSAME", "mLDIFF", "mRDIFF", "mLCOMB3", "mRCOMB3", "mLCOMB4", "mRCOMB4", "dLDIFF",
         "dRDIFF", "mLAPF1", "mRAPF1", "mLAPF2", "mRAPF2", "vLIN", "vRIN"]


def s16(x):
    x &= 0xFFFF
    return x - 0x10000 if x & 0x8000 else x


def sat(x):
    return max(-0x8000, min(0x7FFF, x))


def run(r, ram, base, inputs):
    size = 0x80000 - base
    cur = base
    outs = []
    v = lambda n: s16(r[n])

    def addr(units, minus_bytes):
        return (base + ((cur - base + 8 * units - minus_bytes) % size)) & 0x7FFFE

    def rd(a):
        return s16(ram[a] | ram[a + 1] << 8)

    def wr(a, x):
        ram[a], ram[a + 1] = x & 0xFF, (x >> 8) & 0xFF

    for in_l, in_r in inputs:
        lin, rin = (v("vLIN") * in_l) >> 15, (v("vRIN") * in_r) >> 15
        for dst, src, x in (("mLSAME", "dLSAME", lin), ("mRSAME", "dRSAME", rin),
                            ("mLDIFF", "dRDIFF", lin), ("mRDIFF", "dLDIFF", rin)):
            old = rd(addr(r[dst], 2))
            s = rd(addr(r[src], 0))
            wr(addr(r[dst], 0), sat(old + (((x + ((s * v("vWALL")) >> 15) - old) * v("vIIR")) >> 15)))
        combs = []
        for side in "LR":
            combs.append(sum((v("vCOMB%d" % k) * rd(addr(r["m%sCOMB%d" % (side, k)], 0))) >> 15
                             for k in range(1, 5)))
        stage = combs
        for n in (1, 2):
            vol, d = v("vAPF%d" % n), 8 * r["dAPF%d" % n]
            nxt = []
            for side, x in zip("LR", stage):
                m = r["m%sAPF%d" % (side, n)]
                written = sat(x - ((vol * rd(addr(m, d))) >> 15))
                wr(addr(m, 0), written)
                nxt.append(rd(addr(m, d)) + ((vol * written) >> 15))
            stage = nxt
        out_l = (sat(stage[0]) * s16(r["vLOUT"])) >> 15
        out_r = (sat(stage[1]) * s16(r["vROUT"])) >> 15
        outs.append((out_l, out_r))
        cur = (cur + 2) & 0x7FFFE
        if cur <= base:
            cur = base
    return outs


def main():
    path, seed = sys.argv[1], int(sys.argv[2])
    rng = random.Random(seed)
    mbase = 0xFF00 + rng.randrange(0, 0x80)  # a small area keeps the test fast
    base = mbase * 8
    size = 0x80000 - base
    units = size // 8
    r = {}
    for n in NAMES:
        if n.startswith("v"):
            r[n] = rng.randrange(-0x8000, 0x8000) & 0xFFFF
        elif n.startswith("dAPF"):
            r[n] = rng.randrange(0, units)
        else:
            r[n] = rng.randrange(0, 0x10000)  # anything: every address folds into the area
    r["vLOUT"], r["vROUT"] = rng.randrange(0, 0x8000), rng.randrange(-0x8000, 0x8000) & 0xFFFF
    steps = 3 * size // 2
    area = bytearray(rng.randrange(256) for _ in range(size))
    inputs = [(rng.randrange(-0x8000, 0x8000), rng.randrange(-0x8000, 0x8000)) for _ in range(steps)]
    ram = bytearray(0x80000)
    ram[base:] = area
    outs = run(r, ram, base, inputs)
    regs = [r["vLOUT"], r["vROUT"], mbase] + [r[n] for n in NAMES]
    blob = struct.pack("<35H", *regs) + struct.pack("<I", steps) + bytes(area)
    blob += b"".join(struct.pack("<hh", *i) for i in inputs)
    blob += b"".join(struct.pack("<ii", *o) for o in outs)
    blob += bytes(ram[base:])
    open(path, "wb").write(blob)


if __name__ == "__main__":
    main()
