// The program's own build: no generated unit, so an empty registry.
#include "core/bios_module.h"
#include "core/cpu/dispatcher.h"
#include "core/fntrace.h"

#include <gtest/gtest.h>

namespace {

TEST(EmptyBiosRegistry, OffersNothingAndDispatchesNothing) {
    EXPECT_EQ(psx_bios_registry_count, 0u);
    EXPECT_EQ(psx_bios_bundled(), nullptr);
    EXPECT_EQ(psx_bios_has_selectable(), 0);
    EXPECT_EQ(psx_bios_find("OPENBIOS"), nullptr);
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
    // A zeroed backend is a valid pointer with nothing in it, so this refusal is tested apart from
    // the null pointer above.
    const PsxBiosBackend no_image = {};
    EXPECT_EQ(psx_bios_activate(&no_image), 0);
    EXPECT_EQ(psx_bios()->active, nullptr);

    CPUState cpu{};
    cpu.pc = 0xBFC00000;
    // Sampled just before the two dispatches, so equality afterwards shows that neither left a
    // trace entry, however many came earlier.
    const uint64_t traced = fntrace_state()->disp_tail_seq;
    psx_dispatch(&cpu, 0xBFC00000);
    psx_dispatch_call(&cpu, 0xBFC00000, 0x80001000);
    EXPECT_EQ(cpu.pc, 0xBFC00000u);
    EXPECT_EQ(fntrace_state()->disp_tail_seq, traced);
    EXPECT_EQ(psx_dispatcher()->depth, 0);
}

} // namespace
