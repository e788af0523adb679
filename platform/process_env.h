#pragma once
// The process environment, changed only on the main thread. A change asked for on another
// thread (a setup job activating a toolchain) is kept aside: reads through env_get and the
// children started by spawn_process see it at once, and the main thread writes it into the
// process environment when it next calls env_apply_pending.
#include <optional>
#include <string>
#include <vector>

namespace platform {

bool on_main_thread();
// Sets (value) or removes (nullopt) a variable.
void env_set(const std::string& name, const std::optional<std::string>& value);
// The variable as this process and its children see it.
std::optional<std::string> env_get(const std::string& name);
// "NAME=value" for every variable a child gets.
std::vector<std::string> child_environment();
// Main thread only (elsewhere nothing happens): writes the kept changes into the environment.
void env_apply_pending();
// The variable as the process environment holds it now, or null: the one raw read of the
// environment, for the runtime's switches and the host's own variables (HOME, DISPLAY, ...).
const char* env_read(const char* name);

} // namespace platform
