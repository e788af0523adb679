#!/usr/bin/env python3
"""Packs a little-endian MIPS ELF into a PS-X EXE: a 2048-byte header and the flat image."""
import struct
import sys

HEADER_SIZE = 2048
DEFAULT_STACK = 0x801FFFF0


def read_elf(data):
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        raise ValueError("not a 32-bit little-endian ELF")
    (entry, phoff, shoff) = struct.unpack_from("<III", data, 24)
    (phentsize, phnum, shentsize, shnum, shstrndx) = struct.unpack_from("<HHHHH", data, 42)
    segments = []
    for i in range(phnum):
        p_type, p_offset, p_vaddr, _, p_filesz, _, _, _ = struct.unpack_from(
            "<IIIIIIII", data, phoff + i * phentsize)
        if p_type == 1 and p_filesz > 0:
            segments.append((p_vaddr, data[p_offset:p_offset + p_filesz]))
    symbols = {}
    sections = [struct.unpack_from("<IIIIIIIIII", data, shoff + i * shentsize) for i in range(shnum)]
    for sec in sections:
        if sec[1] == 2:  # SHT_SYMTAB
            strtab = sections[sec[6]]
            for off in range(sec[4], sec[4] + sec[5], 16):
                st_name, st_value = struct.unpack_from("<II", data, off)
                end = data.index(b"\0", strtab[4] + st_name)
                symbols[data[strtab[4] + st_name:end].decode()] = st_value
    return entry, segments, symbols


def build_exe(elf_bytes, stack=DEFAULT_STACK):
    entry, segments, symbols = read_elf(elf_bytes)
    if not segments:
        raise ValueError("ELF has no loadable bytes")
    base = min(addr for addr, _ in segments)
    end = max(addr + len(blob) for addr, blob in segments)
    image = bytearray(end - base)
    for addr, blob in segments:
        image[addr - base:addr - base + len(blob)] = blob
    image += bytes(-len(image) % HEADER_SIZE)
    header = bytearray(HEADER_SIZE)
    header[0:8] = b"PS-X EXE"
    struct.pack_into("<IIII", header, 0x10, entry, symbols.get("_gp", 0), base, len(image))
    struct.pack_into("<II", header, 0x30, stack, 0)
    marker = b"Corvane guest test program"
    header[0x4C:0x4C + len(marker)] = marker
    return bytes(header) + bytes(image)


def main(argv):
    if len(argv) != 3:
        print("usage: mkpsexe.py input.elf output.exe", file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        exe = build_exe(f.read())
    with open(argv[2], "wb") as f:
        f.write(exe)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
