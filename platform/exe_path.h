#pragma once
#include <string>

namespace platform {

// Records argv[0] as the fallback for when /proc/self/exe cannot be read.
void set_argv0(const char* argv0);
// The running executable's own path (symbolic links resolved); empty when unknown.
std::string executable_path();
// Folder holding the running executable, without a trailing separator; "." when unknown.
std::string executable_dir();

} // namespace platform
