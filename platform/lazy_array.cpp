#include "platform/lazy_array.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

void* zero_block_reserve(size_t bytes) {
    // Private anonymous pages read as zeros and take memory only once written.
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) {
        std::fprintf(stderr, "out of memory: cannot reserve %zu bytes (%s)\n", bytes,
                     std::strerror(errno));
        std::abort();
    }
    return block;
}

void* zero_block_try_reserve(size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void zero_block_release(void* block, size_t bytes) {
    if (block) munmap(block, bytes);
}

void zero_block_clear(void* block, size_t bytes) {
    // Dropping a private anonymous page makes the next access read zeros, without writing them.
    if (block && madvise(block, bytes, MADV_DONTNEED) != 0) std::memset(block, 0, bytes);
}

void zero_pages(void* memory, size_t bytes) {
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = uintptr_t(memory), end = start + bytes;
    const uintptr_t first = (start + page - 1) & ~(page - 1), last = end & ~(page - 1);
    // Below a few pages the call costs more than the writes. The page an executable's data ends
    // in is a private copy of the file: dropped, it would read the file again, and it is never a
    // whole page of an array that starts after it.
    if (last <= first || last - first < 4 * page ||
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
        std::memset(memory, 0, bytes);
        return;
    }
    std::memset(memory, 0, first - start);
    std::memset(reinterpret_cast<void*>(last), 0, end - last);
}

} // namespace platform
