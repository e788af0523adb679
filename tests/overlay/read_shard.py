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
    reads = []
    for _ in range(nr):
        reads.append(list(struct.unpack_from("<II", data, at)))
        at += 8
    read_bytes = data[at:at + rt]
    at += rt
    writes = []
    for _ in range(nw):
        writes.append(list(struct.unpack_from("<II", data, at)))
        at += 8
    write_bytes = data[at:at + wt]
    at += wt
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
