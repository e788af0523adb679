/*
 * Keeps three process-wide tables of callbacks and resolvers, and offers C++ and C functions to
 * fill and call them. Registration never replaces an entry: the first one stays and a later
 * attempt reports failure. Lookups by id skip whatever is absent, while function entries are found
 * by scanning a list for the address.
 */
#include "mods/mod_plugin_registry.h"
#include "mods/mod_manifest_text.h"

namespace CorvaneV4 {

// The table is built on the first call, so static initialisers in other source files can register
// in whatever order they run.
std::map<std::string, RegisteredPlugin>& registered_plugins() {
    static std::map<std::string, RegisteredPlugin> plugins;
    return plugins;
}

std::map<std::string, ModBuiltinResolver>& builtin_resolvers() {
    static std::map<std::string, ModBuiltinResolver> resolvers;
    return resolvers;
}

std::vector<FunctionEntryPlugin>& function_entry_plugins() {
    static std::vector<FunctionEntryPlugin> plugins;
    return plugins;
}

namespace {

// The member pointer picks the activation or vertical-blank slot, so one id can hold one callback
// of each kind.
bool register_callback(const std::string& id, PsxModPluginCallback callback,
                       PsxModPluginCallback RegisteredPlugin::*slot) {
    if (!valid_mod_id(id) || !callback) return false;
    // Indexing creates the entry if needed, so the id and callback are checked before it.
    PsxModPluginCallback& stored = registered_plugins()[id].*slot;
    if (stored) return false;
    stored = callback;
    return true;
}

void invoke(const std::string& id, PsxModPluginCallback RegisteredPlugin::*slot) {
    const auto found = registered_plugins().find(id);
    if (found != registered_plugins().end() && found->second.*slot) (found->second.*slot)();
}

} // namespace

bool mod_register_activation_plugin(const std::string& id, PsxModPluginCallback callback) {
    return register_callback(id, callback, &RegisteredPlugin::activate);
}

bool mod_register_vblank_plugin(const std::string& id, PsxModPluginCallback callback) {
    return register_callback(id, callback, &RegisteredPlugin::vblank);
}

bool mod_plugin_registered(const std::string& id) {
    const auto found = registered_plugins().find(id);
    return found != registered_plugins().end() && (found->second.activate || found->second.vblank);
}

void mod_invoke_activation_plugin(const std::string& id) {
    invoke(id, &RegisteredPlugin::activate);
}

void mod_invoke_vblank_plugin(const std::string& id) {
    invoke(id, &RegisteredPlugin::vblank);
}

void mod_clear_plugins_for_tests() {
    registered_plugins().clear();
}

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver) {
    if (!valid_mod_id(id) || !resolver) return false;
    // emplace leaves an existing resolver in place and reports false through its second member.
    return builtin_resolvers().emplace(id, std::move(resolver)).second;
}

void mod_clear_builtin_resolvers_for_tests() {
    builtin_resolvers().clear();
}

} // namespace CorvaneV4

using namespace CorvaneV4;

extern "C" int psx_mod_register_activation_plugin(const char* id, PsxModPluginCallback callback) {
    // The null test must come first, because the call builds a std::string from the id.
    return id && mod_register_activation_plugin(id, callback) ? 1 : 0;
}

extern "C" int psx_mod_register_vblank_plugin(const char* id, PsxModPluginCallback callback) {
    return id && mod_register_vblank_plugin(id, callback) ? 1 : 0;
}

extern "C" int psx_mod_register_function_entry_plugin(const char* name, uint32_t address,
                                                      PsxModFunctionEntryCallback callback) {
    if (!name || !*name || !callback || address == 0) return 0;
    std::vector<FunctionEntryPlugin>& entries = function_entry_plugins();
    for (const FunctionEntryPlugin& entry : entries)
        if (entry.name == name && entry.address == address) return 0;
    entries.push_back({name, address, callback});
    return 1;
}

extern "C" void psx_mod_function_entry(const CPUState* cpu, uint32_t address) {
    if (!cpu) return;
    // By index: a callback may register another entry and grow the list.
    std::vector<FunctionEntryPlugin>& entries = function_entry_plugins();
    // The size is read again on each pass, so an entry that a callback adds for this same address
    // is also called before the loop ends.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].address == address) entries[i].callback(cpu, address);
}
