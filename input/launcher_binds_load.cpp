// Least form: the launcher's binding store has not grown its loader yet, so the model keeps
// the bindings its settings block arrived with.
#include "input/launcher_binds.h"

extern "C" void launcher_binds_load(struct LauncherModel*, const char*, const char*) {}
