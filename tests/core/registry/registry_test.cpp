/*
 * Looks up, selects and activates records from the fixture registry, then reads the result back
 * through psx_bios(). Activation replaces one shared state, so the tests that depend on it
 * activate a known record first and compare against that.
 */
#include "../fixture_bios.h"
#include "core/bios_hle.h"
#include "core/cpu/dispatcher.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The registry lists a null entry and a record without an image ahead of both matches, so a lookup
// has to step over them before it can compare an id.
TEST(BiosRegistry, FindsRecordsByExactImageId) {
    EXPECT_EQ(psx_bios_find("FIXTURE"), &Fixture_psx_bios_backend);
    EXPECT_NE(psx_bios_find("FIXTURE_RETAIL"), nullptr);
    EXPECT_EQ(psx_bios_find("fixture"), nullptr);
    EXPECT_EQ(psx_bios_find("FIXTURE "), nullptr);
    EXPECT_EQ(psx_bios_find(""), nullptr);
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
}

TEST(BiosRegistry, OffersTheBuiltInImageAndASelectableOne) {
    EXPECT_EQ(psx_bios_bundled(), &Fixture_psx_bios_backend);
    EXPECT_EQ(psx_bios_has_selectable(), 1);
}

TEST(BiosRegistry, ActivationCopiesTheRecordAndTheLastOneWins) {
    const PsxBiosBackend* retail = psx_bios_find("FIXTURE_RETAIL");
    ASSERT_EQ(psx_bios_activate(psx_bios_bundled()), 1);
    EXPECT_EQ(psx_bios()->active, &Fixture_psx_bios_backend);
    EXPECT_EQ(psx_bios()->image.shell_entry_phys, 0x30000u);
    EXPECT_STREQ(psx_bios()->image.image_id, "FIXTURE");
    EXPECT_EQ(psx_bios()->kernel_bodies, Fixture_psx_bios_kernel_bodies);
    EXPECT_EQ(psx_bios()->kernel_body_count, 3u);
    ASSERT_EQ(psx_bios_activate(retail), 1);
    EXPECT_EQ(psx_bios()->active, retail);
    EXPECT_STREQ(psx_bios()->image.image_id, "FIXTURE_RETAIL");
    // The count falls from 3 to 0 because nothing of the earlier record may survive a new
    // activation.
    EXPECT_EQ(psx_bios()->kernel_body_count, 0u);
}

TEST(BiosRegistry, ARecordThatWouldLeadOutsideRamOrRomIsRefused) {
    ASSERT_EQ(psx_bios_activate(&Fixture_psx_bios_backend), 1);
    PsxBiosImage image = Fixture_psx_bios_image;
    const PsxKernelBody outside[] = {{0x540, 0x540, 0x5000}}; // body past the window's end
    PsxBiosBackend bad = Fixture_psx_bios_backend;
    bad.image = &image;
    bad.kernel_bodies = outside;
    bad.kernel_body_count = 1;
    EXPECT_EQ(psx_bios_activate(&bad), 0);
    // The good body table is put back below, so the window alone can cause this second refusal.
    image.kbless_ram_hi = 0x300000; // window past RAM
    bad.kernel_bodies = Fixture_psx_bios_kernel_bodies;
    bad.kernel_body_count = 3;
    EXPECT_EQ(psx_bios_activate(&bad), 0);
    // Nothing changed.
    EXPECT_EQ(psx_bios()->active, &Fixture_psx_bios_backend);
    EXPECT_EQ(psx_bios()->image.kbless_ram_hi, 0x4BA0u);
}

} // namespace
