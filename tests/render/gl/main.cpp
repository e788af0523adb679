// The GL tests' program: a private virtual display for the whole run, then GoogleTest.
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

// Read by the ThreadSanitizer build only (scripts/build.sh tsan). The GL driver synchronises its
// worker threads with primitives the sanitizer does not see (it is not instrumented), and its
// shader compiler registers generated code with the unwinder, whose lock the sanitizer sees
// taken but never released: what happens inside them is not ours to judge.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:swrast_dri.so\n"
           "called_from_lib:libgallium\n"
           "called_from_lib:libLLVM\n"
           "called_from_lib:libgcc_s.so.1\n"
           "race:swrast_dri.so\n";
}

int main(int argc, char** argv) {
    // Listing the tests and the child of a death test need no display.
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0 ||
                  std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0;
    ::testing::InitGoogleTest(&argc, argv);
    VirtualDisplay display;
    if (!listing) {
        std::string error;
        if (!display.start(&error)) {
            std::fprintf(stderr, "no virtual display: %s\n", error.c_str());
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}
