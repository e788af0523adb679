// The mod runtime's and the text translator's row of the machine's layer table.
#include "core/layer_hooks.h"
#include "mods/dispatch_hooks.h"
#include "mods/mod_runtime_hooks.h"

extern "C" void mod_layer_hooks_install(void) {
    static constexpr PsxModHooks kMods = {
        .plan_on_dispatch = mod_runtime_on_dispatch,
        .text_on_dispatch = text_xlate_on_dispatch,
        .on_vblank = mod_runtime_on_vblank,
        .vram_upload = text_xlate_vram_upload,
    };
    psx_mod_hooks_install(&kMods);
}
