// The registry of a build without a generated BIOS unit: no record, so no native BIOS code, and
// every dispatch entry point does nothing. A build that links a generated unit takes the unit's
// registry in place of this file.
#include "core/bios_module.h"

extern "C" {

const PsxBiosBackend* const psx_bios_registry[1] = {nullptr};
const uint32_t psx_bios_registry_count = 0;

} // extern "C"
