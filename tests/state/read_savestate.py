#!/usr/bin/env python3
"""An independent reader of savestate files, written from the format's description alone.

Usage: read_savestate.py IMAGE OUT
Writes to OUT one line with the nine header words, then one line per section:
"id encoding stored_length payload_length crc32_of_payload", the payload inflated when the
section is compressed (the low half of the encoding word; the high half is the section's layout
version); then, when the image closes with its check section (id 17), "check
matches" or "check differs" for the CRC-32 of the header's first 32 bytes and of every section
before it. Exits 1 with a message when the file does not follow the format."""
import struct
import sys
import zlib


def main():
    data = open(sys.argv[1], "rb").read()
    if len(data) < 36:
        sys.exit("short header")
    words = struct.unpack_from("<9I", data, 0)
    lines = [" ".join("%u" % w for w in words)]
    offset = 36
    check_line = None
    for _ in range(words[7]):
        if len(data) - offset < 16:
            sys.exit("section head cut at %d" % offset)
        sid, encoding, length = struct.unpack_from("<IIQ", data, offset)
        if sid == 17 and encoding == 0 and length == 4:
            expected = zlib.crc32(data[36:offset], zlib.crc32(data[:32]))
            (stored,) = struct.unpack_from("<I", data, offset + 16)
            check_line = "check matches" if stored == expected else "check differs"
        offset += 16
        payload = data[offset:offset + length]
        if len(payload) != length:
            sys.exit("section %d cut" % sid)
        offset += length
        if encoding & 0xFFFF == 1:
            (raw_length,) = struct.unpack_from("<I", payload, 0)
            stream = payload[4:]
            if stream[0] & 0x0F != 8:
                sys.exit("section %d: not a zlib stream" % sid)
            payload = zlib.decompress(stream)
            if len(payload) != raw_length:
                sys.exit("section %d: inflated %d, prefix says %d" % (sid, len(payload), raw_length))
        elif encoding & 0xFFFF != 0:
            sys.exit("section %d: encoding %d" % (sid, encoding))
        lines.append("%u %u %u %u %u" % (sid, encoding, length, len(payload), zlib.crc32(payload)))
    if check_line:
        lines.append(check_line)
    lines.append("trailing %d" % (len(data) - offset))
    open(sys.argv[2], "w").write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
