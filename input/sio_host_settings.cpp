#include "input/sio_host_settings.h"

// The port has no multitap and no configuration mode yet, so these choices have nothing to
// change.
extern "C" {

void sio_set_multitap_port(int port2) {
    (void)port2;
}
void sio_set_multitap_analog(int on) {
    (void)on;
}
void sio_set_legacy_cfg(int on) {
    (void)on;
}

} // extern "C"
