"""Measures the pitch of a tone in a captured stereo 16-bit little-endian file whose sound may
be broken by gaps (a run not paced to the wall clock drops or lacks audio now and then): the
left channel is cut into windows of 1024 frames, windows not swinging throughout are skipped,
and each other window's frequency comes from its interpolated up-going zero crossings.
Prints the median frequency, the number of windows measured and the loudest sample.
Usage: check_tone.py <file> <rate>."""
import statistics
import struct
import sys

path, rate = sys.argv[1], float(sys.argv[2])
data = open(path, "rb").read()
count = len(data) // 4
left = struct.unpack("<%dh" % (count * 2), data[: count * 4])[0::2]
window = 1024
freqs = []
for start in range(0, len(left) - window, window):
    x = [float(v) for v in left[start : start + window]]
    # Swinging in every stretch of 16 samples (more than half a period of the tone): a gap,
    # whether silent, fading or holding one value, has no place inside a measured window.
    if min(max(x[k : k + 16]) - min(x[k : k + 16]) for k in range(0, window - 16, 8)) < 8000:
        continue
    ups = [i + x[i] / (x[i] - x[i + 1]) for i in range(len(x) - 1) if x[i] < 0 <= x[i + 1]]
    if len(ups) < 3:
        continue
    freqs.append((len(ups) - 1) * rate / (ups[-1] - ups[0]))
peak = max((abs(v) for v in left), default=0)
print("freq=%f windows=%d peak=%d" % (statistics.median(freqs) if freqs else 0.0, len(freqs), peak))
