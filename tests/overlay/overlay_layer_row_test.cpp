// The native overlay loader and the data-shard recorder as the CPU reaches them: through their row
// of the layer table, installed at start-up; without it the CPU sees no native code and no
// verification run, and tells no one of its writes.
#include <gtest/gtest.h>

#include <cstring>

#include "core/cpu/cpu_state.h"
#include "core/layer_hooks.h"
#include "overlay/capture_dma.h"
#include "overlay/data_shard.h"
#include "overlay/overlay_escape.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_native.h"

namespace {

class OverlayLayerRow : public ::testing::Test {
  protected:
    void TearDown() override { overlay_layer_hooks_install(); }
};

TEST_F(OverlayLayerRow, StartUpInstallsTheLoadersOwnFunctionsAndNoRowMeansNoNativeCode) {
    const PsxOverlayHooks& o = g_layer_hooks.overlay;
    EXPECT_TRUE(o.note_code_write == overlay_loader_note_code_write &&
                o.active_write_check == overlay_loader_active_write_check &&
                o.resync_after_restore == overlay_loader_resync_validation_after_restore &&
                o.escape_fixup == overlay_loader_shadow_escape_fixup &&
                o.scheduler_escape_fixup == overlay_loader_shadow_scheduler_escape_fixup &&
                o.thread_switch_bail == overlay_loader_shadow_native_thread_switch_bail &&
                o.before_dma == overlay_capture_before_dma && o.on_dma == overlay_capture_on_dma &&
                o.is_candidate == overlay_loader_is_candidate &&
                o.dispatch == overlay_loader_dispatch &&
                o.call_native == overlay_loader_call_native && o.fp_enabled == overlay_fp_enabled &&
                o.regs_snap == overlay_regs_snap && o.fp_log == overlay_fp_log &&
                o.ds_read == ds_note_read && o.ds_write == ds_note_write &&
                o.ds_dma_write == ds_note_dma_write && o.ds_thread_switch == ds_note_thread_switch);

    psx_overlay_hooks_install(nullptr);
    CPUState cpu{};
    cpu.pc = 0x1234;
    for (uint32_t address : {0x80010000u, 0x801FFFFCu, 0x00000100u}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(o.is_candidate(address), 0);
        EXPECT_EQ(o.dispatch(&cpu, address), 0);
        EXPECT_EQ(o.call_native(&cpu, address), 0);
    }
    EXPECT_EQ(cpu.pc, 0x1234u) << "no native code ran";
    EXPECT_EQ(o.thread_switch_bail(), 0);
    EXPECT_EQ(o.fp_enabled(), 0);
    OverlayRegsSnapshot snap;
    std::memset(&snap, 0xA5, sizeof snap);
    o.regs_snap(&snap, &cpu);
    EXPECT_EQ(snap.gpr[7] | snap.hi | snap.lo, 0u) << "the snapshot is defined, not left stale";
}

} // namespace
