#pragma once
// Captured audio measured by the tests' own Python script.
#include "tests/support/command_output.h"

#include <cstdio>
#include <filesystem>
#include <string>

// A stereo 16-bit sine: frequency, peak, largest step between samples and largest break of the
// sine recurrence; ok is false (report says why) when the script could not measure.
struct SineMeasure {
    bool ok = false;
    double freq = 0, amp = 0, jump = 0, resid = 0;
    std::string report;
};

inline SineMeasure measure_sine(const std::filesystem::path& file, double rate) {
    SineMeasure m;
    m.report = command_output(std::string(CORVANE_PYTHON) + " " + CORVANE_FRONTEND_TESTS +
                              "/check_sine.py " + file.string() + " " + std::to_string(rate));
    m.ok = std::sscanf(m.report.c_str(), "freq=%lf amp=%lf jump=%lf resid=%lf", &m.freq, &m.amp,
                       &m.jump, &m.resid) == 4;
    return m;
}
