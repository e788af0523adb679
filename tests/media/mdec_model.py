#!/usr/bin/env python3
"""An MDEC stream encoder and a reference decoder, written from the console's documented
behaviour, independent of the runtime: the encoder turns pictures into the run-length coded DCT
stream the console reads (DC word q_scale << 10 | dc, AC words run << 10 | ac, end code 0xFE00),
and the decoder produces the pixels the console would.

  mdec_model.py OUTDIR        writes the test cases (see write_cases)

Each case file <name>.case holds little-endian u32 words:
  count of stream words, the stream words (command, parameters) for the quantisation table,
  the IDCT table and the decode, then the count of expected output bytes, the bytes (padded to
  a word).
"""
import math
import os
import random
import struct
import sys

ZIGZAG = [0, 8, 1, 2, 9, 16, 24, 17, 10, 3, 4, 11, 18, 25, 32, 40, 33, 26, 19, 12, 5, 6, 13, 20,
          27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7, 15, 22, 29, 36, 43, 50, 57, 58, 51, 44,
          37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63]
END = 0xFE00


def s10(h):
    h &= 0x3FF
    return h - 0x400 if h & 0x200 else h


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def s24(v):
    v &= 0xFFFFFF
    return v - 0x1000000 if v & 0x800000 else v


def s32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v & 0x80000000 else v


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


# --- the IDCT table a game would load: cosines at 1.15 fixed point, row u = frequency -------
def idct_table():
    t = []
    for u in range(8):
        cu = math.sqrt(0.5) if u == 0 else 1.0
        for x in range(8):
            t.append(int(round(0x5A82 * math.sqrt(2) * cu * math.cos((2 * x + 1) * u * math.pi / 16))))
    return t


QUANT_LUMA = [2, 16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29,
              34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27,
              29, 32, 35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69,
              83]
QUANT_CHROMA = [2] + [16 + (k % 23) for k in range(1, 64)]


