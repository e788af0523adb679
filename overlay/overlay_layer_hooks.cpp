// The overlay layer's row in the layer table: how the CPU tells the native overlay loader and the
// data-shard recorder what happened, and asks them, without including this folder.
#include "core/layer_hooks.h"
#include "overlay/capture_dma.h"
#include "overlay/data_shard.h"
#include "overlay/overlay_escape.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_native.h"

extern "C" void overlay_layer_hooks_install(void) {
    static constexpr PsxOverlayHooks kOverlay = {
        .note_code_write = overlay_loader_note_code_write,
        .active_write_check = overlay_loader_active_write_check,
        .resync_after_restore = overlay_loader_resync_validation_after_restore,
        .escape_fixup = overlay_loader_shadow_escape_fixup,
        .scheduler_escape_fixup = overlay_loader_shadow_scheduler_escape_fixup,
        .thread_switch_bail = overlay_loader_shadow_native_thread_switch_bail,
        .before_dma = overlay_capture_before_dma,
        .on_dma = overlay_capture_on_dma,
        .is_candidate = overlay_loader_is_candidate,
        .dispatch = overlay_loader_dispatch,
        .call_native = overlay_loader_call_native,
        .fp_enabled = overlay_fp_enabled,
        .regs_snap = overlay_regs_snap,
        .fp_log = overlay_fp_log,
        .ds_read = ds_note_read,
        .ds_write = ds_note_write,
        .ds_dma_write = ds_note_dma_write,
        .ds_thread_switch = ds_note_thread_switch,
        .load_in_progress = overlay_loader_get_inprogress,
    };
    psx_overlay_hooks_install(&kOverlay);
}
