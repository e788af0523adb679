// The whole-machine reset: every part the savestate image carries back to where a reset leaves
// it, the registers as a guest reads them at power-on, and what was chosen rather than powered
// on left alone.
#include "core/code_coherence.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/exception_entry.h"
#include "core/io_dispatch.h"
#include "core/kernel_bless.h"
#include "core/machine_reset.h"
#include "core/memory.h"
#include "core/cpu/precise_slice.h"
#include "core/cpu/scheduler.h"
#include "core/session_values.h"
#include "core/timers.h"
#include "media/cdrom_internal.h"
#include "state_fixture.h"
#include "tests/media/disc_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using MachineReset = StateTest;

// Whatever was moved, and in whichever order, the image of the machine after a reset is the image
// of a machine just reset: no part the image carries keeps anything from before.
TEST_F(MachineReset, UndoesEveryDisturbanceOfTheMachine) {
    psx_machine_reset();
    const Digests power_on = digests();
    const std::vector<uint8_t> image = save();
    for (uint32_t seed : {1u, 0x155u, 0x2A7u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        perturb(seed);
        perturb(seed * 3 + 1);
        ASSERT_FALSE(digests() == power_on) << "the disturbance changed nothing";
        psx_machine_reset();
        EXPECT_EQ(digests(), power_on);
        EXPECT_TRUE(save() == image) << "the savestate image differs";
    }
}

// The registers a guest reads first, at their power-on values.
TEST_F(MachineReset, RegistersReadAsAtPowerOn) {
    perturb(0x77);
    psx_machine_reset();
    const struct {
        const char* name;
        uint32_t address;
        int width;
        uint32_t value;
    } registers[] = {
        {"I_STAT", 0x1F801070, 32, 0},
        {"I_MASK", 0x1F801074, 32, 0},
        {"DPCR", 0x1F8010F0, 32, 0x07654321},
        {"DICR", 0x1F8010F4, 32, 0},
        {"GPUSTAT", 0x1F801814, 32, 0x14800000},     // display off, ready for commands and DMA
        {"MDEC status", 0x1F801824, 32, 0x8604FFFF}, // no output, no parameter, 15-bit, block 4
        {"timer 0 counter", 0x1F801100, 16, 0},
        {"timer 1 target", 0x1F801118, 16, 0},
        {"SPUCNT", 0x1F801DAA, 16, 0},
        {"main volume left", 0x1F801D80, 16, 0},
        {"JOY_STAT", 0x1F801044, 16, 0x0005}, // transmit ready and finished
        {"JOY_CTRL", 0x1F80104A, 16, 0},
    };
    for (const auto& r : registers) {
        const uint32_t got = r.width == 32 ? psx_read_word(r.address) : psx_read_half(r.address);
        EXPECT_EQ(got, r.value) << r.name;
    }
    EXPECT_EQ(cpu.pc, uint32_t(PSX_RESET_VECTOR));
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], uint32_t(PSX_SR_BOOT));
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0u);
    EXPECT_EQ(psx_get_cycle_count(), 0u);
}

// The attached record is reset in place and stays attached: CAUSE.IP2 follows the interrupt
// controller and the bus sees its SR.
TEST_F(MachineReset, TheAttachedCpuRecordStaysAttached) {
    cpu.cop0[PSX_COP0_SR] = 0x10000; // cache isolated
    psx_machine_reset();
    ASSERT_EQ(psx_machine_cpu(), &cpu);
    psx_write_word(0x1F801074, 1u << PSX_IRQ_VBLANK);
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    EXPECT_NE(cpu.cop0[PSX_COP0_CAUSE] & 0x400u, 0u);
    psx_write_word(0x80001000u, 0x12345678u);
    EXPECT_EQ(psx_read_word(0x80001000u), 0x12345678u) << "a store went to the isolated cache";
}

