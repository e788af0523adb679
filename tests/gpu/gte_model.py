#!/usr/bin/env python3
"""An independent model of the GTE with unbounded integers, replaying the cases that
gte_case_dump ran through gte_execute and comparing the resulting register banks.

Usage: gte_model.py <gte_case_dump program> [cases] [seed]
"""
import struct
import subprocess
import sys
from math import gcd

CASE_WORDS = 8 + 64 + 64


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def s32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v & 0x80000000 else v


def u32(v):
    return v & 0xFFFFFFFF


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def leading_bits(w):
    w &= 0xFFFFFFFF
    top = w >> 31
    n = 0
    for bit in range(31, -1, -1):
        if (w >> bit) & 1 != top:
            break
        n += 1
    return n


def pack_colour(irs):
    out = 0
    for i, ir in enumerate(irs):
        out |= clamp(ir >> 7, 0, 31) << (5 * i)
    return out


def reciprocal(i):
    return max(0, (0x40000 // (i + 0x100) + 1) // 2 - 0x101)


UNR = [reciprocal(i) for i in range(256)] + [reciprocal(255)]


class Widescreen:
    def __init__(self, aspect_w, aspect_h, suppress, far, dome_on, dome_a, dome_b):
        if aspect_w > 0 and aspect_h > 0:
            g = gcd(4 * aspect_h, 3 * aspect_w)
            self.xnum, self.xden = 4 * aspect_h // g, 3 * aspect_w // g
        else:
            self.xnum = self.xden = 1
        self.suppress = suppress
        self.far = far
        self.dome_on = dome_on
        if dome_a > 0 and dome_b > 0 and 4 * dome_b < 3 * dome_a:
            self.dnum, self.dden = 3 * dome_a, 4 * dome_b
        else:
            self.dnum = self.dden = 1

    def widen(self, p, z):
        # The frame is never presented as plain 4:3 here and no dome call site is configured.
        wide = self.xnum != self.xden
        if wide and (not self.suppress or z < self.far):
            return trunc_div(p * self.xnum, self.xden)
        if self.dome_on and self.dnum != self.dden and z >= self.far:
            return trunc_div(p * self.dnum, self.dden)
        return p


def s44(v):
    v &= (1 << 44) - 1
    return v - (1 << 44) if v & (1 << 43) else v


class Gte:
    """The console's GTE as its public hardware documentation writes it: MAC1-3 are 44-bit
    accumulators checked after every addition, MAC0 is checked at 32 bits, IRs saturate."""

    def __init__(self, data, ctrl, ws):
        self.ws = ws
        d, c = data, ctrl
        self.v = [(s16(d[2 * i]), s16(d[2 * i] >> 16), s16(d[2 * i + 1])) for i in range(3)]
        self.rgbc = [(d[6] >> (8 * b)) & 0xFF for b in range(4)]
        self.otz = d[7] & 0xFFFF
        self.ir = [s16(d[8 + i]) for i in range(4)]
        self.sxy = [(s16(d[12 + i]), s16(d[12 + i] >> 16)) for i in range(3)]
        self.sz = [d[16 + i] & 0xFFFF for i in range(4)]
        self.rgb = [[(d[20 + i] >> (8 * b)) & 0xFF for b in range(4)] for i in range(3)]
        self.res1 = d[23]
        self.mac = [s32(d[24 + i]) for i in range(4)]
        self.lzcs = d[30]

        def matrix(base):
            m = []
            for w in c[base:base + 4]:
                m += [s16(w), s16(w >> 16)]
            m.append(s16(c[base + 4]))
            return [m[0:3], m[3:6], m[6:9]]

        self.rt, self.llm, self.lcm = matrix(0), matrix(8), matrix(16)
        self.tr = [s32(c[5 + i]) for i in range(3)]
        self.bk = [s32(c[13 + i]) for i in range(3)]
        self.fc = [s32(c[21 + i]) for i in range(3)]
        self.ofx, self.ofy = s32(c[24]), s32(c[25])
        self.h = c[26] & 0xFFFF  # the divider reads H unsigned
        self.dqa = s16(c[27])
        self.dqb = s32(c[28])
        self.zsf3, self.zsf4 = s16(c[29]), s16(c[30])
        self.flag = 0

    # --- write-back: what MFC2/CFC2 read back -----------------------------------------
    def bank(self):
        def pair(lo, hi):
            return (lo & 0xFFFF) | ((hi & 0xFFFF) << 16)

        def bytes_word(b):
            return b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24

        d = [0] * 32
        for i in range(3):
            d[2 * i] = pair(self.v[i][0], self.v[i][1])
            d[2 * i + 1] = u32(self.v[i][2])  # VZ reads sign-extended
        d[6] = bytes_word(self.rgbc)
        d[7] = self.otz
        for i in range(4):
            d[8 + i] = u32(self.ir[i])
        for i in range(3):
            d[12 + i] = pair(*self.sxy[i])
        d[15] = d[14]
        for i in range(4):
            d[16 + i] = self.sz[i]
        for i in range(3):
            d[20 + i] = bytes_word(self.rgb[i])
        d[23] = self.res1
        for i in range(4):
            d[24 + i] = u32(self.mac[i])
        d[28] = d[29] = pack_colour(self.ir[1:4])
        d[30] = self.lzcs
        d[31] = leading_bits(self.lzcs)

        c = [0] * 32

        def put_matrix(base, m):
            flat = m[0] + m[1] + m[2]
            for k in range(4):
                c[base + k] = pair(flat[2 * k], flat[2 * k + 1])
            c[base + 4] = u32(flat[8])  # RT33, L33, LB3 read sign-extended

        put_matrix(0, self.rt)
        put_matrix(8, self.llm)
        put_matrix(16, self.lcm)
        for i in range(3):
            c[5 + i] = u32(self.tr[i])
            c[13 + i] = u32(self.bk[i])
            c[21 + i] = u32(self.fc[i])
        c[24], c[25] = u32(self.ofx), u32(self.ofy)
        c[26] = u32(s16(self.h))  # H reads sign-extended
        c[27] = u32(self.dqa)
        c[28] = u32(self.dqb)
        c[29], c[30] = u32(self.zsf3), u32(self.zsf4)
        flag = self.flag
        if flag & 0x7F87E000:
            flag |= 0x80000000
        c[31] = flag
        return d + c

    # --- the documented building blocks ----------------------------------------------
    def A(self, i, v):
        """Accumulator MACi after one addition: flags 30-25, wrapped to 44 bits."""
        if v > (1 << 43) - 1:
            self.flag |= 1 << (31 - i)
        elif v < -(1 << 43):
            self.flag |= 1 << (28 - i)
        return s44(v)

    def F(self, v):
        """MAC0 range check (flags 16, 15)."""
        if v > 0x7FFFFFFF:
            self.flag |= 1 << 16
        elif v < -0x80000000:
            self.flag |= 1 << 15
        return v

    def Lm_B(self, i, v, lm):
        """IRi saturation: -8000h (0 with lm) .. 7FFFh, flags 24-22."""
        lo = 0 if lm else -0x8000
        if v < lo or v > 0x7FFF:
            self.flag |= 1 << (25 - i)
        return clamp(v, lo, 0x7FFF)

    def set_mac_ir(self, values, sh, lm):
        """[MAC1..3] = values SAR sh (low 32 bits kept); [IR1..3] = Lm_B(MAC)."""
        macs = [s32(values[i] >> sh) for i in range(3)]
        self.mac[1:4] = macs
        self.ir[1:4] = [self.Lm_B(i + 1, macs[i], lm) for i in range(3)]

    def mat_vec(self, i, init, row, vec):
        """init + row . vec in accumulator MACi, one addition at a time."""
        acc = self.A(i, init + row[0] * vec[0])
        acc = self.A(i, acc + row[1] * vec[1])
        return self.A(i, acc + row[2] * vec[2])

    def colour_fifo(self):
        out = []
        for i in range(3):
            v = self.mac[i + 1] >> 4
            if v < 0 or v > 255:
                self.flag |= 1 << (21 - i)
            out.append(clamp(v, 0, 255))
        self.rgb = [self.rgb[1], self.rgb[2], out + [self.rgbc[3]]]

    def far_colour(self, macs, sh, lm):
        """MAC + (FC - MAC) * IR0 on unshifted MACs, then SAR sh and saturate."""
        out = []
        for i in range(3):
            gap = s32(self.A(i + 1, (self.fc[i] << 12) - macs[i]) >> sh)
            t = self.Lm_B(i + 1, gap, False)
            out.append(self.A(i + 1, t * self.ir[0] + macs[i]))
        self.set_mac_ir(out, sh, lm)

    def light(self, vec, sh, lm):
        self.set_mac_ir([self.mat_vec(i + 1, 0, self.llm[i], vec) for i in range(3)], sh, lm)
        irs = self.ir[1:4]
        self.set_mac_ir([self.mat_vec(i + 1, self.bk[i] << 12, self.lcm[i], irs)
                         for i in range(3)], sh, lm)

    def rgb_times_ir(self):
        return [(self.rgbc[i] * self.ir[i + 1]) << 4 for i in range(3)]

    def divide(self):
        sz3 = self.sz[3]
        if self.h >= 2 * sz3:
            self.flag |= 1 << 17
            return 0x1FFFF
        z = 16 - sz3.bit_length()
        n = self.h << z
        d = sz3 << z
        u = UNR[((d & 0x7FC0) + 0x40) >> 7] + 0x101
        d1 = (0x2000080 - d * u) >> 8
        d2 = (0x80 + d1 * u) >> 8
        return min(0x1FFFF, (n * d2 + 0x8000) >> 16)

    def project(self, vec, sh, lm, last):
        sums = [self.mat_vec(i + 1, self.tr[i] << 12, self.rt[i], vec) for i in range(3)]
        macs = [s32(sums[i] >> sh) for i in range(3)]
        self.mac[1:4] = macs
        self.ir[1] = self.Lm_B(1, macs[0], lm)
        self.ir[2] = self.Lm_B(2, macs[1], lm)
        # IR3's flag is taken from the depth (sum SAR 12) against the lm=0 limits.
        self.ir[3] = clamp(macs[2], 0 if lm else -0x8000, 0x7FFF)
        depth = sums[2] >> 12
        if not -0x8000 <= depth <= 0x7FFF:
            self.flag |= 1 << 22
        if not 0 <= depth <= 0xFFFF:
            self.flag |= 1 << 18
        self.sz = self.sz[1:] + [clamp(depth, 0, 0xFFFF)]
        q = self.divide()
        x = self.F(self.ws.widen(self.ir[1] * q, self.sz[3]) + self.ofx)
        y = self.F(q * self.ir[2] + self.ofy)
        sx, sy = x >> 16, y >> 16
        if not -0x400 <= sx <= 0x3FF:
            self.flag |= 1 << 14
            sx = clamp(sx, -0x400, 0x3FF)
        if not -0x400 <= sy <= 0x3FF:
            self.flag |= 1 << 13
            sy = clamp(sy, -0x400, 0x3FF)
        self.sxy = self.sxy[1:] + [(sx, sy)]
        if last:
            mac0 = self.F(q * self.dqa + self.dqb)
            self.mac[0] = s32(mac0)
            ir0 = mac0 >> 12
            if not 0 <= ir0 <= 0x1000:
                self.flag |= 1 << 12
            self.ir[0] = clamp(ir0, 0, 0x1000)

    # --- commands -----------------------------------------------------------------
    def run(self, cmd):
        op = cmd & 0x3F
        sh = 12 if cmd & (1 << 19) else 0
        lm = bool(cmd & (1 << 10))
        irs = lambda: [self.ir[1], self.ir[2], self.ir[3]]
        if op == 0x01:
            self.project(self.v[0], sh, lm, True)
        elif op == 0x30:
            for i in range(3):
                self.project(self.v[i], sh, lm, i == 2)
        elif op == 0x06:
            (x0, y0), (x1, y1), (x2, y2) = self.sxy
            self.mac[0] = s32(self.F(x0 * y1 + x1 * y2 + x2 * y0 - x0 * y2 - x1 * y0 - x2 * y1))
        elif op == 0x0C:
            d1, d2, d3 = self.rt[0][0], self.rt[1][1], self.rt[2][2]
            i1, i2, i3 = irs()
            self.set_mac_ir([self.A(1, d2 * i3 - d3 * i2), self.A(2, d3 * i1 - d1 * i3),
                             self.A(3, d1 * i2 - d2 * i1)], sh, lm)
        elif op == 0x28:
            self.set_mac_ir([self.A(i + 1, v * v) for i, v in enumerate(irs())], sh, lm)
        elif op in (0x2D, 0x2E):
            p = self.zsf3 * sum(self.sz[1:4]) if op == 0x2D else self.zsf4 * sum(self.sz)
            self.mac[0] = s32(self.F(p))
            otz = p >> 12
            if not 0 <= otz <= 0xFFFF:
                self.flag |= 1 << 18
            self.otz = clamp(otz, 0, 0xFFFF)
        elif op == 0x12:
            mx = (cmd >> 17) & 3
            if mx == 3:
                r = self.rgbc[0] << 4
                m = [[-r, r, self.ir[0]], [self.rt[0][2]] * 3, [self.rt[1][1]] * 3]
            else:
                m = [self.rt, self.llm, self.lcm][mx]
            vs = (cmd >> 15) & 3
            vec = self.v[vs] if vs < 3 else irs()
            cv = (cmd >> 13) & 3
            out = []
            for i in range(3):
                if cv == 2:
                    # The far-colour column only sets flags; the sum keeps the other two.
                    first = self.A(i + 1, (self.fc[i] << 12) + m[i][0] * vec[0])
                    self.Lm_B(i + 1, s32(first >> sh), False)
                    acc = self.A(i + 1, m[i][1] * vec[1])
                    out.append(self.A(i + 1, acc + m[i][2] * vec[2]))
                else:
                    t = [self.tr, self.bk, self.fc, [0, 0, 0]][cv]
                    out.append(self.mat_vec(i + 1, t[i] << 12, m[i], vec))
            self.set_mac_ir(out, sh, lm)
        elif op in (0x1E, 0x20):
            for i in range(1 if op == 0x1E else 3):
                self.light(self.v[i], sh, lm)
                self.colour_fifo()
        elif op in (0x1B, 0x3F):
            for i in range(1 if op == 0x1B else 3):
                self.light(self.v[i], sh, lm)
                self.set_mac_ir(self.rgb_times_ir(), sh, lm)
                self.colour_fifo()
        elif op in (0x13, 0x16):
            for i in range(1 if op == 0x13 else 3):
                self.light(self.v[i], sh, lm)
                self.far_colour(self.rgb_times_ir(), sh, lm)
                self.colour_fifo()
        elif op in (0x1C, 0x14):
            ir = irs()
            self.set_mac_ir([self.mat_vec(i + 1, self.bk[i] << 12, self.lcm[i], ir)
                             for i in range(3)], sh, lm)
            if op == 0x1C:
                self.set_mac_ir(self.rgb_times_ir(), sh, lm)
            else:
                self.far_colour(self.rgb_times_ir(), sh, lm)
            self.colour_fifo()
        elif op == 0x10:
            self.far_colour([c << 16 for c in self.rgbc[0:3]], sh, lm)
            self.colour_fifo()
        elif op == 0x2A:
            for _ in range(3):
                self.far_colour([c << 16 for c in self.rgb[0][0:3]], sh, lm)
                self.colour_fifo()
        elif op == 0x29:
            self.far_colour(self.rgb_times_ir(), sh, lm)
            self.colour_fifo()
        elif op == 0x11:
            self.far_colour([v << 12 for v in irs()], sh, lm)
            self.colour_fifo()
        elif op == 0x3D:
            self.set_mac_ir([self.A(i + 1, v * self.ir[0]) for i, v in enumerate(irs())], sh, lm)
            self.colour_fifo()
        elif op == 0x3E:
            self.set_mac_ir([self.A(i + 1, (self.mac[i + 1] << sh) + self.ir[i + 1] * self.ir[0])
                             for i in range(3)], sh, lm)
            self.colour_fifo()
        else:
            raise ValueError("undefined command 0x%X" % cmd)


def names():
    data = ["VXY0", "VZ0", "VXY1", "VZ1", "VXY2", "VZ2", "RGBC", "OTZ", "IR0", "IR1", "IR2", "IR3",
            "SXY0", "SXY1", "SXY2", "SXYP", "SZ0", "SZ1", "SZ2", "SZ3", "RGB0", "RGB1", "RGB2",
            "RES1", "MAC0", "MAC1", "MAC2", "MAC3", "IRGB", "ORGB", "LZCS", "LZCR"]
    return data + ["ctrl%d" % n for n in range(31)] + ["FLAG"]


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    cases = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 20261214
    proc = subprocess.Popen([sys.argv[1], str(cases), str(seed)], stdout=subprocess.PIPE)
    unpack = struct.Struct("<%dI" % CASE_WORDS).unpack
    size = CASE_WORDS * 4
    failures = 0
    done = 0
    while True:
        raw = proc.stdout.read(size)
        if not raw:
            break
        if len(raw) != size:
            print("truncated case record", file=sys.stderr)
            return 1
        w = unpack(raw)
        cmd = w[0]
        ws = Widescreen(*[s32(v) for v in w[1:8]])
        before, after = w[8:72], w[72:136]
        model = Gte(before[0:32], before[32:64], ws)
        model.run(cmd)
        expect = model.bank()
        if list(after) != expect:
            failures += 1
            if failures <= 5:
                diffs = ["%s: runtime 0x%08X model 0x%08X" % (names()[n], after[n], expect[n])
                         for n in range(64) if after[n] != expect[n]]
                print("case %d cmd 0x%08X ws %s\n  before %s\n  %s" %
                      (done, cmd, w[1:8], " ".join("%08X" % v for v in before), "\n  ".join(diffs)))
        done += 1
    if proc.wait() != 0:
        print("gte_case_dump failed", file=sys.stderr)
        return 1
    if done != cases:
        print("expected %d cases, got %d" % (cases, done), file=sys.stderr)
        return 1
    print("%d cases, %d mismatches" % (done, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
