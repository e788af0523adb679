"""Recomputes the settings overlay's software picture apart from its glyphs and compares it with
the renderer's frame: the dimmed game, the panel blended over it, its border, the two separators
and the selection bar, from the frame size alone. A pixel that differs must be a text colour
inside one of the text lines. Prints "ok" or the first differences.

argv: input.raw output.raw width height stride_words selected_row e palette(6 hex) """
import struct
import sys

inp, outp = sys.argv[1], sys.argv[2]
W, H, S, sel, e = (int(v) for v in sys.argv[3:8])
text, muted, accent, tint, separator, selection = (int(v, 16) for v in sys.argv[8:14])

def words(path):
    data = open(path, 'rb').read()
    return struct.unpack('<%dI' % (len(data) // 4), data)

src, got = words(inp), words(outp)
g = max(1, H // 224)
pw = min(244 * g, W - 12 * g)
x0 = (W - pw) // 2
top, bottom = 6 * g, H - 6 * g
e *= g

def chans(c):
    return (c >> 16) & 255, (c >> 8) & 255, c & 255

def pack(r, gg, b):
    return 0xFF000000 | r << 16 | gg << 8 | b

def inside(x, y, rx, ry, rw, rh):
    return rx <= x < rx + rw and ry <= y < ry + rh

rows = max(1, (H - 72 * g - e) // (15 * g))
# The hint takes one line at H - 31g, or two at H - 35g and H - 26g when it is too wide.
bands = [(14 * g, 7 * g), (14 * g + e, 7 * g), (H - 31 * g, 7 * g), (H - 18 * g, 7 * g),
         (H - 35 * g, 7 * g), (H - 26 * g, 7 * g)]
bands += [(38 * g + e + 15 * g * i, 7 * g) for i in range(rows)]
text_colours = {0xFF000000 | c for c in (text, muted, accent)}

bad = []
for y in range(H):
    for x in range(S):
        i = y * S + x
        if x >= W:
            if got[i] != src[i]:
                bad.append((x, y, 'padding written'))
            continue
        r, gg, b = (c * 125 // 255 for c in chans(src[i]))
        want = pack(r, gg, b)
        if inside(x, y, x0, top, pw, bottom - top):
            tr, tg, tb = chans(tint)
            want = pack((17 * r + 238 * tr) // 255, (17 * gg + 238 * tg) // 255,
                        (17 * b + 238 * tb) // 255)
            if (x < x0 + g or x >= x0 + pw - g or y < top + g or y >= bottom - g):
                want = 0xFF000000 | accent
            elif inside(x, y, x0 + 8 * g, 30 * g + e, pw - 16 * g, g) or \
                    inside(x, y, x0 + 8 * g, H - 38 * g, pw - 16 * g, g):
                want = 0xFF000000 | separator
            elif inside(x, y, x0 + 4 * g, 38 * g + e + 15 * g * sel - 3 * g, pw - 8 * g, 15 * g):
                want = 0xFF000000 | selection
        if got[i] == want:
            continue
        in_band = any(by <= y < by + bh for by, bh in bands) and x0 + 8 * g <= x < x0 + pw - 8 * g
        if not (in_band and got[i] in text_colours):
            bad.append((x, y, '%08X want %08X' % (got[i], want)))

# The title's glyphs are there, in the accent colour.
title = sum(1 for y in range(14 * g, 21 * g) for x in range(x0, x0 + pw)
            if got[y * S + x] == 0xFF000000 | accent)
if title < 10 * g * g:
    bad.append((0, 0, 'no title drawn'))
print('ok' if not bad else '\n'.join('%d,%d %s' % b for b in bad[:10]))