// What was chosen, not powered on, stays: the BIOS image, the disc in the drive, the settings.
TEST_F(MachineReset, KeepsTheBiosTheDiscAndTheSettings) {
    write_file("disc.iso", disc_test::cooked_sectors(32));
    cdrom_init((dir() / "disc.iso").c_str());
    ASSERT_EQ(cdrom_has_disc(), 1);
    std::vector<uint8_t> rom(psx_memory()->bios_rom, psx_memory()->bios_rom + PSX_BIOS_SIZE);
    psx_set_overlay_region_floor(0x80000);
    psx_hle_scheduler_set_default(0);
    psx_machine_reset();
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_TRUE(std::memcmp(rom.data(), psx_memory()->bios_rom, PSX_BIOS_SIZE) == 0);
    EXPECT_EQ(psx_overlay_region_floor(), 0x80000u);
    EXPECT_EQ(psx_hle_scheduler_enabled(), 0);
    psx_hle_scheduler_set_default(1);
    psx_set_overlay_region_floor(PSX_OVERLAY_REGION_FLOOR_DEFAULT);
    iso_close(cdrom::g_cd.iso);
    cdrom::g_cd.iso = nullptr;
    cdrom_init(nullptr);
}

// What the image does not carry but a run counts from zero: the interpreter's run state and
// statistics, the exception entry's record and counters, the scheduler's and the dispatcher's
// records, the I/O and bus counters, kernel bless, the code-coherence maps, the precise slice and
// the root counters' interrupt events. Each is set away from its power-on value, and the reset
// brings it back.
TEST_F(MachineReset, RunStateAndCountersStartAgain) {
    const struct {
        const char* name;
        void (*disturb)();
        bool (*at_power_on)();
    } parts[] = {
        {"interpreter run state",
         [] {
             dirty_ram_interp_set_active(1);
             dirty_ram_set_safe_resume_pc(0x80010000u);
             dirty_ram_set_pump_site(3);
             dirty_ram_set_chain_target(0x80020000u);
             psx_exec_phase_set(PSX_PHASE_OVERLAY);
         },
         [] {
             return dirty_ram_interp_is_active() == 0 && dirty_ram_safe_resume_pc() == 0 &&
                    dirty_ram_pump_site() == 0 && dirty_ram_chain_target() == 0 &&
                    psx_exec_phase() == 0;
         }},
        {"interpreter statistics",
         [] {
             DirtyRamStats* st = dirty_ram_stats();
             st->aborts = st->blocks_run = 7;
             st->gave_up = 1;
             st->gave_up_reason = "test";
             g_dirty_ram_insns_run = 9;
         },
         [] {
             const DirtyRamStats zero{};
             return std::memcmp(dirty_ram_stats(), &zero, sizeof zero) == 0 &&
                    g_dirty_ram_insns_run == 0;
         }},
        {"exception entry",
         [] {
             psx_exception_set_cooldown_until(1234);
             psx_exception_set_escape(PSX_EXC_REASON_RFE, 1);
             psx_exception_stats()->entries_total = 3;
             psx_exception_stats()->bail_anomaly = 2;
         },
         [] {
             const ExceptionStats zero{};
             return psx_exception_cooldown_until() == 0 && psx_rfe_escape_pending() == 0 &&
                    psx_exception_escape_reason() == 0 && psx_exception_nest_depth() == 0 &&
                    std::memcmp(psx_exception_stats(), &zero, sizeof zero) == 0;
         }},
        {"precise slice", [] { psx_precise_mode_set(1); },
         [] {
             const PreciseSliceStats zero{};
             return psx_precise_mode() == 0 &&
                    std::memcmp(psx_precise_slice_stats(), &zero, sizeof zero) == 0;
         }},
        {"scheduler",
         [] {
             SchedulerState* s = psx_scheduler();
             s->escape = PsxSchedEscape{PSX_ESC_SWITCH, 0x80001000u, 0};
             s->return_tcb = 0x80001000u;
             s->top_level_resume = s->return_to_lobby_req = 1;
             s->pc0_reason = PSX_PC0_UNKNOWN_DISPATCH;
         },
         [] {
             const SchedulerState* s = psx_scheduler();
             return s->escape.kind == PSX_ESC_NONE && s->in_run == 0 && s->return_tcb == 0 &&
                    s->top_level_resume == 0 && s->return_to_lobby_req == 0 && s->pc0_reason == 0;
         }},
        {"dispatcher and its counters",
         [] {
             psx_dispatcher()->depth = 2;
             psx_dispatcher()->call_bail = 1;
             psx_dispatcher()->current_func_addr = 0x1FC01000u;
             psx_dispatch_stats()->bail_first = psx_dispatch_stats()->static_hits = 4;
             psx_dispatch_stats()->recent_fn[5] = 0x1FC01000u;
             psx_dispatch_stats()->recent_fn_i = 6;
         },
         [] {
             const DispatchStats zero{};
             return psx_dispatcher()->depth == 0 && psx_dispatcher()->call_bail == 0 &&
                    psx_dispatcher()->current_func_addr == 0 &&
                    std::memcmp(psx_dispatch_stats(), &zero, sizeof zero) == 0;
         }},
        {"I/O registers without a device and the I/O counters",
         [] {
             psx_io_dispatch()->mem_ctrl[3] = 0x1234u;
             psx_io_dispatch()->ram_size_reg = 0xB88u;
             psx_io_dispatch()->mmio_access_count = 5;
             psx_io_dispatch()->shadow_mmio_watch = 1;
             psx_io_dispatch_stats()->openbus_reads = 2;
         },
         [] {
             const IoDispatchState zero{};
             const IoDispatchStats zero_stats{};
             return std::memcmp(psx_io_dispatch(), &zero, sizeof zero) == 0 &&
                    std::memcmp(psx_io_dispatch_stats(), &zero_stats, sizeof zero_stats) == 0;
         }},
        {"scratchpad and the dropped-access counters",
         [] {
             psx_memory()->scratchpad[0x3FF] = 0x5A;
             psx_bus_stats()->kseg2_ignored_writes = 3;
         },
         [] {
             const uint8_t zero[PSX_SCRATCHPAD_SIZE] = {};
             return std::memcmp(psx_memory()->scratchpad, zero, sizeof zero) == 0 &&
                    psx_bus_stats()->kseg2_ignored_reads == 0 &&
                    psx_bus_stats()->kseg2_ignored_writes == 0;
         }},
        {"kernel bless window and verdicts",
         [] {
             KernelBlessState* kb = psx_kernel_bless();
             kb->enabled = 1;
             kb->lo = 0x500;
             kb->span = 0x100;
             kb->state[3] = PSX_KBLESS_VERIFIED;
         },
         [] {
             const KernelBlessState* kb = psx_kernel_bless();
             for (uint8_t v : kb->state)
                 if (v != PSX_KBLESS_UNVERIFIED) return false;
             return kb->enabled == -1 && kb->lo == 0 && kb->span == 0 && kb->rom_off == 0;
         }},
        {"code coherence maps",
         [] {
             CodeCoherenceState* cc = code_coherence();
             cc->dirty_bitmap[2] = 1;
             cc->text_modified_bitmap[1] = 4;
             cc->text_diverged_bitmap[0] = 2;
             cc->overlay_page_gen[17] = 9;
         },
         [] {
             CodeCoherenceState zero{};
             zero.code_gen = code_coherence()->code_gen; // moves on at every reset
             return std::memcmp(code_coherence(), &zero, sizeof zero) == 0;
         }},
        {"root counters' interrupt events",
         [] {
             timers_write(0x1F801108, 10);     // timer 0's target
             timers_write(0x1F801104, 0x0018); // back to 0 at the target, with its interrupt
             timers_advance(100);
         },
         [] { return timers_irq_fired(0) == 0 && timers_irq_fired(1) == 0; }},
    };
    for (const auto& p : parts) {
        psx_machine_reset();
        ASSERT_TRUE(p.at_power_on()) << p.name << ": not at power-on after a reset";
        p.disturb();
        ASSERT_FALSE(p.at_power_on()) << p.name << ": the disturbance changed nothing";
        psx_machine_reset();
        EXPECT_TRUE(p.at_power_on()) << p.name;
    }
}

} // namespace
