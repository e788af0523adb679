#pragma once
// The registries of trusted code: plugins by id (activation and vertical-blank callbacks) and
// built-in resolvers that compute a package's writes in code. Filled by static initialisers
// before main and only read afterwards.
#include "mods/mod_package.h"
#include "mods/mod_plugin_interface.h"
#include "mods/mod_resolution.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace CorvaneV4 {

struct RegisteredPlugin {
    PsxModPluginCallback activate = nullptr;
    PsxModPluginCallback vblank = nullptr;
};

// What a built-in resolver may read besides its own package and selection; valid only during
// the call.
struct ModBuiltinResolverContext {
    const std::map<std::string, const ModPackage*>* enabled_packages = nullptr;
    const std::map<std::string, ModSelection>* selections = nullptr;
};

// Appends the package's writes (and errors); false when it could not.
using ModBuiltinResolver = std::function<bool(
    const ModPackage& package, const ModSelection& selection,
    const ModBuiltinResolverContext& context, std::vector<ModResolution::Write>& writes,
    std::vector<std::string>& errors)>;

struct FunctionEntryPlugin {
    std::string name;
    uint32_t address = 0;
    PsxModFunctionEntryCallback callback = nullptr;
};

std::map<std::string, RegisteredPlugin>& registered_plugins();
std::map<std::string, ModBuiltinResolver>& builtin_resolvers();
std::vector<FunctionEntryPlugin>& function_entry_plugins();

// False for an id outside the id rule, a null callback, or a second callback of one kind.
bool mod_register_activation_plugin(const std::string& id, PsxModPluginCallback callback);
bool mod_register_vblank_plugin(const std::string& id, PsxModPluginCallback callback);
// Registered with at least one callback.
bool mod_plugin_registered(const std::string& id);
// Unknown ids and missing callbacks are skipped.
void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);
void mod_clear_plugins_for_tests();

// False for an id outside the id rule, an empty function, or an id already registered.
bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver);
void mod_clear_builtin_resolvers_for_tests();

} // namespace CorvaneV4
