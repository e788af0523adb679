#!/usr/bin/env python3
"""Writes the generator's description of the test BIOS from the symbols of its ELF."""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "tools"))
from mkpsexe import read_elf  # noqa: E402

PHYS = 0x1FFFFFFF


def describe(elf_bytes):
    _, _, sym = read_elf(elf_bytes)
    return {
        "prefix": "TestBIOS",
        "image_id": "TESTBIOS",
        "bundled": 1,
        "kernel": {
            "rom_off": hex((sym["__kernel_rom"] & PHYS) - 0x1FC00000),
            "ram_lo": hex(sym["__kernel_start"] & PHYS),
            "ram_hi": hex(sym["__kernel_end"] & PHYS),
        },
        "shell": {
            "rom_off": hex((sym["__shell_rom"] & PHYS) - 0x1FC00000),
            "ram_lo": hex(sym["__shell_start"] & PHYS),
            "size": hex(sym["__shell_end"] - sym["__shell_start"]),
        },
        "seeds": [hex(sym[name]) for name in ("kernel_main", "exception_handler", "a0_dispatch",
                                              "b0_dispatch", "c0_dispatch")],
        "call_tables": [{"address": hex(sym[name]), "count": count}
                        for name, count in (("a0_table", 0x100), ("b0_table", 0x80),
                                            ("c0_table", 0x20))],
    }


def main(describe_elf=describe):
    """<script> <elf> <description.json>: writes what describe_elf makes of the ELF."""
    if len(sys.argv) != 3:
        print("usage: %s <elf> <description.json>" % os.path.basename(sys.argv[0]),
              file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as fh:
        desc = describe_elf(fh.read())
    with open(sys.argv[2], "w", encoding="utf-8") as fh:
        json.dump(desc, fh, indent=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
