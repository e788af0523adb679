#include "mods/mod_runtime_session.h"

#include "mods/dispatch_hooks.h"
#include "mods/mod_derived_disc.h"
#include "mods/mod_runtime_state.h"
#include "mods/mod_stock_image.h"

#include <cstdio>

namespace CorvaneV4 {

namespace {

bool fail(RuntimeMods& mods, std::string message, std::string& error) {
    mods.last_error = std::move(message);
    error = mods.last_error;
    return false;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    return text;
}

} // namespace

bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id,
                            uint32_t entry_pc, const std::string& stock_exe, std::string& error) {
    RuntimeMods& mods = runtime_mods();
    mods.manager.set_root({});
    clear_active_plan(mods);
    mods.game_id.clear();
    mods.last_error.clear();
    mods.exe_fingerprint.clear();
    mods.disc_fingerprint.clear();
    mods.disc_fingerprint_read = false;
    mods.disc_path.clear();
    mods.entry_address = 0;
    mods.initialized = false;

    mods.manager.set_root(mods_root);
    mods.game_id = game_id;
    mods.entry_address = entry_pc & 0x1FFFFFFFu;
    std::string why;
    if (!mods.manager.scan(&why) || !mods.manager.load_state(&why)) return fail(mods, why, error);
    if (!file_sha256(stock_exe, mods.exe_fingerprint, nullptr) || stock_exe.empty())
        mods.exe_fingerprint.clear();
    mods.last_error.clear();
    // A selected mod whose manifest stopped reading is left out, but never silently: the
    // launcher shows the first, and every launch names them all.
    const std::vector<std::string> unreadable = mods.manager.unreadable_selected();
    if (!unreadable.empty())
        mods.last_error = "selected mod left out, its manifest does not read: " + unreadable[0];
    mod_layer_hooks_install();
    mods.initialized = true;
    error.clear();
    return true;
}

bool mod_runtime_commit(const std::string& disc_path, std::string& error) {
    RuntimeMods& mods = runtime_mods();
    error.clear();
    if (!mods.initialized) return true;
    const std::filesystem::path disc(disc_path);
    if (disc != mods.disc_path) {
        mods.disc_path = disc;
        mods.disc_fingerprint.clear();
        mods.disc_fingerprint_read = false;
    }
    ensure_disc_fingerprint(mods);
    ModResolution plan =
        mods.manager.resolve(mods.game_id, mods.exe_fingerprint, mods.disc_fingerprint, true);
    mods.last_resolution = plan;
    if (!plan.ok) return fail(mods, joined(plan.errors), error);
    for (const std::string& line : mods.manager.unreadable_selected())
        std::fprintf(stderr, "corvane: selected mod left out, its manifest does not read: %s\n",
                     line.c_str());
    for (const std::string& line : plan.left_out)
        std::fprintf(stderr, "corvane: %s\n", line.c_str());

    std::string why;
    for (const auto& overlay : plan.overlays)
        if (!overlay.expected_sha256.empty() && !prove_overlay(mods.disc_path, overlay, &why))
            return fail(mods, why, error);
    std::filesystem::path effective;
    if (!plan.derived_discs.empty() &&
        !ensure_derived_disc(mods.manager.root, plan.fingerprint, plan.derived_discs.front(),
                             mods.disc_path, effective, &why))
        return fail(mods, why, error);
    if (!mods.manager.save_state(&why)) return fail(mods, why, error);

    mods.active = std::move(plan);
    rebuild_sector_indexes(mods);
    mods.effective_disc_path = effective;
    mods.main_plan_done = false;
    mods.boot_plan_rejected = false;
    mods.last_error.clear();
    return true;
}

bool mod_runtime_clear_for_netplay(std::string& error) {
    RuntimeMods& mods = runtime_mods();
    if (mods.initialized) {
        clear_active_plan(mods);
        mods.last_error.clear();
        std::printf("corvane: mods cleared for netplay (vanilla session)\n");
        std::fflush(stdout);
    }
    error.clear();
    return true;
}

const std::filesystem::path& mod_runtime_effective_disc_path() {
    return runtime_mods().effective_disc_path;
}

const std::string& mod_runtime_fingerprint() {
    return runtime_mods().active.fingerprint;
}

} // namespace CorvaneV4
