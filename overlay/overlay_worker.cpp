#include "overlay/overlay_worker.h"

// The capture store, the library cache and autocompile are not built yet, so there is nothing
// to prepare: overlays that are not native run in the interpreter.
void overlay_worker_run(const OverlayWorkerInputs& inputs) {
    (void)inputs;
}
