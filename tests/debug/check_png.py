"""Reads a PNG with Python's own zlib, independently of the writer: checks the signature, every
chunk's CRC-32, the IHDR, and the IDAT's zlib stream block by block, then compares the decoded
pixels with the raw RGB file. Prints "ok <width>x<height> blocks=<len>/<final>,..." or the fault."""
import struct
import sys
import zlib


def main(png_path, raw_path):
    data = open(png_path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return "bad signature"
    at, chunks = 8, []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            return "bad crc in " + kind.decode()
        chunks.append((kind, body))
        at += 12 + length
    if [k for k, _ in chunks] != [b"IHDR", b"IDAT", b"IEND"]:
        return "chunks " + str([k for k, _ in chunks])
    width, height, depth, ctype, comp, filt, inter = struct.unpack(">IIBBBBB", chunks[0][1])
    if (depth, ctype, comp, filt, inter) != (8, 2, 0, 0, 0):
        return "bad IHDR"
    z = chunks[1][1]
    if z[:2] != b"\x78\x01" or (z[0] * 256 + z[1]) % 31:
        return "bad zlib header"
    pos, blocks = 2, []
    while True:
        head = z[pos]
        length, nlength = struct.unpack("<HH", z[pos + 1:pos + 5])
        if head & 6 or length ^ 0xFFFF != nlength:
            return "bad stored block"
        blocks.append("%d/%d" % (length, head & 1))
        pos += 5 + length
        if head & 1:
            break
    filtered = zlib.decompress(z)
    if pos + 4 != len(z) or struct.unpack(">I", z[pos:])[0] != zlib.adler32(filtered):
        return "bad adler"
    row = width * 3 + 1
    if len(filtered) != row * height or any(filtered[y * row] for y in range(height)):
        return "bad filtered image"
    pixels = b"".join(filtered[y * row + 1:(y + 1) * row] for y in range(height))
    if pixels != open(raw_path, "rb").read():
        return "pixels differ"
    return "ok %dx%d blocks=%s" % (width, height, ",".join(blocks))


print(main(sys.argv[1], sys.argv[2]))
