/*
 * Runs fibers on one thread and checks that control, locals and stack contents survive the
 * switches. A test that switches first converts the thread, whose handle its fibers need to switch
 * back. That handle usually travels in a struct passed as the start argument, which also carries
 * results out. Apart from the overflow case, start functions give control back by switching to
 * main, not by returning.
 */
#include "platform/fiber.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <vector>

namespace {

struct PingPong {
    PlatformFiber* main = nullptr;
    PlatformFiber* self = nullptr;
    std::vector<int>* trace = nullptr;
};

void ping_pong_start(void* arg) {
    auto* p = static_cast<PingPong*>(arg);
    // The counter lives on the fiber's own stack, so 100, 101, 102 in the trace shows that each
    // switch resumes the loop.
    for (int i = 0;; ++i) {
        EXPECT_EQ(platform_fiber_current(), p->self);
        p->trace->push_back(100 + i);
        platform_fiber_switch(p->main);
    }
}

TEST(Fiber, ConvertIsIdempotentAndSwitchesInterleave) {
    PlatformFiber* main = platform_fiber_convert_thread();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(platform_fiber_convert_thread(), main);
    EXPECT_EQ(platform_fiber_current(), main);

    std::vector<int> trace;
    PingPong a{main, nullptr, &trace}, b{main, nullptr, &trace};
    // The handle is known only after creation, so self is filled in here, before the first switch
    // lets the fiber read it.
    a.self = platform_fiber_create(64 * 1024, ping_pong_start, &a);
    b.self = platform_fiber_create(64 * 1024, ping_pong_start, &b);
    ASSERT_NE(a.self, nullptr);
    ASSERT_NE(b.self, nullptr);
    for (int round = 0; round < 3; ++round) {
        trace.push_back(round);
        platform_fiber_switch(a.self);
        platform_fiber_switch(b.self);
        EXPECT_EQ(platform_fiber_current(), main);
    }
    EXPECT_EQ(trace, (std::vector<int>{0, 100, 100, 1, 101, 101, 2, 102, 102}));
    platform_fiber_switch(main); // switching to itself is a no-op
    platform_fiber_destroy(a.self);
    platform_fiber_destroy(b.self);
    platform_fiber_destroy(main); // the thread's own fiber is never freed
    platform_fiber_destroy(nullptr);
    EXPECT_EQ(platform_fiber_current(), main);
}

struct DeepStack {
    PlatformFiber* main;
    int depth_reached;
};

// Each frame holds at least the 1 KiB pad, so recurse(150) uses over 150 KiB in 151 frames. The
// bytes sum to a non-negative number whether char is signed (5437) or not (11325).
int recurse(int n) {
    volatile char pad[1024];
    pad[0] = static_cast<char>(n);
    return n == 0 ? pad[0] : recurse(n - 1) + pad[0];
}

void deep_start(void* arg) {
    auto* d = static_cast<DeepStack*>(arg);
    // Most of a 256 KiB stack in use: the stack really is the size asked for.
    d->depth_reached = recurse(150) >= 0 ? 150 : -1;
    platform_fiber_switch(d->main);
}

TEST(Fiber, StackHoldsWhatWasAskedFor) {
    DeepStack d{platform_fiber_convert_thread(), 0};
    PlatformFiber* f = platform_fiber_create(256 * 1024, deep_start, &d);
    ASSERT_NE(f, nullptr);
    platform_fiber_switch(f);
    EXPECT_EQ(d.depth_reached, 150);
    platform_fiber_destroy(f);
}

TEST(Fiber, ImpossibleStackIsRefused) {
    EXPECT_EQ(platform_fiber_create(size_t(1) << 50, deep_start, nullptr), nullptr);
    EXPECT_EQ(platform_fiber_create(0, deep_start, nullptr), nullptr);
    EXPECT_EQ(platform_fiber_create(4096, nullptr, nullptr), nullptr);
}

void overflow_start(void*) {
    // Needs at least 1 GiB of frames, far past this fiber's 64 KiB stack.
    recurse(1 << 20);
}

TEST(FiberDeathTest, OverflowHitsTheGuardPage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            platform_fiber_convert_thread();
            PlatformFiber* f = platform_fiber_create(64 * 1024, overflow_start, nullptr);
            platform_fiber_switch(f);
        },
        "");
}

// A jump within one fiber's own stack, as the runtime's escapes make.
struct Jumper {
    PlatformFiber* main;
    int result;
};

void jumper_start(void* arg) {
    auto* j = static_cast<Jumper*>(arg);
    std::jmp_buf buf;
    // setjmp returns 0 at first and 7 after the jump, so the second time control falls through to
    // the store.
    if (setjmp(buf) == 0) {
        std::longjmp(buf, 7);
    }
    j->result = 7;
    platform_fiber_switch(j->main);
}

TEST(Fiber, LongjmpWithinAFiber) {
    Jumper j{platform_fiber_convert_thread(), 0};
    PlatformFiber* f = platform_fiber_create(64 * 1024, jumper_start, &j);
    platform_fiber_switch(f);
    EXPECT_EQ(j.result, 7);
    platform_fiber_destroy(f);
}

} // namespace
