#!/usr/bin/env python3
"""Reads one data-shard file and prints what it holds as JSON: the header fields, the ranges with
their bytes in hex, and whether the CRC-32 in the file's name is that of the read bytes."""
import json
import os
import struct
import sys
import zlib


def main(path):
    data = open(path, "rb").read()
    name = os.path.basename(path)
    magic = data[0:4].decode("latin-1")
    entry, cycles, nr, nw, rt, wt = struct.unpack_from("<IQIIII", data, 4)
    args = list(struct.unpack_from("<4I", data, 32))
    regs = list(struct.unpack_from("<19I", data, 48))
    (sp,) = struct.unpack_from("<I", data, 124)
    at = 128

    def block(count, total):
        nonlocal at
        ranges = [list(struct.unpack_from("<II", data, at + 8 * i)) for i in range(count)]
        at += 8 * count
        payload = data[at:at + total]
        at += total
        return ranges, payload

    reads, read_bytes = block(nr, rt)
    writes, write_bytes = block(nw, wt)
    name_entry, name_crc = name[:-4].split("_")
    print(json.dumps({
        "magic": magic, "entry": entry, "cycles": cycles, "args": args, "regs": regs, "sp": sp,
        "reads": reads, "read_bytes": read_bytes.hex(), "writes": writes,
        "write_bytes": write_bytes.hex(), "size_ok": at == len(data),
        "name_entry_ok": int(name_entry, 16) == entry,
        "name_crc_ok": int(name_crc, 16) == zlib.crc32(read_bytes),
    }, sort_keys=True))


if __name__ == "__main__":
    main(sys.argv[1])
