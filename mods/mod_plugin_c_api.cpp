// What trusted plugins may ask of the runtime: option values and resources of the active plan,
// guest memory, the mod memory regions and the widescreen margin.
#include "core/code_coherence.h"
#include "core/fntrace.h"
#include "core/memory.h"
#include "gpu/widescreen_config.h"
#include "mods/mod_plugin_interface.h"
#include "mods/mod_runtime_state.h"

#include <cstring>
#include <string>

using namespace CorvaneV4;

namespace {

// Empty output first, so every refusal leaves an empty text behind.
bool start_output(char* out, uint32_t size) {
    if (!out || size == 0) return false;
    out[0] = 0;
    return true;
}

int copy_out(const std::string& value, char* out, uint32_t size) {
    // The terminating zero needs room too: a 7-character value fits in 8 bytes but not in 7.
    // Nothing is cut short; a value that does not fit leaves the empty text from start_output.
    if (value.empty() || value.size() + 1 > size) return 0;
    std::memcpy(out, value.c_str(), value.size() + 1);
    return 1;
}

// Both conditions are needed, since a plan that ended with errors has ok false and no items.
bool plan_active() {
    const RuntimeMods& mods = runtime_mods();
    return mods.initialized && mods.active.ok;
}

} // namespace

extern "C" {

int psx_mod_game_started(void) {
    return fntrace_is_game_started();
}

int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id,
                         char* out, uint32_t size) {
    // start_output stands first so that the text is already cleared when a later test in this
    // chain fails.
    if (!start_output(out, size) || !package_id || !feature_id || !option_id || !plan_active())
        return 0;
    return copy_out(runtime_mods().manager.feature_option_value(package_id, feature_id, option_id),
                    out, size);
}

int psx_mod_current_resource_path(const char* resource_id, char* out, uint32_t size) {
    if (!start_output(out, size) || !resource_id || !*resource_id || !plan_active()) return 0;
    const RuntimeMods& mods = runtime_mods();
    // Resource ids are looked up only within the package and feature of the running plugin, so two
    // features can use the same id for different files.
    const ModResolution::Plugin* plugin = mods.current_plugin;
    if (!plugin) return 0;
    for (const auto& r : mods.active.resources)
        if (r.package == plugin->package && r.feature == plugin->feature && r.id == resource_id)
            return copy_out(r.path.string(), out, size);
    return 0;
}

uint8_t psx_mod_read_byte(uint32_t address) {
    return static_cast<uint8_t>(psx_read_byte(address));
}

uint16_t psx_mod_read_half(uint32_t address) {
    return static_cast<uint16_t>(psx_read_half(address));
}

uint32_t psx_mod_read_word(uint32_t address) {
    return psx_read_word(address);
}

void psx_mod_write_byte(uint32_t address, uint8_t value) {
    psx_write_byte(address, value);
}

void psx_mod_write_half(uint32_t address, uint16_t value) {
    psx_write_half(address, value);
}

void psx_mod_write_word(uint32_t address, uint32_t value) {
    psx_write_word(address, value);
}

// Stores the word before marking it as changed. The mask drops the top three address bits, so
// 0x80010000 and 0xA0010000 both mark the four bytes from 0x00010000.
void psx_mod_write_code_word(uint32_t address, uint32_t value) {
    psx_write_word(address, value);
    dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, 4);
}

// Callers have to test for 0, which means no block was handed out.
uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment) {
    return psx_mod_memory_alloc(length, alignment);
}

uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment) {
    return psx_mod_gpu_dma_memory_alloc(length, alignment);
}

int psx_mod_widescreen_x_margin(void) {
    return psx_ws_x_margin();
}

} // extern "C"
