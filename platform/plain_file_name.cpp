#include "platform/plain_file_name.h"

#include <cstring>

namespace platform {

bool is_plain_file_name(const char* name) {
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    // A colon makes a drive ("C:x") or a stream name on Windows: never a plain file there.
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':' || *p == '"' ||
            static_cast<unsigned char>(*p) < 0x20)
            return false;
    return true;
}

} // namespace platform
