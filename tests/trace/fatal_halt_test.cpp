#include "trace/fatal_halt.h"
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// The halt leaves its report files in the working directory: a fresh one per case.
using FatalHaltDeathTest = TempDirTest;

TEST_F(FatalHaltDeathTest, PrintsReasonAndExitsWithStatusOne) {
    EXPECT_EXIT(psx_fatal_halt("GP0 unknown command 0xE7"), ::testing::ExitedWithCode(1),
                "FATAL: GP0 unknown command 0xE7");
}

TEST_F(FatalHaltDeathTest, NullReasonReadsFatal) {
    EXPECT_EXIT(psx_fatal_halt(nullptr), ::testing::ExitedWithCode(1), "FATAL: \\(fatal\\)");
}

// The reports a row writes, as files the parent can read after the child has exited.
void report_to_file(const char* reason) {
    if (FILE* f = std::fopen("halt_reports.txt", "w")) {
        std::fputs(reason, f);
        std::fclose(f);
    }
}
int no_debugger(const char*) {
    return 0;
}
int served(const char* reason) {
    std::fprintf(stderr, "served %s\n", reason);
    return 1;
}

// What the debug layer's row adds to a halt: with the quiet row a halt still ends the run with
// its reason but writes nothing; an installed row gets the kept reason (a copy, even when the
// caller's text dies with its stack), and a row that served a debugger replaces the plain line.
TEST_F(FatalHaltDeathTest, RowWritesReportsAndMayServeADebugger) {
    struct Case {
        const char* name;
        PsxFatalHaltHooks row;
        bool quiet;
        const char* stderr_pattern;
        bool report;
    };
    const Case cases[] = {
        {"quiet row", {}, true, "FATAL: quiet", false},
        {"reports", {report_to_file, no_debugger}, false, "FATAL: reports", true},
        {"served", {report_to_file, served}, false, "served served", true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove("halt_reports.txt");
        EXPECT_EXIT(
            {
                psx_fatal_halt_hooks_install(c.quiet ? nullptr : &c.row);
                char reason[32];
                std::snprintf(reason, sizeof reason, "%s", c.name);
                psx_fatal_halt(reason);
            },
            ::testing::ExitedWithCode(1), c.stderr_pattern)
            << c.name;
        EXPECT_EQ(read_file_bytes("halt_reports.txt"), c.report ? std::string(c.name) : "")
            << c.name;
    }
}

} // namespace
