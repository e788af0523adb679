#pragma once
// Symbols of the guest programs' ELF files, for tests that poke a program's variables.
#include <stdint.h>

#include <cstring>
#include <string>

namespace guest_elf {

inline uint32_t get32(const std::string& b, size_t off) {
    uint32_t v = 0;
    if (off + 4 <= b.size()) std::memcpy(&v, b.data() + off, 4);
    return v;
}
inline uint16_t get16(const std::string& b, size_t off) {
    uint16_t v = 0;
    if (off + 2 <= b.size()) std::memcpy(&v, b.data() + off, 2);
    return v;
}

// The value of a symbol in a little-endian ELF32 file's symbol table, 0 when absent.
inline uint32_t elf_symbol(const std::string& elf, const char* name) {
    const uint32_t shoff = get32(elf, 0x20);
    const uint16_t shentsize = get16(elf, 0x2E), shnum = get16(elf, 0x30);
    for (uint32_t i = 0; i < shnum; ++i) {
        const size_t sh = shoff + size_t(i) * shentsize;
        if (get32(elf, sh + 4) != 2) continue; // SHT_SYMTAB
        const uint32_t sym_off = get32(elf, sh + 0x10), sym_size = get32(elf, sh + 0x14);
        const size_t str_sh = shoff + size_t(get32(elf, sh + 0x18)) * shentsize;
        const uint32_t str_off = get32(elf, str_sh + 0x10);
        for (uint32_t s = 0; s + 16 <= sym_size; s += 16) {
            const size_t name_at = size_t(str_off) + get32(elf, sym_off + s);
            if (name_at < elf.size() && std::strcmp(elf.c_str() + name_at, name) == 0)
                return get32(elf, sym_off + s + 4);
        }
    }
    return 0;
}

} // namespace guest_elf
