#pragma once
// A machine with fresh memory and every ring the machine, memory, trace, interpreter and kernel
// debug commands read emptied; a command is served as the server would and its reply kept.
#include "core/bios_hle.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/fntrace.h"
#include "core/session_values.h"
#include "trace/dispatch_rings.h"
#include "debug/debug_cpu.h"
#include "debug/debug_server_reply.h"
#include "trace/device_trace.h"
#include "debug/diag_hooks.h"
#include "trace/diagnostics_files.h"
#include "debug/frame_capture.h"
#include "trace/parity_trace.h"
#include "core/machine_reset.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dispatcher.h"
#include "core/interrupts.h"
#include "core/lockstep.h"
#include "core/timers.h"
#include "tests/core/memory_fixture.h"
#include "tests/debug/child_process.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

class MachineCommandsTest : public MemoryTest {
  protected:
    void SetUp() override {
        MemoryTest::SetUp();
        psx_machine_reset();
        clear_rings();
        cpu = CPUState{};
        psx_cpu_state_init(&cpu);
        debug_server_set_cpu(&cpu);
        debug_diagnostics_set_dir((dir() / "diagnostics").c_str());
    }
    void TearDown() override {
        clear_rings();
        debug_server_set_cpu(nullptr);
        debug_diagnostics_set_dir(nullptr);
        MemoryTest::TearDown();
    }
    static void clear_rings() {
        parity_trace_config(0, 0, 0, 0, nullptr, 0);
        parity_trace_reset();
        parity_trace_arm(0);
        device_trace_reset();
        device_trace_arm(0);
        fntrace_ring_set_capacity(PSX_FNTRACE_RING_SIZE);
        fntrace_arm_clear();
        fntrace_state()->insn_log_frozen = 0;
        crash_trace_rings_reset();
        debug_diag_hooks_reset();
        psx_hle_ring_clear();
        debug_frame_capture_reset();
        psx_set_frame_count(0);
        dirty_ram_debug_logs()->block_log = DirtyRamBlockLog{};
        dirty_ram_debug_logs()->block_log_seq = 0;
        dirty_ram_debug_logs()->flow_log = DirtyRamFlowLog{};
        dirty_ram_debug_logs()->flow_log_seq = 0;
        dirty_ram_debug_logs()->insn_log = DirtyRamInsnLog{};
        dirty_ram_debug_logs()->insn_log_seq = 0;
    }
    // Serves one command; the whole reply as the client receives it (each line with its line
    // feed). Every non-empty line must parse with Python's json module.
    static std::string serve(void (*handler)(int, const char*), const std::string& line) {
        debug_server_reply_begin();
        handler(7, line.c_str());
        size_t n = 0;
        const char* text = debug_server_reply_end(&n);
        const std::string reply(text, n);
        size_t at = 0;
        for (size_t end; (end = reply.find('\n', at)) != std::string::npos; at = end + 1) {
            if (end == at) continue;
            std::ofstream("reply.json") << reply.substr(at, end - at);
            EXPECT_NE(py_json("reply.json", "type(d).__name__"), "<invalid>") << reply;
        }
        return reply;
    }
    // A golden table row: the request and the exact reply.
    struct Golden {
        void (*handler)(int, const char*);
        const char* request;
        std::string reply;
    };
    static void check(const Golden* rows, size_t count) {
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(serve(rows[i].handler, rows[i].request), rows[i].reply) << rows[i].request;
    }
    // A table row read through Python: the request and what the expression prints of the reply.
    struct PyCase {
        const char* request;
        const char* expect;
    };
    template <size_t N>
    static void check_py(void (*handler)(int, const char*), const PyCase (&rows)[N],
                         const char* expr) {
        for (const PyCase& row : rows) {
            serve(handler, row.request);
            EXPECT_EQ(py_json("reply.json", expr), row.expect) << row.request;
        }
    }
    CPUState cpu{};
};
