/*
 * Holds the one active BIOS record and forwards guest dispatch to it. The finders scan the
 * compiled-in registry for a record by id or by its bundled flag, and activation checks the chosen
 * record before copying it into the shared state. The dispatch functions read that state on each
 * call, so until an activation has succeeded they do nothing.
 */
#include "core/bios_module.h"

#include "core/bios_hle.h"
#include "core/kernel_bless.h"
#include "core/util/log.h"

#include <cstring>

namespace {

BiosModuleState s_bios;

// Registry order decides between several matches. Null entries and records without an image are
// skipped, so the predicate can use its reference freely; an empty registry gives null.
template <typename Pred> const PsxBiosBackend* first_record(Pred pred) {
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && pred(*b->image)) return b;
    }
    return nullptr;
}

} // namespace

extern "C" BiosModuleState* psx_bios(void) {
    return &s_bios;
}

extern "C" const PsxBiosBackend* psx_bios_find(const char* name) {
    if (!name) return nullptr;
    return first_record([name](const PsxBiosImage& image) {
        return image.image_id && std::strcmp(image.image_id, name) == 0;
    });
}

extern "C" const PsxBiosBackend* psx_bios_bundled(void) {
    return first_record([](const PsxBiosImage& image) { return image.bundled != 0; });
}

extern "C" int psx_bios_has_selectable(void) {
    return first_record([](const PsxBiosImage& image) { return image.bundled == 0; }) ? 1 : 0;
}

extern "C" int psx_bios_activate(const PsxBiosBackend* backend) {
    if (!backend || !backend->image) return 0;
    // Kernel bless indexes its verdicts by this table and copies RAM against this window: a
    // record that would send it outside RAM or the ROM is refused whole.
    char why[160];
    // Checked before the first assignment below, so a refused record leaves the previous one
    // active and intact.
    if (!psx_kernel_bless_validate_record(backend->image, backend->kernel_bodies,
                                          backend->kernel_body_count, why, sizeof why)) {
        psx_log_warn("BIOS record %s refused: %s\n",
                     backend->image->image_id ? backend->image->image_id : "(unnamed)", why);
        return 0;
    }
    s_bios.active = backend;
    // The image is copied by value, but the body table stays a borrowed pointer and must outlive
    // the activation.
    s_bios.image = *backend->image;
    s_bios.kernel_bodies = backend->kernel_bodies;
    s_bios.kernel_body_count = backend->kernel_body_count;
    // Both shortcuts go off with each new record, so a caller that wants them must configure them
    // after activating.
    psx_bios_hle_configure(0, 0);
    return 1;
}

extern "C" void psx_dispatch(CPUState* cpu, uint32_t target) {
    const PsxBiosBackend* b = s_bios.active;
    if (b && b->dispatch) b->dispatch(cpu, target);
}

extern "C" void psx_dispatch_call(CPUState* cpu, uint32_t target, uint32_t ret) {
    const PsxBiosBackend* b = s_bios.active;
    if (b && b->dispatch_call) b->dispatch_call(cpu, target, ret);
}

extern "C" int psx_bios_has_native_code(uint32_t address) {
    const PsxBiosBackend* b = s_bios.active;
    if (!b) return 0;
    return b->has_native_code ? b->has_native_code(address) : 1;
}
