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


class Gte:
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
        self.h = c[26] & 0xFFFF
        self.dqa = s16(c[27])
        self.dqb = s32(c[28])
        self.zsf3, self.zsf4 = s16(c[29]), s16(c[30])
        self.flag = 0

    # --- write-back -------------------------------------------------------------------
    def bank(self):
        def pair(lo, hi):
            return (lo & 0xFFFF) | ((hi & 0xFFFF) << 16)

        def bytes_word(b):
            return b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24

        d = [0] * 32
        for i in range(3):
            d[2 * i] = pair(self.v[i][0], self.v[i][1])
            d[2 * i + 1] = self.v[i][2] & 0xFFFF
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
        d[23] = 0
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
            c[base + 4] = flat[8] & 0xFFFF

        put_matrix(0, self.rt)
        put_matrix(8, self.llm)
        put_matrix(16, self.lcm)
        for i in range(3):
            c[5 + i] = u32(self.tr[i])
            c[13 + i] = u32(self.bk[i])
            c[21 + i] = u32(self.fc[i])
        c[24], c[25] = u32(self.ofx), u32(self.ofy)
        c[26] = self.h
        c[27] = u32(self.dqa)
        c[28] = u32(self.dqb)
        c[29], c[30] = u32(self.zsf3), u32(self.zsf4)
        flag = self.flag
        if flag & 0x7F87E000:
            flag |= 0x80000000
        c[31] = flag
        return d + c

    # --- shared pieces ----------------------------------------------------------------
    def lim_ir(self, i, value, lo):
        v = s32(value)
        if v < lo or v > 0x7FFF:
            self.flag |= 1 << (25 - i)
            v = clamp(v, lo, 0x7FFF)
        return v

    def set_ir_from_macs(self, macs, lo):
        for i in range(3):
            self.mac[i + 1] = s32(macs[i])
        for i in range(3):
            self.ir[i + 1] = self.lim_ir(i + 1, self.mac[i + 1], lo)

    def set_mac0(self, v):
        if v > 0x7FFFFFFF:
            self.flag |= 1 << 16
        elif v < -0x80000000:
            self.flag |= 1 << 15
        self.mac[0] = s32(v)

    def push_colour(self):
        cs = []
        for i in range(3):
            v = self.mac[i + 1] >> 4
            if v < 0 or v > 255:
                self.flag |= 1 << (22 - (i + 1))
                v = clamp(v, 0, 255)
            cs.append(v)
        self.rgb = [self.rgb[1], self.rgb[2], cs + [self.rgbc[3]]]

    def light_transform(self, vec, lo):
        self.set_ir_from_macs([sum(self.llm[i][k] * vec[k] for k in range(3)) >> 12
                               for i in range(3)], lo)

    def light_colour(self, lo):
        irs = self.ir[1:4]
        self.set_ir_from_macs([(self.bk[i] * 4096 + sum(self.lcm[i][k] * irs[k] for k in range(3))) >> 12
                               for i in range(3)], lo)

    def depth_cue(self, sh, lo):
        macs = []
        for i in range(3):
            ir = self.ir[i + 1]
            t = self.lim_ir(i + 1, (self.fc[i] * 4096 - ir * 4096) >> sh, -0x8000)
            macs.append((ir * 4096 + t * self.ir[0]) >> sh)
        self.set_ir_from_macs(macs, lo)

    def colour_scale(self, lo):
        for i in range(3):
            m = (self.rgbc[i] * self.ir[i + 1]) >> 8
            self.mac[i + 1] = s32(m)
            if m < lo:
                self.flag |= 1 << (25 - (i + 1))
                m = lo
            self.ir[i + 1] = m

    def colour_out(self, lo):
        self.colour_scale(lo)
        self.push_colour()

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

    def project(self, vec, sh, lo, last):
        sums = [self.tr[i] * 4096 + sum(self.rt[i][k] * vec[k] for k in range(3)) for i in range(3)]
        for i in range(3):
            self.mac[i + 1] = s32(sums[i] >> sh)
        self.ir[1] = self.lim_ir(1, self.mac[1], lo)
        self.ir[2] = self.lim_ir(2, self.mac[2], lo)
        self.ir[3] = clamp(self.mac[3], lo, 0x7FFF)
        depth = sums[2] >> 12
        if not -0x8000 <= depth <= 0x7FFF:
            self.flag |= 1 << 22
        if not 0 <= depth <= 0xFFFF:
            self.flag |= 1 << 18
        self.sz = self.sz[1:] + [clamp(depth, 0, 0xFFFF)]
        q = self.divide()
        x = self.ws.widen(self.ir[1] * q, self.sz[3]) + self.ofx
        y = q * self.ir[2] + self.ofy
        sx, sy = x >> 16, y >> 16
        if not -0x400 <= sx <= 0x3FF:
            self.flag |= 1 << 14
            sx = clamp(sx, -0x400, 0x3FF)
        if not -0x400 <= sy <= 0x3FF:
            self.flag |= 1 << 13
            sy = clamp(sy, -0x400, 0x3FF)
        self.sxy = self.sxy[1:] + [(sx, sy)]
        if last:
            mac0 = q * self.dqa + self.dqb
            self.set_mac0(mac0)
            ir0 = mac0 >> 12
            if not 0 <= ir0 <= 0x1000:
                self.flag |= 1 << 12
            self.ir[0] = clamp(ir0, 0, 0x1000)

    # --- commands -----------------------------------------------------------------
    def run(self, cmd):
        op = cmd & 0x3F
        sh = 12 if cmd & (1 << 19) else 0
        lo = 0 if cmd & (1 << 10) else -0x8000
        ir3 = lambda: (self.ir[1], self.ir[2], self.ir[3])
        if op == 0x01:
            self.project(self.v[0], sh, lo, True)
        elif op == 0x30:
            for i in range(3):
                self.project(self.v[i], sh, lo, i == 2)
        elif op == 0x06:
            (x0, y0), (x1, y1), (x2, y2) = self.sxy
            self.set_mac0(x0 * y1 + x1 * y2 + x2 * y0 - x0 * y2 - x1 * y0 - x2 * y1)
        elif op == 0x0C:
            d1, d2, d3 = self.rt[0][0], self.rt[1][1], self.rt[2][2]
            i1, i2, i3 = ir3()
            self.set_ir_from_macs([(d2 * i3 - d3 * i2) >> sh, (d3 * i1 - d1 * i3) >> sh,
                                   (d1 * i2 - d2 * i1) >> sh], lo)
        elif op == 0x28:
            self.set_ir_from_macs([(v * v) >> sh for v in ir3()], lo)
        elif op in (0x2D, 0x2E):
            p = self.zsf3 * sum(self.sz[1:4]) if op == 0x2D else self.zsf4 * sum(self.sz)
            self.set_mac0(p)
            otz = p >> 12
            if not 0 <= otz <= 0xFFFF:
                self.flag |= 1 << 18
            self.otz = clamp(otz, 0, 0xFFFF)
        elif op == 0x12:
            m = [self.rt, self.llm, self.lcm, [[0] * 3] * 3][(cmd >> 17) & 3]
            vs = (cmd >> 15) & 3
            vec = self.v[vs] if vs < 3 else ir3()
            t = [self.tr, self.bk, self.fc, [0, 0, 0]][(cmd >> 13) & 3]
            macs = []
            for i in range(3):
                r = (t[i] * 4096 + sum(m[i][k] * vec[k] for k in range(3))) >> sh
                if r > 0x7FFFFFFFF:
                    self.flag |= 1 << (31 - (i + 1))
                elif r < -0x800000000:
                    self.flag |= 1 << (28 - (i + 1))
                macs.append(r)
            self.set_ir_from_macs(macs, lo)
        elif op in (0x1E, 0x20):
            for i in range(1 if op == 0x1E else 3):
                self.light_transform(self.v[i], lo)
                self.light_colour(lo)
                self.push_colour()
        elif op in (0x1B, 0x3F):
            for i in range(1 if op == 0x1B else 3):
                self.light_transform(self.v[i], lo)
                self.light_colour(lo)
                self.colour_out(lo)
        elif op in (0x13, 0x16):
            for i in range(1 if op == 0x13 else 3):
                self.light_transform(self.v[i], lo)
                self.light_colour(lo)
                self.depth_cue(sh, lo)
                self.colour_out(lo)
        elif op == 0x1C:
            self.light_colour(lo)
            self.colour_out(lo)
        elif op == 0x14:
            self.light_colour(lo)
            self.depth_cue(sh, lo)
            self.colour_out(lo)
        elif op == 0x10:
            self.ir[1:4] = [c << 4 for c in self.rgbc[0:3]]
            self.depth_cue(sh, lo)
            self.push_colour()
        elif op == 0x2A:
            for _ in range(3):
                self.ir[1:4] = [c << 4 for c in self.rgb[0][0:3]]
                self.depth_cue(sh, lo)
                self.push_colour()
        elif op == 0x29:
            self.colour_scale(lo)
            self.depth_cue(sh, lo)
            self.push_colour()
        elif op == 0x11:
            self.depth_cue(sh, lo)
            self.push_colour()
        elif op == 0x3D:
            self.set_ir_from_macs([(v * self.ir[0]) >> sh for v in ir3()], lo)
            self.push_colour()
        elif op == 0x3E:
            self.set_ir_from_macs([(self.mac[i + 1] * (1 << sh) + self.ir[i + 1] * self.ir[0]) >> sh
                                   for i in range(3)], lo)
            self.push_colour()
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
