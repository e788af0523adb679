// The program's picture of itself for crash reports: loaded modules with their executable
// segments, and the main program's symbol table mapped from its own file. Both are taken once,
// outside any handler, so lookups during a crash are plain reads of fixed tables.
#include "platform/crash_signals.h"

#include <atomic>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxModules = 128;
constexpr size_t kNameBytes = 256;

struct Module {
    uintptr_t base;
    uintptr_t lo, hi; // executable segment, absolute
    char name[kNameBytes];
};

Module s_modules[kMaxModules];
int s_module_count = 0;

const ElfW(Sym) * s_symtab = nullptr;
size_t s_symbol_count = 0;
const char* s_strtab = nullptr;
size_t s_strtab_size = 0;

void copy_name(char* dst, const char* src) {
    size_t i = 0;
    for (; src && src[i] && i + 1 < kNameBytes; ++i)
        dst[i] = src[i];
    dst[i] = 0;
}

int add_module(struct dl_phdr_info* info, size_t, void*) {
    if (s_module_count >= kMaxModules) return 1;
    Module& m = s_modules[s_module_count];
    m.base = info->dlpi_addr;
    m.lo = m.hi = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
        const uintptr_t lo = m.base + ph.p_vaddr, hi = lo + ph.p_memsz;
        if (m.lo == 0 || lo < m.lo) m.lo = lo;
        if (hi > m.hi) m.hi = hi;
    }
    if (m.lo == 0) return 0;
    const char* name = info->dlpi_name;
    char self[kNameBytes];
    if (s_module_count == 0 && (!name || !*name)) {
        // The main program has no name of its own in this list.
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        self[n > 0 ? n : 0] = 0;
        name = self;
    }
    copy_name(m.name, name);
    ++s_module_count;
    return 0;
}

void load_symbols() {
    const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    void* map = MAP_FAILED;
    if (fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(sizeof(ElfW(Ehdr))))
        map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return;
    const size_t size = static_cast<size_t>(st.st_size);
    const auto* base = static_cast<const unsigned char*>(map);
    const auto* eh = reinterpret_cast<const ElfW(Ehdr)*>(base);
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_shentsize != sizeof(ElfW(Shdr)) ||
        eh->e_shoff + size_t(eh->e_shnum) * sizeof(ElfW(Shdr)) > size)
        return;
    const auto* sh = reinterpret_cast<const ElfW(Shdr)*>(base + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sh[i].sh_type != SHT_SYMTAB || sh[i].sh_link >= eh->e_shnum) continue;
        const ElfW(Shdr)& str = sh[sh[i].sh_link];
        if (sh[i].sh_offset + sh[i].sh_size > size || str.sh_offset + str.sh_size > size) return;
        s_symtab = reinterpret_cast<const ElfW(Sym)*>(base + sh[i].sh_offset);
        s_symbol_count = sh[i].sh_size / sizeof(ElfW(Sym));
        s_strtab = reinterpret_cast<const char*>(base + str.sh_offset);
        s_strtab_size = str.sh_size;
        return;
    }
}

} // namespace

extern "C" void platform_self_image_refresh(void) {
    s_module_count = 0;
    dl_iterate_phdr(add_module, nullptr);
    load_symbols();
}

extern "C" void platform_self_image_ensure(void) {
    static std::atomic<bool> taken{false};
    if (s_module_count == 0 && !taken.exchange(true)) platform_self_image_refresh();
}

extern "C" void platform_main_image(uintptr_t* base, uintptr_t* text_lo, uintptr_t* text_hi) {
    const bool known = s_module_count > 0;
    if (base) *base = known ? s_modules[0].base : 0;
    if (text_lo) *text_lo = known ? s_modules[0].lo : 0;
    if (text_hi) *text_hi = known ? s_modules[0].hi : 0;
}

extern "C" int platform_module_of(uintptr_t addr, const char** name, uintptr_t* base) {
    for (int i = 0; i < s_module_count; ++i) {
        const Module& m = s_modules[i];
        if (addr < m.lo || addr >= m.hi) continue;
        if (name) *name = m.name;
        if (base) *base = m.base;
        return 1;
    }
    return 0;
}

extern "C" int platform_symbolize(uintptr_t addr, const char** name, uintptr_t* offset) {
    if (!s_symtab || s_module_count == 0) return 0;
    const Module& self = s_modules[0];
    if (addr < self.lo || addr >= self.hi) return 0;
    const uintptr_t rel = addr - self.base;
    for (size_t i = 0; i < s_symbol_count; ++i) {
        const ElfW(Sym)& s = s_symtab[i];
        if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_size == 0 || s.st_name >= s_strtab_size)
            continue;
        if (rel < s.st_value || rel - s.st_value >= s.st_size) continue;
        if (name) *name = s_strtab + s.st_name;
        if (offset) *offset = rel - s.st_value;
        return 1;
    }
    return 0;
}
