// The port's row in the bus's device table: how the I/O map, the clock and the interrupt
// controller reach it without naming this folder.
#include "core/bus_devices.h"
#include "input/sio.h"

namespace {

constexpr PsxSerialPortDevice kSio = {
    .reset = sio_init,
    .read = sio_read,
    .write = sio_write,
    .advance = sio_advance,
    .cycles_to_irq = sio_cycles_to_irq,
    .tick = sio_tick,
    .frame_progress = sio_frame_progress,
    .holds_frame = sio_holds_frame,
    .on_imask = sio_card_handoff_on_imask,
    .hold_imask_line = sio_card_should_hold_imask_bit7,
    .pump = sio_oxl_card_unstick_pump,
    .ctrl_write_strobes = SIO_CTRL_WRITE_STROBES,
};

} // namespace

extern "C" void sio_bus_device_install(void) {
    psx_bus_sio_install(&kSio);
}
