#!/usr/bin/env python3
"""Reads a savestate thumbnail from its description alone: three little-endian words (magic
"PSTH", width, height), then width x height 0xAARRGGBB words. Prints "magic width height
file_size opaque" where opaque says whether every pixel's alpha is 0xFF."""
import struct
import sys

data = open(sys.argv[1], "rb").read()
magic, width, height = struct.unpack_from("<III", data, 0)
pixels = struct.unpack_from("<%dI" % (width * height), data, 12)
print("%s %d %d %d %s" % (data[0:4].decode("ascii"), width, height, len(data),
                          all(p >> 24 == 0xFF for p in pixels)))
