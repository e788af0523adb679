#include "state/netplay.h"

extern "C" int psx_netplay_active(void) {
    return 0;
}
