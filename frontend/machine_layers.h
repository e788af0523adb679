#pragma once
/* The parts of the machine that live above the CPU's folder, put in its tables: the devices on
   the bus and the native overlay loader's row of the layer table; and, in the tables of the
   layers below it, the guest bus the game options read and the software rasterizer the GPU draws
   with. Called once at start-up before the machine's first reset (and by any other code that
   builds a whole machine); calling it again changes nothing. */

#ifdef __cplusplus
extern "C" {
#endif

void machine_layers_install(void);

#ifdef __cplusplus
}
#endif
