// The host pieces a crash handler relies on: reads that never fault, the program's own symbol
// table (checked against nm) and stack samples of another thread.
#include "platform/crash_signals.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

extern "C" __attribute__((noinline)) void corvane_platform_test_busy(std::atomic<bool>* stop) {
    volatile unsigned spins = 0;
    while (!stop->load())
        spins = spins + 1;
}

namespace {

TEST(CrashSignals, ReadMemoryStopsAtTheFirstUnreadableByte) {
    char* pages = static_cast<char*>(
        mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    std::memset(pages, 0x5A, 4096);
    ASSERT_EQ(mprotect(pages + 4096, 4096, PROT_NONE), 0);
    char out[64];
    struct Case {
        size_t offset, n, expect;
    };
    for (const Case& c : {Case{0, 64, 64}, Case{4096 - 10, 64, 10}, Case{4096, 8, 0}}) {
        EXPECT_EQ(platform_read_memory(out, pages + c.offset, c.n), c.expect) << c.offset;
        if (c.expect) {
            EXPECT_EQ(out[c.expect - 1], 0x5A);
        }
    }
    EXPECT_EQ(platform_read_memory(out, nullptr, 8), 0u);
    munmap(pages, 8192);
}

TEST(CrashSignals, SymbolsComeFromTheProgramsOwnTable) {
    platform_self_image_ensure();
    uintptr_t base = 0, lo = 0, hi = 0;
    platform_main_image(&base, &lo, &hi);
    const uintptr_t fn = reinterpret_cast<uintptr_t>(&corvane_platform_test_busy);
    ASSERT_TRUE(lo <= fn && fn < hi);
    const char* name = nullptr;
    uintptr_t offset = 99;
    ASSERT_TRUE(platform_symbolize(fn + 3, &name, &offset));
    EXPECT_STREQ(name, "corvane_platform_test_busy");
    EXPECT_EQ(offset, 3u);
    // nm places the symbol at the same offset from the image base.
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;
    const std::string cmd = std::string("nm '") + exe + "' | grep ' corvane_platform_test_busy$'";
    unsigned long long at = 0;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        ASSERT_EQ(std::fscanf(p, "%llx", &at), 1);
        pclose(p);
    }
    EXPECT_EQ(at, fn - base);
    const char* module = nullptr;
    EXPECT_TRUE(platform_module_of(fn, &module, nullptr));
    EXPECT_STREQ(module, exe);
    EXPECT_FALSE(platform_symbolize(0x10, &name, &offset));
}

TEST(CrashSignals, SampleOfAnotherThreadShowsWhereItRuns) {
    platform_self_image_ensure();
    std::atomic<bool> stop{false}, ready{false};
    std::thread busy([&] {
        platform_thread_sampler_register_current();
        ready.store(true);
        corvane_platform_test_busy(&stop);
        platform_thread_sampler_clear();
    });
    while (!ready.load())
        platform_sleep_ms(1);
    void* frames[64];
    const int n = platform_thread_sample(frames, 64, 1000);
    stop.store(true);
    busy.join();
    ASSERT_GT(n, 0);
    bool found = false;
    for (int i = 0; i < n; ++i) {
        const char* name = nullptr;
        if (platform_symbolize(reinterpret_cast<uintptr_t>(frames[i]), &name, nullptr))
            found = found || std::strcmp(name, "corvane_platform_test_busy") == 0;
    }
    EXPECT_TRUE(found);
    // With no thread registered there is nobody to ask.
    EXPECT_EQ(platform_thread_sample(frames, 64, 10), -1);
}

} // namespace
