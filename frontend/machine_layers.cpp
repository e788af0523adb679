// Start-up's installation of the devices and layers the CPU reaches only through its tables, and
// of the machine in the tables of the layers below it.
#include "frontend/machine_layers.h"

#include "config/game_options_store.h"
#include "core/memory.h"
#include "debug/debug_layer_hooks.h"
#include "gpu/gpu_bus_device.h"
#include "input/sio.h"
#include "media/media_bus_devices.h"
#include "overlay/overlay_loader.h"
#include "render/gr_select.h"

extern "C" void machine_layers_install(void) {
    debug_layer_hooks_install();
    sio_bus_device_install();
    gpu_bus_device_install();
    cdrom_bus_device_install();
    spu_bus_device_install();
    mdec_bus_device_install();
    overlay_layer_hooks_install();
    game_options_install_guest_bus(psx_read_byte);
    gr_backends_install();
}
