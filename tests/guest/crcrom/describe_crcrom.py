#!/usr/bin/env python3
"""Writes the generator's description of the CRC test ROM from the symbols of its ELF: as the
large test ROM's (the image and the RAM window its reset copies the CRC routines to, no seeds),
with its own prefix and no registry: its unit is linked beside another unit's and activated by
its record."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "bigbios"))
sys.path.insert(0, os.path.join(HERE, "..", "testbios"))
import describe_bigbios  # noqa: E402
import describe_testbios  # noqa: E402


def describe(elf_bytes):
    desc = describe_bigbios.describe(elf_bytes)
    desc.update(prefix="CrcROM", image_id="CRCROM", registry=0)
    return desc


if __name__ == "__main__":
    sys.exit(describe_testbios.main(describe))
