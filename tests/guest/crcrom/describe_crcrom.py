#!/usr/bin/env python3
"""Writes the generator's description of the CRC test ROM from the symbols of its ELF: the
prefix, the image and the RAM window its reset copies the CRC routines to. No seeds, and no
registry of its own: its unit is linked beside another unit's, and activated by its record."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "testbios"))
from mkpsexe import read_elf  # noqa: E402
import describe_testbios  # noqa: E402

PHYS = 0x1FFFFFFF


def describe(elf_bytes):
    _, _, sym = read_elf(elf_bytes)
    return {
        "prefix": "CrcROM",
        "image_id": "CRCROM",
        "bundled": 0,
        "registry": 0,
        "kernel": {
            "rom_off": hex((sym["__kernel_rom"] & PHYS) - 0x1FC00000),
            "ram_lo": hex(sym["__kernel_start"] & PHYS),
            "ram_hi": hex(sym["__kernel_end"] & PHYS),
        },
    }


if __name__ == "__main__":
    sys.exit(describe_testbios.main(describe))
