// A call out of native overlay code is seen by the boundary probe on both sides, and runs as
// compiled code entered from outside the dispatcher.
#include "core/boundary_probe.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/scheduler.h"
#include "overlay/overlay_native.h"
#include "overlay_fixture.h"

#include <gtest/gtest.h>

namespace {

class ProbedCall : public OverlayTest {
  protected:
    void SetUp() override {
        OverlayTest::SetUp();
        dirty_ram_xprobe_reset();
    }
    void TearDown() override {
        psx_machine_attach_cpu(nullptr); // the record lived on the test's stack
        psx_exec_phase_set(0);
        dirty_ram_xprobe_watch_set(nullptr);
        dirty_ram_xprobe_reset();
        OverlayTest::TearDown();
    }
};

TEST_F(ProbedCall, TheCrossingIsNotedBeforeAndAfterAndThePhaseComesBack) {
    constexpr uint32_t kTarget = 0x80100000u, kRet = 0x80000F00u;
    // The target returns at once: jr ra; nop.
    ram[0x100000] = 0x08;
    ram[0x100001] = 0x00;
    ram[0x100002] = 0xE0;
    ram[0x100003] = 0x03;
    CPUState cpu{};
    psx_cpu_state_init(&cpu);
    psx_machine_attach_cpu(&cpu);
    cpu.gpr[29] = 0x801FFF00u;
    cpu.gpr[31] = kRet;
    dirty_ram_xprobe_watch_set("0x80100000");
    psx_exec_phase_set(PSX_PHASE_OVERLAY);

    overlay_dispatch_call_probed(&cpu, kTarget, kRet);

    ASSERT_EQ(psx_boundary_probe()->detail_seq, 2u);
    EXPECT_EQ(psx_boundary_probe()->detail[0].site, 20);
    EXPECT_EQ(psx_boundary_probe()->detail[1].site, 21);
    EXPECT_EQ(psx_boundary_probe()->detail[0].tgt, kTarget);
    EXPECT_EQ(psx_boundary_probe()->detail[0].src, kRet);
    EXPECT_EQ(psx_exec_phase(), uint32_t(PSX_PHASE_OVERLAY));
}

} // namespace
