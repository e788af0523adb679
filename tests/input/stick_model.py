#!/usr/bin/env python3
"""The pad's stick bytes from a host stick, written from the conversion rule: radial deadzone,
anti-deadzone at its edge, direction kept, 0x00 / 0x80 / 0xFF at the extremes.

Reads lines "x y deadzone anti_deadzone" and prints "x_byte y_byte" for each."""
import math
import sys


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def round_away(v):
    return int(math.copysign(math.floor(abs(v) + 0.5), v))


def convert(x, y, dz, ad):
    x, y = s16(x), s16(y)
    ad = min(max(ad, 0), 32767)
    if dz >= 32767:
        return 0x80, 0x80
    dz = max(dz, 0)
    m = math.hypot(x, y)
    if m <= dz or m == 0:
        return 0x80, 0x80
    t = min(max((min(m, 32767) - dz) / (32767 - dz), 0.0), 1.0)
    scale = (ad + (32767 - ad) * t) / m

    def byte(v):
        r = min(max(round_away(v * scale), -32768), 32767)
        return (r >> 8) + 128

    return byte(x), byte(y)


for line in sys.stdin:
    if line.strip():
        x, y, dz, ad = (int(f) for f in line.split())
        print(*convert(x, y, dz, ad))
