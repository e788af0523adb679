// The bus's device rows and the absent device that stands until a device installs its own.
#include "core/bus_devices.h"

namespace {

void no_reset() {}
uint32_t read_nothing(uint32_t) {
    return 0;
}
void drop_write(uint32_t, uint32_t) {}
void no_advance(uint32_t) {}
uint32_t no_event(uint32_t) {
    return 0xFFFFFFFFu;
}
void no_tick(int) {}
uint32_t no_bytes() {
    return 0;
}
int never() {
    return 0;
}
void ignore_imask(uint32_t, uint32_t) {}

constexpr PsxSerialPortDevice kAbsentSio = {
    .reset = no_reset,
    .read = read_nothing,
    .write = drop_write,
    .advance = no_advance,
    .cycles_to_irq = no_event,
    .tick = no_tick,
    .byte_seq = no_bytes,
    .transfer_active = never,
    .on_imask = ignore_imask,
    .hold_imask_line = never,
    .pump = no_reset,
    .ctrl_write_strobes = 0,
};

} // namespace

extern "C" {

PsxBusDevices g_bus_devices = {kAbsentSio};

void psx_bus_sio_install(const PsxSerialPortDevice* device) {
    g_bus_devices.sio = device ? *device : kAbsentSio;
}

} // extern "C"
