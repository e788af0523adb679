// Every test program starts as the program does: the devices and layers the CPU reaches through
// its tables are installed before the first test builds a machine. (Compiled into each test
// program rather than kept in the support library, whose unreferenced objects the linker drops.)
#include "frontend/machine_layers.h"

namespace {

[[maybe_unused]] const bool kInstalled = [] {
    machine_layers_install();
    return true;
}();

} // namespace
