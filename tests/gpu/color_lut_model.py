#!/usr/bin/env python3
"""Recomputes the display colour tables from their colorimetric definition and checks that the
runtime's tables are byte-equal.

usage: color_lut_model.py <color_lut_dump program> <scratch file>
"""
import math
import subprocess
import sys

D65 = (0.3127, 0.329)
SRGB = ((0.64, 0.33), (0.30, 0.60), (0.15, 0.06))
P3 = ((0.68, 0.32), (0.265, 0.69), (0.15, 0.06))
# kind: (primaries, gamma for an adjustment a (None: default), gain, black lift)
CRT_PRIMARIES = ((0.63, 0.34), (0.31, 0.595), (0.155, 0.07))
TRINITRON_PRIMARIES = ((0.625, 0.34), (0.28, 0.595), (0.155, 0.07))
KINDS = {
    1: (CRT_PRIMARIES, lambda a: 2.4 + 0.4 * min(0.0 if a < 0 else a, 1.0), 0.92, 0.004),
    2: (CRT_PRIMARIES, lambda a: 2.4 + 0.4 * min(0.25 if a < 0 else a, 1.0), 0.90, 0.012),
    3: (TRINITRON_PRIMARIES, lambda a: 2.35, 0.95, 0.002),
}
ENTRIES = 32768
TABLE_BYTES = ENTRIES * 3 + 1


def xyz(c):
    x, y = c
    return [x / y, 1.0, (1.0 - x - y) / y]


def solve(m, b):
    """Solves m . s = b by Gaussian elimination with partial pivoting."""
    a = [row[:] + [b[i]] for i, row in enumerate(m)]
    n = 3
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        for r in range(n):
            if r != col:
                f = a[r][col] / a[col][col]
                for k in range(col, n + 1):
                    a[r][k] -= f * a[col][k]
    return [a[i][n] / a[i][i] for i in range(n)]


def rgb_to_xyz(primaries):
    cols = [xyz(p) for p in primaries]
    m = [[cols[j][i] for j in range(3)] for i in range(3)]
    s = solve(m, xyz(D65))
    return [[m[i][j] * s[j] for j in range(3)] for i in range(3)]


def inverse(m):
    cols = [solve(m, [1.0 if i == j else 0.0 for i in range(3)]) for j in range(3)]
    return [[cols[j][i] for j in range(3)] for i in range(3)]


def matmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def encode(v):
    return 12.92 * v if v <= 0.0031308 else 1.055 * v ** (1.0 / 2.4) - 0.055


def to_byte(v):
    return 0 if v < 0 else int(min(v, 1.0) * 255.0 + 0.5)


def screen_table(kind, adjust, wide):
    primaries, gamma_of, gain, lift = KINDS[kind]
    gamma = gamma_of(adjust)
    m = matmul(inverse(rgb_to_xyz(P3 if wide else SRGB)), rgb_to_xyz(primaries))
    linear = [min(1.0, gain * (c / 31.0) ** gamma) for c in range(32)]
    # Each output channel depends on all three inputs; tabulate per channel to keep this quick.
    out = bytearray(TABLE_BYTES)
    for i in range(ENTRIES):
        lin = (linear[i & 31], linear[(i >> 5) & 31], linear[(i >> 10) & 31])
        for c in range(3):
            v = m[c][0] * lin[0] + m[c][1] * lin[1] + m[c][2] * lin[2]
            v = min(max(v, 0.0), 1.0)
            v = v * (1.0 - lift) + lift
            out[i * 3 + c] = to_byte(encode(v))
    out[-1] = 0
    return out


def passthrough_table():
    out = bytearray(TABLE_BYTES)
    for i in range(ENTRIES):
        for c in range(3):
            v = (i >> (5 * c)) & 31
            out[i * 3 + c] = (v << 3) | (v >> 2)
    out[-1] = 1
    return out


def main():
    dump, scratch = sys.argv[1], sys.argv[2]
    subprocess.run([dump, scratch], check=True)
    with open(scratch, "rb") as f:
        data = f.read()
    expected = []
    for wide in (0, 1):
        for adjust in (-1.0, 0.6):
            for kind in (1, 2, 3):
                expected.append(((kind, adjust, wide), screen_table(kind, adjust, wide)))
    expected.append((("passthrough",), passthrough_table()))
    if len(data) != TABLE_BYTES * len(expected):
        print(f"dump holds {len(data)} bytes, expected {TABLE_BYTES * len(expected)}")
        return 1
    failed = 0
    for n, (label, table) in enumerate(expected):
        got = data[n * TABLE_BYTES:(n + 1) * TABLE_BYTES]
        if got != table:
            first = next(i for i in range(TABLE_BYTES) if got[i] != table[i])
            print(f"table {label}: first difference at byte {first}: "
                  f"runtime {got[first]}, model {table[first]}")
            failed += 1
    if failed:
        return 1
    print(f"{len(expected)} tables byte-equal")
    return 0


if __name__ == "__main__":
    sys.exit(main())
