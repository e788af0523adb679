// A registry of fixture records, in place of the program's empty one: the built-in fixture
// image, an image generated from a "retail" BIOS, and the entries a registry may hold that must
// be skipped.
#include "../fixture_bios.h"

extern "C" {

static const PsxBiosImage Fixture_retail_image = {
    0, 0, 0, 0, 0, 0x80000, 0, 0, "", "FIXTURE_RETAIL", 0,
};
static const PsxBiosBackend Fixture_retail_backend = {
    &Fixture_retail_image, Fixture_psx_dispatch, Fixture_psx_dispatch_call, nullptr, 0, nullptr,
};
static const PsxBiosBackend Fixture_imageless_backend = {
    nullptr, Fixture_psx_dispatch, Fixture_psx_dispatch_call, nullptr, 0, nullptr,
};

const PsxBiosBackend* const psx_bios_registry[] = {
    nullptr,
    &Fixture_imageless_backend,
    &Fixture_retail_backend,
    &Fixture_psx_bios_backend,
};
const uint32_t psx_bios_registry_count = 4;

} // extern "C"
