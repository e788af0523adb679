// Start-up's installation of the devices and layers the CPU reaches only through its tables.
#include "frontend/machine_layers.h"

#include "debug/debug_layer_hooks.h"
#include "input/sio.h"
#include "overlay/overlay_loader.h"

extern "C" void machine_layers_install(void) {
    debug_layer_hooks_install();
    sio_bus_device_install();
    overlay_layer_hooks_install();
}
