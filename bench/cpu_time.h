#pragma once
// The process's own use, for benchmarks that report work per host CPU second: every thread's
// CPU time (a GL driver's workers included) and the minor page faults.
#include <ctime>

#include <sys/resource.h>

namespace bench {

inline double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline long minor_faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

} // namespace bench
