"""Measures the pitch of a tone in a captured stereo 16-bit little-endian file whose sound may
be broken by gaps (a run not paced to the wall clock drops or lacks audio now and then): the
left channel is cut into windows of 2048 frames, windows that are not loud throughout are
skipped, and each loud window's frequency comes from its interpolated up-going zero crossings.
Prints the median frequency, the number of loud windows and the loudest sample.
Usage: check_tone.py <file> <rate>."""
import statistics
import struct
import sys

path, rate = sys.argv[1], float(sys.argv[2])
data = open(path, "rb").read()
count = len(data) // 4
left = struct.unpack("<%dh" % (count * 2), data[: count * 4])[0::2]
window = 2048
freqs = []
for start in range(0, len(left) - window, window):
    x = [float(v) for v in left[start : start + window]]
    # Loud in every eighth of the window: no silence, fade or gap inside.
    if min(max(abs(v) for v in x[k : k + window // 8]) for k in range(0, window, window // 8)) < 4000:
        continue
    ups = [i + x[i] / (x[i] - x[i + 1]) for i in range(len(x) - 1) if x[i] < 0 <= x[i + 1]]
    if len(ups) < 3:
        continue
    freqs.append((len(ups) - 1) * rate / (ups[-1] - ups[0]))
peak = max((abs(v) for v in left), default=0)
print("freq=%f windows=%d peak=%d" % (statistics.median(freqs) if freqs else 0.0, len(freqs), peak))
