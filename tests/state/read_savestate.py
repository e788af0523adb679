#!/usr/bin/env python3
"""An independent reader of savestate files, written from the format's description alone.

Usage: read_savestate.py IMAGE OUT [TABLE]
Writes to OUT one line with the nine header words, then one line per section:
"id encoding stored_length payload_length crc32_of_payload", the payload inflated when the
section is compressed (the low half of the encoding word; the high half is the section's layout
version); then, when the image closes with its check section (id 17), "check
matches" or "check differs" for the CRC-32 of the header's first 32 bytes and of every section
before it. With TABLE, the program's section table (lines "id name most required first_version
version"), each section line ends with the section's name, and an image whose sections the
table does not know, whose payload is larger than the table allows, whose layout version is not
one the table reads, or that lacks a required section does not follow the format. Exits 1 with a
message when the file does not follow the format."""
import struct
import sys
import zlib


def read_table(path):
    table = {}
    with open(path) as f:
        for line in f:
            sid, name, most, required, first, version = line.split()
            table[int(sid)] = (name, int(most), required == "1", int(first), int(version))
    return table


def main():
    table = read_table(sys.argv[3]) if len(sys.argv) > 3 else None
    seen = set()
    with open(sys.argv[1], "rb") as f:
        data = f.read()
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
        line = "%u %u %u %u %u" % (sid, encoding, length, len(payload), zlib.crc32(payload))
        if table is not None and sid != 17:
            if sid not in table:
                sys.exit("section %d is not in the table" % sid)
            name, most, _, first, version = table[sid]
            if len(payload) > most:
                sys.exit("section %s holds %d bytes, more than %d" % (name, len(payload), most))
            if not first <= encoding >> 16 <= version:
                sys.exit("section %s has layout version %d" % (name, encoding >> 16))
            seen.add(sid)
            line += " " + name
        lines.append(line)
    if table is not None:
        for sid, (name, _, required, _, _) in sorted(table.items()):
            if required and sid not in seen:
                sys.exit("required section %s missing" % name)
    if check_line:
        lines.append(check_line)
    lines.append("trailing %d" % (len(data) - offset))
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
