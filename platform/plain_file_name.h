#pragma once

namespace platform {

// Whether a name asked for by a debug client names a file and never a place: not empty, not
// "." or "..", no folder separators, no drive colon, no quote or control character (the name
// is echoed in JSON).
bool is_plain_file_name(const char* name);

} // namespace platform
