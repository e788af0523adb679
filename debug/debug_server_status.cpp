#include "debug/debug_server_status.h"

#include <cstring>

// No code entries are profiled: the fixed empty profile.
extern "C" int ce_profile_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    // Also read by the crash report inside a signal handler: no formatting here.
    static const char kEmpty[] =
        "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,"
        "\"kb\":0,\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}";
    const int n = int(sizeof kEmpty - 1);
    if (n >= size) return 0;
    std::memcpy(buf, kEmpty, sizeof kEmpty);
    return n;
}
