#include "overlay/overlay_worker.h"

#include "overlay/overlay_loader_state.h"
#include "platform/exe_path.h"

// The library cache is indexed here, off the main thread; capture and autocompile are not built
// yet, so overlays that are not native run in the interpreter.
void overlay_worker_run(const OverlayWorkerInputs& inputs) {
    const std::string cache_root = platform::executable_dir() + "/cache";
    overlay_loader_init(cache_root.c_str(), inputs.game_id.c_str(), inputs.config_hash);
    for (uint32_t address : inputs.native_block)
        overlay_loader_native_block_add(address);
}
