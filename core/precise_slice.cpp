#include "core/precise_slice.h"

// No precise slice runs yet.
extern "C" {
int g_precise_mode = 0;
}
