#include "core/ot_hints.h"

#include <gtest/gtest.h>

namespace {

// The hints are process-wide and never cleared, so one test walks the whole story in order.
TEST(OtHints, AcceptanceAndTagPriority) {
    EXPECT_EQ(psx_qj_wood_batch_ot(), 0u);
    EXPECT_EQ(psx_qj_sibling_ot_hint(), 0u);

    for (uint32_t rejected : {0x800F8000u, 0x800F0002u, 0xA00F0000u, 0x800EFFFCu}) {
        psx_qj_note_wood_batch_ot(rejected);
        psx_qj_note_sibling_ot_hint(rejected);
    }
    EXPECT_EQ(psx_qj_wood_batch_ot(), 0u);
    EXPECT_EQ(psx_qj_sibling_ot_hint(), 0u);

    psx_qj_note_sibling_ot_hint(0x800F7FFC);
    EXPECT_EQ(psx_qj_sibling_ot_hint(), 0x800F7FFCu);

    psx_qj_note_wood_batch_ot_tagged(0x800F0010, 0x12345678); // unknown tag: untagged only
    EXPECT_EQ(psx_qj_wood_batch_ot(), 0x800F0010u);
    psx_qj_note_wood_batch_ot_tagged(0x800F0100, 0x5F584F42); // "BOX_"
    psx_qj_note_wood_batch_ot_tagged(0x800F0200, 0x574F4C47); // "GLOW"
    psx_qj_note_wood_batch_ot(0x800F0300);
    EXPECT_EQ(psx_qj_wood_batch_ot(), 0x800F0200u) << "GLOW outranks BOX_ and the untagged note";
    psx_qj_note_wood_batch_ot_tagged(0x800F0400, 0x45444F43); // "CODE"
    EXPECT_EQ(psx_qj_wood_batch_ot(), 0x800F0400u);
}

} // namespace
