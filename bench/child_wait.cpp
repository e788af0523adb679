// The benchmarks' own wait for a child they started (the GL benchmark's virtual display): the
// test programs' version reports through the test framework, which the benchmarks do not link.
#include "tests/support/child_redirect.h"

#include <cstdio>

int wait_status_or_fail(pid_t pid, const char* what) {
    bool timed_out = false;
    const int wstatus = wait_status_within(pid, kChildCeiling, &timed_out);
    if (timed_out)
        std::fprintf(stderr, "%s (pid %d) was still running after %lld minutes; killed\n", what,
                     int(pid), static_cast<long long>(kChildCeiling.count()));
    return wstatus;
}
