#include "config/switch_table.h"

#include "config/switch_list.h"
#include "config/game_workarounds.h"
#include "config/env_switch.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace CorvaneV4 {
namespace {

#define CORVANE_SWITCH_ROW(name, type, fallback, scope, description)                               \
    {#name, SwitchType::type, fallback, SwitchScope::scope, description},
constexpr SwitchRow kRows[] = {CORVANE_SWITCHES(CORVANE_SWITCH_ROW)};
#undef CORVANE_SWITCH_ROW

constexpr std::size_t kRowCount = sizeof kRows / sizeof kRows[0];

const SwitchRow& listed(const char* name) {
    if (const SwitchRow* row = switch_find(name)) return *row;
    std::fprintf(stderr, "corvane: switch %s has no row in config/switch_list.h\n", name);
    std::abort();
}

} // namespace

const SwitchRow* switch_rows(std::size_t* count) {
    if (count) *count = kRowCount;
    return kRows;
}

const SwitchRow* switch_find(const char* name) {
    if (!name) return nullptr;
    for (const SwitchRow& row : kRows)
        if (std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

const char* switch_type_name(SwitchType type) {
    static const char* const kNames[] = {"flag", "number", "text"};
    return kNames[static_cast<int>(type)];
}

const char* switch_scope_name(SwitchScope scope) {
    static const char* const kNames[] = {"user", "game", "debug"};
    return kNames[static_cast<int>(scope)];
}

bool switch_flag(const char* name) {
    return psx_env_flag(listed(name).name) != 0;
}

long long switch_number(const char* name, long long fallback) {
    return psx_env_int(listed(name).name, fallback);
}

const char* switch_text(const char* name) {
    return psx_env_str(listed(name).name);
}

std::string switch_help_text() {
    std::size_t name_width = 0;
    std::size_t fallback_width = 0;
    for (const SwitchRow& row : kRows) {
        name_width = std::max(name_width, std::strlen(row.name));
        fallback_width = std::max(fallback_width, std::strlen(row.fallback));
    }
    const auto padded = [](std::string text, std::size_t width) {
        text.resize(std::max(width, text.size()), ' ');
        return text + ' ';
    };
    std::string out = "Environment switches (name, type, default, scope, description):\n";
    for (const SwitchRow& row : kRows)
        out += "  " + padded(row.name, name_width) + padded(switch_type_name(row.type), 6) +
               padded(row.fallback, fallback_width) + padded(switch_scope_name(row.scope), 5) +
               row.description + "\n";
    out += "\nPer-game workarounds (name, switch, while unset, reason):\n";
    for (int id = 0; id < PSX_WORKAROUND_COUNT; ++id) {
        const GameWorkaround* fix = psx_game_workaround(GameWorkaroundId(id));
        out += std::string("  ") + fix->name + ": " + fix->switch_name + ", " + fix->unset + ". " +
               fix->reason + "\n";
    }
    out +=
        "\nA user or game switch may also be set in a [switches] table of settings.toml (in the\n"
        "program's settings folder) or of the game's game.toml, keyed by its name; debug\n"
        "switches only from the environment or the debug server (\"switch_set\"). The first of\n"
        "these wins: the debug server, the environment, game.toml, settings.toml, the default.\n";
    return out;
}

std::string switch_readme_table() {
    std::string out = "| Switch | Type | Default | Scope | Description |\n"
                      "|---|---|---|---|---|\n";
    for (const SwitchRow& row : kRows) {
        out += std::string("| `") + row.name + "` | " + switch_type_name(row.type) + " | " +
               row.fallback + " | " + switch_scope_name(row.scope) + " | " + row.description +
               " |\n";
    }
    return out;
}

std::string workaround_readme_table() {
    std::string out = "| Workaround | Switch | While unset | Where | Reason |\n"
                      "|---|---|---|---|---|\n";
    for (int id = 0; id < PSX_WORKAROUND_COUNT; ++id) {
        const GameWorkaround* fix = psx_game_workaround(GameWorkaroundId(id));
        out += std::string("| ") + fix->name + " | `" + fix->switch_name + "`" +
               (fix->alias ? std::string(" (or `") + fix->alias + "`)" : std::string()) + " | " +
               fix->unset + " | `" + fix->where + "` | " + fix->reason + " |\n";
    }
    return out;
}

} // namespace CorvaneV4
