#pragma once
// A fresh debug server state for the command tables: the trace rings and tables as the server's
// start leaves them over a fresh memory map, and every probe, watch and counter the commands read
// back at zero.
#include "core/bus_workarounds.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/exception_entry.h"
#include "core/fntrace.h"
#include "core/cpu/interp_probes.h"
#include "core/session_values.h"
#include "trace/dispatch_rings.h"
#include "debug/diag_hooks.h"
#include "debug/fn_trace_filter.h"
#include "debug/freeze_diag_commands.h"
#include "debug/trace_rings.h"
#include "debug/trace_tables.h"
#include "tests/core/memory_fixture.h"

#include <algorithm>
#include <iterator>

class DebugCommandState : public MemoryTest {
  protected:
    void SetUp() override {
        MemoryTest::SetUp();
        reset();
        debug_trace_rings_set_shift(0);
        debug_trace_rings_start();
        debug_trace_tables_start();
    }
    void TearDown() override {
        reset();
        MemoryTest::TearDown();
    }
    static void reset() {
        debug_trace_rings_release();
        debug_trace_tables_reset();
        *fn_trace_filter() = FnTraceFilter{0, 0xFFFFFFFFu, 0};
        interp_probes_reset();
        debug_diag_hooks_reset();
        crash_trace_rings_reset();
        psx_dispatch_stats()->static_hits = 0;
        dirty_ram_debug_logs()->callret_lo = dirty_ram_debug_logs()->callret_hi = 0;
        dirty_ram_debug_logs()->callret_seq = 0;
        dirty_ram_debug_logs()->freeze_addr = dirty_ram_debug_logs()->freeze_nth =
            dirty_ram_debug_logs()->freeze_count = 0;
        fntrace_state()->insn_log_frozen = 0;
        dirty_ram_debug_logs()->insn_log_seq = 0;
        std::fill(std::begin(dirty_ram_debug_logs()->callret_ring),
                  std::end(dirty_ram_debug_logs()->callret_ring), CallRetRecord{});
        g_capture_freeze_frame = 0;
        psx_d44_ring()->seq = psx_irqctx_log()->seq = fntrace_state()->spdom_seq =
            fntrace_state()->disp_tail_seq = 0;
        std::fill(std::begin(psx_d44_ring()->entries), std::end(psx_d44_ring()->entries),
                  D44Entry{});
        std::fill(std::begin(psx_irqctx_log()->ring), std::end(psx_irqctx_log()->ring),
                  IrqCtxEntry{});
        std::fill(std::begin(fntrace_state()->disp_tail), std::end(fntrace_state()->disp_tail),
                  PsxDispTailEntry{});
        psx_set_frame_count(0);
    }
};
