// The GL tests' program: a private virtual display for the whole run, then GoogleTest.
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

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
