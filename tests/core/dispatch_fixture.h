#pragma once
// A machine with the fixture BIOS unit active: memory initialised over the synthetic ROM, the
// kernel window copied to RAM as the BIOS would, a fresh clock with no fetch costs, and the
// dispatcher, function-entry trace and BIOS call HLE at rest.
#include "core/bios_hle.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dispatcher.h"
#include "config/env_switch.h"
#include "core/fntrace.h"
#include "core/cpu/icache.h"
#include "core/kernel_bless.h"
#include "fixture_bios.h"
#include "core/machine_reset.h"
#include "core/interrupts.h"
#include "core/lockstep.h"
#include "core/timers.h"
#include "memory_fixture.h"

#include <cstdlib>
#include <cstring>
#include <vector>

class DispatchTest : public MemoryTest {
  protected:
    void SetUp() override {
        MemoryTest::SetUp();
        // A target nothing can run ends the dispatch level instead of the run.
        setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
        psx_env_reset_cache();
        psx_machine_reset();
        g_psx_icache_active = 0; // every instruction costs exactly one cycle
        psx_cpu_state_init(&cpu);
        psx_machine_attach_cpu(&cpu);
        std::memcpy(ram + fixture::kKernelRamLo, psx_memory()->bios_rom + fixture::kKernelRomOff,
                    fixture::kKernelRamHi - fixture::kKernelRamLo);
        psx_kernel_bless_reset_for_boot();
        ASSERT_EQ(psx_bios_activate(&Fixture_psx_bios_backend), 1);
        fntrace_state()->insn_log_frozen = 0;
        fntrace_arm(0);
        fntrace_set_game_range(0);
        tail_start = fntrace_state()->disp_tail_seq;
    }
    void TearDown() override {
        psx_machine_attach_cpu(nullptr);
        psx_bios()->active = nullptr;
        psx_dispatcher()->bios_hle_hook = nullptr;
        unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        psx_env_reset_cache();
        MemoryTest::TearDown();
    }

    // Targets dispatched since the test began, oldest first.
    std::vector<uint32_t> dispatched() const {
        std::vector<uint32_t> out;
        for (uint64_t s = tail_start; s < fntrace_state()->disp_tail_seq; ++s)
            out.push_back(fntrace_state()->disp_tail[s % PSX_DISP_TAIL_SIZE].target);
        return out;
    }

    void put_words(uint32_t ram_offset, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            std::memcpy(ram + ram_offset, &w, 4);
            ram_offset += 4;
        }
    }

    uint32_t ram_word(uint32_t offset) const {
        uint32_t w;
        std::memcpy(&w, ram + offset, 4);
        return w;
    }

    CPUState cpu{};
    uint64_t tail_start = 0;
};
