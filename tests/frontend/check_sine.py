"""Measures a captured stereo 16-bit little-endian sine: frequency from the interpolated
up-going zero crossings, peak amplitude, the largest step between neighbouring samples, and the
largest deviation from the sine recurrence x[n-1] + x[n+1] = 2 cos(w) x[n] (a click or a
repeated sample shows up there). Usage: check_sine.py <file> <rate>."""
import math
import struct
import sys

path, rate = sys.argv[1], float(sys.argv[2])
data = open(path, "rb").read()
count = len(data) // 4
frames = struct.unpack("<%dh" % (count * 2), data[: count * 4])
worst = {"freq": None, "amp": math.inf, "jump": 0.0, "resid": 0.0}
for ch in range(2):
    x = [float(v) for v in frames[ch::2]]
    ups = [i + x[i] / (x[i] - x[i + 1]) for i in range(len(x) - 1) if x[i] < 0 <= x[i + 1]]
    freq = (len(ups) - 1) * rate / (ups[-1] - ups[0])
    amp = max(abs(v) for v in x)
    w = 2 * math.pi * freq / rate
    jump = max(abs(x[i + 1] - x[i]) for i in range(len(x) - 1))
    resid = max(abs(x[i - 1] + x[i + 1] - 2 * math.cos(w) * x[i]) for i in range(1, len(x) - 1))
    if worst["freq"] is None or abs(freq - 1000) > abs(worst["freq"] - 1000):
        worst["freq"] = freq
    worst["amp"] = min(worst["amp"], amp)
    worst["jump"] = max(worst["jump"], jump)
    worst["resid"] = max(worst["resid"], resid)
print("freq=%f amp=%f jump=%f resid=%f" % (worst["freq"], worst["amp"], worst["jump"], worst["resid"]))
