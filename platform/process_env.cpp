// Environment changes from other threads are kept in an overlay until the main thread applies
// them: setenv beside a concurrent getenv on another thread is undefined.
#include "platform/process_env.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

extern char** environ;

namespace platform {
namespace {

// Static initialisation runs on the main thread, before any other thread exists.
const std::thread::id g_main_thread = std::this_thread::get_id();
std::mutex g_env_lock;
std::map<std::string, std::optional<std::string>> g_pending;

void write_now(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

} // namespace

bool on_main_thread() {
    return std::this_thread::get_id() == g_main_thread;
}

void env_set(const std::string& name, const std::optional<std::string>& value) {
    std::lock_guard<std::mutex> lock(g_env_lock);
    if (on_main_thread()) {
        g_pending.erase(name);
        write_now(name, value);
    } else {
        g_pending[name] = value;
    }
}

std::optional<std::string> env_get(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_env_lock);
    const auto it = g_pending.find(name);
    if (it != g_pending.end()) return it->second;
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

const char* env_read(const char* name) {
    return std::getenv(name);
}

std::vector<std::string> child_environment() {
    std::lock_guard<std::mutex> lock(g_env_lock);
    std::vector<std::string> out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        const std::string name =
            eq != nullptr ? std::string(*e, static_cast<size_t>(eq - *e)) : std::string(*e);
        if (g_pending.count(name) == 0) out.emplace_back(*e);
    }
    for (const auto& [name, value] : g_pending)
        if (value) out.push_back(name + "=" + *value);
    return out;
}

void env_apply_pending() {
    if (!on_main_thread()) return;
    std::lock_guard<std::mutex> lock(g_env_lock);
    for (const auto& [name, value] : g_pending)
        write_now(name, value);
    g_pending.clear();
}

} // namespace platform
