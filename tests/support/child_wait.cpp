#include "tests/support/child_redirect.h"

#include <gtest/gtest.h>

int wait_status_or_fail(pid_t pid, const char* what) {
    bool timed_out = false;
    const int wstatus = wait_status_within(pid, kChildCeiling, &timed_out);
    if (timed_out)
        ADD_FAILURE() << what << " (pid " << pid << ") was still running after "
                      << kChildCeiling.count() << " minutes; killed with SIGKILL";
    return wstatus;
}