# --- the reference decoder ------------------------------------------------------------------
class Decoder:
    def __init__(self, luma, chroma, given_idct):
        self.luma, self.chroma = luma, chroma
        # Kept transposed and in 1/8 of its given scale.
        self.scale = [0] * 64
        for r in range(8):
            for c in range(8):
                self.scale[c * 8 + r] = s16(given_idct[r * 8 + c]) >> 3

    def idct(self, b):
        s = self.scale
        t = [0] * 64
        for r in range(8):
            row = b[r * 8:r * 8 + 8]
            if not any(row):
                continue
            for c in range(8):
                total = s32(sum(row[k] * s[c * 8 + k] for k in range(8)) + 0x4000)
                t[c * 8 + r] = s16(total >> 15)
        out = [0] * 64
        for r in range(8):
            row = t[r * 8:r * 8 + 8]
            if not any(row):
                continue
            for c in range(8):
                x = s24(s32(sum(row[k] * s[c * 8 + k] for k in range(8))) + 0x4000)
                out[r * 8 + c] = clamp(x >> 15, -128, 127)
        return out

    def block(self, data, pos, table):
        b = [0] * 64
        if pos >= len(data):
            return None, pos
        while pos + 1 < len(data) and data[pos] == END:
            pos += 1
        d = data[pos]
        pos += 1
        qs = d >> 10
        dc = s10(d)
        q0 = table[0]
        v = dc * 32 if q0 == 0 else dc * q0 * 16 + (-8 if dc > 0 else 8 if dc < 0 else 0)
        b[0] = clamp(v, -0x4000, 0x3FFF)
        k = 0
        while pos < len(data):
            h = data[pos]
            pos += 1
            if h == END:
                break
            k += (h >> 10) + 1
            if k > 63:
                break
            ac = s10(h)
            q = table[k] * qs
            v = ac * 32 if q == 0 else (((q * ac) & ~7) * 2) + (-8 if ac > 0 else 8 if ac < 0 else 0)
            b[ZIGZAG[k]] = clamp(v, -0x4000, 0x3FFF)
            if k == 63:
                break
        return self.idct(b), pos

    @staticmethod
    def rgb(y, cb, cr):
        wrap9 = lambda v: ((v & 0x1FF) ^ 0x100) - 0x100
        c8 = lambda v: clamp(v, -128, 127)
        r = c8(wrap9(y + ((359 * cr + 128) >> 8)))
        g = c8(wrap9(y + ((32 * ((-88 * cb) // 32) - 183 * cr + 128) >> 8)))
        b = c8(wrap9(y + ((454 * cb + 128) >> 8)))
        return r, g, b

    def decode(self, data, depth, signed, bit15):
        out = bytearray()
        pos = 0
        if depth >= 2:
            while pos < len(data):
                blocks = []
                for i in range(6):
                    blk, pos = self.block(data, pos, self.chroma if i < 2 else self.luma)
                    if blk is None:
                        return bytes(out)
                    blocks.append(blk)
                cr, cb, ys = blocks[0], blocks[1], blocks[2:]
                for yy in range(16):
                    for xx in range(16):
                        y = ys[(yy // 8) * 2 + xx // 8][(yy % 8) * 8 + xx % 8]
                        ci = (yy // 2) * 8 + xx // 2
                        r, g, b = self.rgb(y, cb[ci], cr[ci])
                        if depth == 2:
                            for v in (r, g, b):
                                out.append(v & 0xFF if signed else v + 128)
                        else:
                            five = lambda v: min(31, (((v + 128) & 0xFC) + 4) >> 3)
                            p = five(r) | five(g) << 5 | five(b) << 10
                            if signed:
                                p ^= 0x4210
                            if bit15:
                                p |= 0x8000
                            out += struct.pack("<H", p)
        else:
            while pos < len(data):
                blk, pos = self.block(data, pos, self.luma)
                for v in blk:
                    out.append(v & 0xFF if signed else v + 128)
        return bytes(out)


# --- the encoder ----------------------------------------------------------------------------
def fdct(pixels):
    """Orthonormal 2-D DCT of an 8x8 block (row-major pixels, centred on 0)."""
    out = [0.0] * 64
    for v in range(8):
        for u in range(8):
            cu = math.sqrt(0.5) if u == 0 else 1.0
            cv = math.sqrt(0.5) if v == 0 else 1.0
            s = 0.0
            for y in range(8):
                for x in range(8):
                    s += pixels[y * 8 + x] * math.cos((2 * x + 1) * u * math.pi / 16) * \
                        math.cos((2 * y + 1) * v * math.pi / 16)
            out[v * 8 + u] = 0.25 * cu * cv * s
    return out


def encode_block(pixels, table, qscale):
    """Run-length words of one block: coefficient (row v, column u) goes to stored index u*8+v."""
    coef = fdct(pixels)
    stored = [0.0] * 64
    for v in range(8):
        for u in range(8):
            stored[u * 8 + v] = coef[v * 8 + u]
    words = []
    dc = int(round(stored[0] / (table[0] * 2 or 1)))
    words.append((qscale << 10) | (clamp(dc, -512, 511) & 0x3FF))
    run = 0
    for k in range(1, 64):
        q = table[k] * qscale
        level = int(round(stored[ZIGZAG[k]] * 8 / q)) if q else 0
        level = clamp(level, -512, 511)
        if level == 0:
            run += 1
            continue
        words.append((min(run, 63) << 10) | (level & 0x3FF))
        run = 0
    words.append(END)
    return words


def rgb_to_ycc(r, g, b):
    y = 0.299 * r + 0.587 * g + 0.114 * b
    cb = -0.1687 * r - 0.3313 * g + 0.5 * b
    cr = 0.5 * r - 0.4187 * g - 0.0813 * b
    return y - 128, cb, cr


def encode_colour(image, width, height, qscale):
    words = []
    for mx in range(0, width, 16):
        for my in range(0, height, 16):
            ys, cbs, crs = {}, [0.0] * 64, [0.0] * 64
            for yy in range(16):
                for xx in range(16):
                    y, cb, cr = rgb_to_ycc(*image[(my + yy) * width + mx + xx])
                    ys[(yy, xx)] = y
                    cbs[(yy // 2) * 8 + xx // 2] += cb / 4
                    crs[(yy // 2) * 8 + xx // 2] += cr / 4
            words += encode_block(crs, QUANT_CHROMA, qscale)
            words += encode_block(cbs, QUANT_CHROMA, qscale)
            for by, bx in ((0, 0), (0, 8), (8, 0), (8, 8)):
                words += encode_block([ys[(by + y, bx + x)] for y in range(8) for x in range(8)],
                                      QUANT_LUMA, qscale)
    return words


def test_picture(width, height, seed):
    rng = random.Random(seed)
    img = []
    for y in range(height):
        for x in range(width):
            img.append((int(127 + 120 * math.sin(x / 9.0 + seed)) + rng.randint(-6, 6),
                        int(127 + 110 * math.cos((x + y) / 13.0)) + rng.randint(-6, 6),
                        (x * 5 + y * 3 + seed * 17) % 256))
    return [tuple(clamp(c, 0, 255) for c in p) for p in img]


def stream_words(halfwords):
    if len(halfwords) % 2:
        halfwords = halfwords + [END]
    return [halfwords[i] | halfwords[i + 1] << 16 for i in range(0, len(halfwords), 2)]


def command_words(decode_halves, depth, signed, bit15):
    quant = bytes(QUANT_LUMA + QUANT_CHROMA)
    quant_words = list(struct.unpack("<32I", quant))
    table = idct_table()
    idct_words = stream_words([t & 0xFFFF for t in table])
    data = stream_words(decode_halves)
    decode = (1 << 29) | (depth << 27) | (signed << 26) | (bit15 << 25) | len(data)
    return [0x40000001] + quant_words + [0x60000000] + idct_words + [decode] + data, data


def write_case(outdir, name, halves, depth, signed, bit15):
    words, data = command_words(halves, depth, signed, bit15)
    decoder = Decoder(QUANT_LUMA, QUANT_CHROMA, idct_table())
    halves_sent = []
    for w in data:
        halves_sent += [w & 0xFFFF, w >> 16]
    expect = decoder.decode(halves_sent, depth, signed, bit15)
    padded = expect + bytes(-len(expect) % 4)
    with open(os.path.join(outdir, name + ".case"), "wb") as f:
        f.write(struct.pack("<I", len(words)))
        f.write(struct.pack("<%dI" % len(words), *words))
        f.write(struct.pack("<I", len(expect)))
        f.write(padded)


def write_cases(outdir):
    os.makedirs(outdir, exist_ok=True)
    colour = encode_colour(test_picture(32, 32, 1), 32, 32, 2)
    rough = encode_colour(test_picture(16, 32, 2), 16, 32, 9)
    for depth, signed, bit15, tag in ((2, 0, 0, "rgb24"), (2, 1, 0, "rgb24_signed"),
                                      (3, 0, 0, "rgb15"), (3, 1, 0, "rgb15_signed"),
                                      (3, 0, 1, "rgb15_bit15"), (3, 1, 1, "rgb15_signed_bit15")):
        write_case(outdir, "picture_" + tag, colour, depth, signed, bit15)
        write_case(outdir, "rough_" + tag, rough, depth, signed, bit15)
    mono_img = test_picture(16, 16, 3)
    mono = []
    for by in (0, 8):
        for bx in (0, 8):
            mono += encode_block([mono_img[(by + y) * 16 + bx + x][0] - 128 for y in range(8)
                                  for x in range(8)], QUANT_LUMA, 3)
    for depth, signed, tag in ((1, 0, "mono8"), (1, 1, "mono8_signed"), (0, 0, "mono4")):
        write_case(outdir, "mono_" + tag, mono, depth, signed, 0)
    # Hostile streams: random words, padding only, a cut macroblock.
    rng = random.Random(4)
    noise = [rng.randrange(0x10000) for _ in range(3000)]
    write_case(outdir, "noise_rgb24", noise, 2, 0, 0)
    write_case(outdir, "noise_mono", noise, 1, 1, 0)
    write_case(outdir, "padding_mono", [END] * 6, 1, 0, 0)
    write_case(outdir, "cut_rgb15", colour[:len(colour) // 3], 3, 0, 0)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    write_cases(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
