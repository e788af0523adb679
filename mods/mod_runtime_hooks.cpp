// The points where the running machine meets the active plan: the boot hook that patches the
// main executable once, the restore hook after a savestate load, and the plugin calls.
#include "mods/mod_runtime_hooks.h"

#include "media/disc/iso_flat.h"
#include "mods/dispatch_hooks.h"
#include "mods/mod_runtime_disc_patch.h"
#include "mods/mod_guest_bus.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"

#include <cstdio>
#include <map>

using namespace CorvaneV4;

namespace {

// Writes one main-executable write and tells the code cache what changed.
void write_main_exe(const ModGuestBus& bus, const ModResolution::Write& w) {
    const uint32_t base = static_cast<uint32_t>(w.offset);
    if (w.fields.empty()) {
        for (size_t i = 0; i < w.replace.size(); ++i)
            bus.write_byte(base + static_cast<uint32_t>(i), w.replace[i]);
        bus.mark_code_changed(base & 0x1FFFFFFFu, static_cast<uint32_t>(w.replace.size()));
        return;
    }
    for (const auto& f : w.fields) {
        const uint32_t at = base + static_cast<uint32_t>(f.offset);
        for (size_t i = 0; i < f.bytes.size(); ++i)
            bus.write_byte(at + static_cast<uint32_t>(i), f.bytes[i]);
        bus.mark_code_changed(at & 0x1FFFFFFFu, static_cast<uint32_t>(f.bytes.size()));
    }
}

// Writes every main-executable write; how many there were.
size_t write_all_main_exe(const ModResolution& plan) {
    const ModGuestBus& bus = mod_guest_bus();
    size_t written = 0;
    for (const auto& w : plan.writes)
        if (w.target == ModPatchTarget::main_exe) {
            write_main_exe(bus, w);
            ++written;
        }
    return written;
}

template <typename Accept>
bool first_guard_failure(const ModResolution& plan, Accept accept, uint32_t* failed_at) {
    const ModGuestBus& bus = mod_guest_bus();
    for (const auto& w : plan.writes) {
        if (w.target != ModPatchTarget::main_exe) continue;
        for (size_t i = 0; i < w.expected.size(); ++i) {
            const uint32_t address = static_cast<uint32_t>(w.offset) + static_cast<uint32_t>(i);
            const uint8_t live = static_cast<uint8_t>(bus.read_byte(address));
            if (!accept(address, live, w.expected[i])) {
                *failed_at = address;
                return true;
            }
        }
    }
    return false;
}

void call_plugins(void (*invoke)(const std::string&)) {
    RuntimeMods& mods = runtime_mods();
    if (!mods.initialized || !mods.active.ok) return;
    for (const auto& plugin : mods.active.plugins) {
        mods.current_plugin = &plugin;
        invoke(plugin.id);
        mods.current_plugin = nullptr;
    }
}

} // namespace

extern "C" void mod_runtime_on_dispatch(uint32_t target) {
    RuntimeMods& mods = runtime_mods();
    if (!mods.initialized || mods.main_plan_done || (target & 0x1FFFFFFFu) != mods.entry_address)
        return;
    uint32_t failed_at = 0;
    // Every guard is tested before the first byte is written: a plan applies whole or not at all.
    if (first_guard_failure(
            mods.active, [](uint32_t, uint8_t live, uint8_t want) { return live == want; },
            &failed_at)) {
        std::fprintf(stderr,
                     "corvane: mod plan %s rejected at 0x%08X (expected-byte guard failed; "
                     "booting unmodified)\n",
                     mods.active.fingerprint.c_str(), failed_at);
        mods.main_plan_done = true;
        mods.boot_plan_rejected = true;
        return;
    }
    write_all_main_exe(mods.active);
    mods.main_plan_done = true;
    if (!mods.active.writes.empty()) {
        std::printf("corvane: applied mod plan %s\n", mods.active.fingerprint.c_str());
        std::fflush(stdout);
    }
}

extern "C" void mod_runtime_on_savestate_loaded(void) {
    RuntimeMods& mods = runtime_mods();
    if (!mods.initialized || !mods.active.ok) return;
    // A plan the boot hook refused stays off: this run's executable is not the one it was made
    // for, whatever the restored memory holds.
    if (mods.boot_plan_rejected) return;
    if (!mods.main_plan_done) {
        std::map<uint32_t, uint8_t> patched;
        for (const auto& w : mods.active.writes) {
            if (w.target != ModPatchTarget::main_exe) continue;
            const uint32_t base = static_cast<uint32_t>(w.offset);
            for (size_t i = 0; i < w.replace.size(); ++i)
                patched[base + static_cast<uint32_t>(i)] = w.replace[i];
            for (const auto& f : w.fields)
                for (size_t i = 0; i < f.bytes.size(); ++i)
                    patched[base + static_cast<uint32_t>(f.offset) + static_cast<uint32_t>(i)] =
                        f.bytes[i];
        }
        uint32_t failed_at = 0;
        const auto accept = [&patched](uint32_t address, uint8_t live, uint8_t want) {
            if (live == want) return true;
            const auto it = patched.find(address);
            return it != patched.end() && it->second == live;
        };
        if (first_guard_failure(mods.active, accept, &failed_at)) {
            std::fprintf(stderr,
                         "corvane: mod plan %s rejected after savestate restore at 0x%08X "
                         "(expected-byte guard failed)\n",
                         mods.active.fingerprint.c_str(), failed_at);
            return;
        }
    }
    const size_t written = write_all_main_exe(mods.active);
    mods.main_plan_done = true;
    if (written > 0) {
        std::printf("corvane: reapplied mod plan %s after savestate restore\n",
                    mods.active.fingerprint.c_str());
        std::fflush(stdout);
    }
}

extern "C" void mod_runtime_enable_disc_patches(void) {
    runtime_mods().disc_patches_enabled = true;
    iso_set_sector_patch(mod_runtime_patch_disc_sector);
}

extern "C" void mod_runtime_activate_plugins(void) {
    call_plugins(mod_invoke_activation_plugin);
}

extern "C" void mod_runtime_on_vblank(void) {
    call_plugins(mod_invoke_vblank_plugin);
}
