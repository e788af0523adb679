#pragma once
// Large zero-filled arrays that cost nothing until first used. The block comes straight from the
// system, never from the heap: a process that never uses it maps nothing, its pages are backed
// only once written, and the leak checker does not scan it at exit (a process-wide diagnostic
// ring of hundreds of megabytes made every test process slow to start and to leave). For records
// that hold no heap pointers and whose all-zero bytes are their starting state.
#include <atomic>
#include <cstddef>
#include <type_traits>

namespace platform {

// A zero-filled block of `bytes` from the system; aborts with a message when none is left.
void* zero_block_reserve(size_t bytes);
// The same, returning null when the system has no room (for rings that may be left out).
void* zero_block_try_reserve(size_t bytes);
void zero_block_release(void* block, size_t bytes);
// Makes the block all zeros again, giving its written pages back to the system.
void zero_block_clear(void* block, size_t bytes);
// Makes anonymous memory all zeros (a zero-initialised static array, a heap block): its whole
// pages go back to the system and read as zeros again when next touched, so the reset of a large
// array that is mostly never used faults in none of it. The part of a page at either end is
// written. Not for an array with an initialiser: its pages would read the file's values again.
void zero_pages(void* memory, size_t bytes);

template <class T, size_t N> class LazyArray {
    static_assert(std::is_trivially_destructible_v<T>, "the block is never destroyed");

  public:
    constexpr LazyArray() = default;
    LazyArray(const LazyArray&) = delete;
    LazyArray& operator=(const LazyArray&) = delete;

    T& operator[](size_t i) { return data()[i]; }
    T* data() {
        T* block = block_.load(std::memory_order_acquire);
        return block ? block : reserve();
    }
    T* begin() { return data(); }
    T* end() { return data() + N; }
    static constexpr size_t size() { return N; }
    static constexpr size_t bytes() { return sizeof(T) * N; }
    // Whether the block exists yet (a reader can answer "nothing recorded" without making it).
    bool reserved() const { return block_.load(std::memory_order_acquire) != nullptr; }
    // Back to all zeros; a block never used stays unmade.
    void clear() {
        if (T* block = block_.load(std::memory_order_acquire)) zero_block_clear(block, bytes());
    }

  private:
    // Two threads may both make a block on first use: one wins, the other gives its own back.
    T* reserve() {
        T* fresh = static_cast<T*>(zero_block_reserve(bytes()));
        T* expected = nullptr;
        if (block_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel))
            return fresh;
        zero_block_release(fresh, bytes());
        return expected;
    }

    std::atomic<T*> block_{nullptr};
};

} // namespace platform
