// Start-up's installation of the devices and layers the CPU reaches only through its tables.
#include "frontend/machine_layers.h"

#include "gpu/gpu_bus_device.h"
#include "input/sio.h"
#include "media/media_bus_devices.h"
#include "overlay/overlay_loader.h"

extern "C" void machine_layers_install(void) {
    sio_bus_device_install();
    gpu_bus_device_install();
    cdrom_bus_device_install();
    spu_bus_device_install();
    mdec_bus_device_install();
    overlay_layer_hooks_install();
}
