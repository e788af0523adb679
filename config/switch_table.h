#pragma once
// The table of the runtime's environment switches (rows in switch_list.h) and typed reads of
// them. Reads go through the cached switch reader, so psx_env_reset_cache applies to them too.
#include <cstddef>
#include <string>

namespace CorvaneV4 {

enum class SwitchType { flag, number, text };
enum class SwitchScope { user, game, debug };

struct SwitchRow {
    const char* name;
    SwitchType type;
    const char* fallback; // what the program does while the variable is unset
    SwitchScope scope;
    const char* description;
};

// Every row, in name order.
const SwitchRow* switch_rows(std::size_t* count);
// The row of `name`, or null when the table has none.
const SwitchRow* switch_find(const char* name);
const char* switch_type_name(SwitchType type);
const char* switch_scope_name(SwitchScope scope);

// Typed reads of a switch that has a row; a name without one is a programming fault and stops
// the program, so a switch cannot be read without being listed.
bool switch_flag(const char* name);
long long switch_number(const char* name, long long fallback);
const char* switch_text(const char* name);

// The table as `corvane --help-switches` prints it: one aligned line per switch.
std::string switch_help_text();
// The table as the README's Markdown section lists it.
std::string switch_readme_table();
// The per-game workarounds (config/game_workarounds.h) as the README's Markdown section lists them.
std::string workaround_readme_table();

} // namespace CorvaneV4
