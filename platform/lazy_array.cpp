#include "platform/lazy_array.h"

#include <sys/mman.h>

#include <cerrno>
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

} // namespace platform
