#include "platform/shared_library.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

void* library_open(const char* path, std::string* error) {
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h && error) {
        const char* why = dlerror();
        *error = why ? why : "unknown error";
    }
    return h;
}

void* library_symbol(void* handle, const char* name) {
    return handle ? dlsym(handle, name) : nullptr;
}

void library_close(void* handle) {
    if (handle) dlclose(handle);
}

namespace {

// Dynamic-section pointers are absolute once the loader relocated them; some loaders leave them
// as offsets from the load base.
uintptr_t dyn_ptr(const link_map* lm, ElfW(Addr) p) {
    return p < lm->l_addr ? lm->l_addr + p : p;
}

// Number of dynamic symbols from the GNU hash table: one past the highest symbol any chain
// reaches (symbols below the table's offset are not hashed).
uint32_t gnu_hash_symbol_count(const uint32_t* table) {
    const uint32_t nbuckets = table[0], symoffset = table[1], bloom_words = table[2];
    const uint32_t* buckets = table + 4 + bloom_words * (sizeof(ElfW(Addr)) / sizeof(uint32_t));
    const uint32_t* chains = buckets + nbuckets;
    uint32_t last = 0;
    for (uint32_t b = 0; b < nbuckets; ++b)
        if (buckets[b] > last) last = buckets[b];
    if (last < symoffset) return symoffset;
    while (!(chains[last - symoffset] & 1u))
        ++last;
    return last + 1;
}

} // namespace

bool library_exports(void* handle, const std::function<void(const char*, void*)>& visit) {
    link_map* lm = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &lm) != 0 || !lm || !lm->l_ld) return false;
    const ElfW(Sym)* symtab = nullptr;
    const char* strtab = nullptr;
    const uint32_t* sysv_hash = nullptr;
    const uint32_t* gnu_hash = nullptr;
    for (const ElfW(Dyn)* d = lm->l_ld; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB:
            symtab = reinterpret_cast<const ElfW(Sym)*>(dyn_ptr(lm, d->d_un.d_ptr));
            break;
        case DT_STRTAB:
            strtab = reinterpret_cast<const char*>(dyn_ptr(lm, d->d_un.d_ptr));
            break;
        case DT_HASH:
            sysv_hash = reinterpret_cast<const uint32_t*>(dyn_ptr(lm, d->d_un.d_ptr));
            break;
        case DT_GNU_HASH:
            gnu_hash = reinterpret_cast<const uint32_t*>(dyn_ptr(lm, d->d_un.d_ptr));
            break;
        default:
            break;
        }
    }
    if (!symtab || !strtab || (!sysv_hash && !gnu_hash)) return false;
    const uint32_t count = sysv_hash ? sysv_hash[1] : gnu_hash_symbol_count(gnu_hash);
    for (uint32_t i = 1; i < count; ++i) {
        const ElfW(Sym)& s = symtab[i];
        if (s.st_shndx == SHN_UNDEF || s.st_name == 0) continue;
        const int type = ELF64_ST_TYPE(s.st_info);
        if (type == STT_SECTION || type == STT_FILE || type == STT_TLS) continue;
        visit(strtab + s.st_name, reinterpret_cast<void*>(lm->l_addr + s.st_value));
    }
    return true;
}

bool library_file_identity(void* handle, unsigned long long* device, unsigned long long* inode) {
    link_map* lm = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &lm) != 0 || !lm || !lm->l_ld) return false;
    // The dynamic section lies in a segment mapped from the library's file.
    const uintptr_t at = reinterpret_cast<uintptr_t>(lm->l_ld);
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return false;
    bool found = false;
    char line[4096];
    while (!found && std::fgets(line, sizeof line, maps)) {
        unsigned long long lo = 0, hi = 0, offset = 0, ino = 0;
        unsigned major = 0, minor = 0;
        char perms[8];
        if (std::sscanf(line, "%llx-%llx %7s %llx %x:%x %llu", &lo, &hi, perms, &offset, &major,
                        &minor, &ino) != 7)
            continue;
        if (at < lo || at >= hi || ino == 0) continue;
        *device = makedev(major, minor);
        *inode = ino;
        found = true;
    }
    std::fclose(maps);
    return found;
}

bool fd_final_path(int fd, char* out, std::size_t capacity) {
    if (fd < 0 || !out || capacity == 0) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, out, capacity);
    if (n <= 0 || std::size_t(n) >= capacity) return false;
    out[n] = 0;
    return out[0] == '/';
}

} // namespace platform
