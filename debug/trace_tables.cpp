/*
 * Holds the trace tables as globals and puts them in one of two states: all empty, or the built-in
 * starting set. The start runs the reset first, so a second start drops whatever was changed since
 * the first.
 */
#include "debug/trace_tables.h"

#include <cstring>

WatchSlot s_watchpoints[DEBUG_WATCHPOINTS];
WriteTraceRange s_wtrace_ranges[DEBUG_WTRACE_RANGES];
int32_t s_wtrace_range_count = 0;
int32_t s_wtrace_boot_range_count = 0;
int32_t s_wtrace_trans_range_count = 0;
WriteTraceRange s_mmio_rtrace_ranges[DEBUG_RTRACE_RANGES];
int32_t s_mmio_rtrace_range_count = 0;

namespace {

// RAM words one game's hangs were chased through; kept as the table's starting ranges.
constexpr WriteTraceRange kDefaultRanges[DEBUG_WTRACE_DEFAULT_RANGES] = {
    {0x79EB0, 0x79EC0},   {0x79DF0, 0x79E04}, {0xE044, 0xE054},   {0x66940, 0x66954},
    {0x1B6810, 0x1B6830}, {0x7514, 0x7518},   {0x7528, 0x7530},   {0x755A, 0x755C},
    {0x7520, 0x7524},     {0x74A4, 0x74A8},   {0x75C0, 0x75C8},   {0x74B8, 0x74C0},
    {0x72F0, 0x72F4},     {0xB9D0, 0xB9F0},   {0x66BC0, 0x66BD0}, {0x97420, 0x97430},
    {0xB4E2C, 0xB4E40},   {0xB4E50, 0xB4E68}, {0xB4ECC, 0xB4ED4}, {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
};

} // namespace

extern "C" void debug_trace_tables_reset(void) {
    std::memset(s_watchpoints, 0, sizeof s_watchpoints);
    std::memset(s_wtrace_ranges, 0, sizeof s_wtrace_ranges);
    s_wtrace_range_count = 0;
    s_wtrace_boot_range_count = 0;
    s_wtrace_trans_range_count = 0;
    std::memset(s_mmio_rtrace_ranges, 0, sizeof s_mmio_rtrace_ranges);
    s_mmio_rtrace_range_count = 0;
}

extern "C" void debug_trace_tables_start(void) {
    debug_trace_tables_reset();
    // Fills the first 22 of the 64 slots; the other 42 stay zero from the reset. The count below
    // must match what is copied.
    std::memcpy(s_wtrace_ranges, kDefaultRanges, sizeof kDefaultRanges);
    s_wtrace_range_count = DEBUG_WTRACE_DEFAULT_RANGES;
    s_wtrace_boot_range_count = 1;
    s_wtrace_trans_range_count = 1;
    // The high ends are exclusive, so these cover 4 and 8 bytes: 0x1F801800 to 0x1F801803 and
    // 0x1F801070 to 0x1F801077.
    s_mmio_rtrace_ranges[0] = {0x1F801800, 0x1F801804};
    s_mmio_rtrace_ranges[1] = {0x1F801070, 0x1F801078};
    s_mmio_rtrace_range_count = 2;
}
