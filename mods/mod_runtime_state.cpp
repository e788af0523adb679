#include "mods/mod_runtime_state.h"

#include "mods/mod_stock_image.h"

namespace CorvaneV4 {

RuntimeMods& runtime_mods() {
    static RuntimeMods mods;
    return mods;
}

namespace {

constexpr uint64_t kRawSectorBytes = 2352;
constexpr uint64_t kUserSectorBytes = 2048;

void index_range(ModSectorIndex& index, uint64_t offset, uint64_t length, uint64_t sector_bytes,
                 uint64_t item) {
    if (length == 0) return;
    const uint64_t first = offset / sector_bytes;
    const uint64_t last = (offset + length - 1) / sector_bytes;
    for (uint64_t s = first; s <= last; ++s)
        index[static_cast<uint32_t>(s)].push_back(item);
}

} // namespace

void rebuild_sector_indexes(RuntimeMods& mods) {
    mods.raw_write_index.clear();
    mods.user_write_index.clear();
    mods.raw_overlay_index.clear();
    mods.user_overlay_index.clear();
    const auto& writes = mods.active.writes;
    for (uint64_t i = 0; i < writes.size(); ++i) {
        const auto& w = writes[i];
        if (w.target == ModPatchTarget::disc_raw)
            mods.raw_write_index[static_cast<uint32_t>(w.offset / kRawSectorBytes)].push_back(i);
        else if (w.target == ModPatchTarget::disc_user)
            mods.user_write_index[static_cast<uint32_t>(w.offset / kUserSectorBytes)].push_back(i);
    }
    const auto& overlays = mods.active.overlays;
    for (uint64_t i = 0; i < overlays.size(); ++i) {
        const auto& o = overlays[i];
        if (o.target == ModPatchTarget::disc_raw)
            index_range(mods.raw_overlay_index, o.offset, o.payload.size(), kRawSectorBytes, i);
        else if (o.target == ModPatchTarget::disc_user)
            index_range(mods.user_overlay_index, o.offset, o.payload.size(), kUserSectorBytes, i);
    }
}

void ensure_disc_fingerprint(RuntimeMods& mods) {
    if (mods.disc_fingerprint_read || mods.disc_path.empty() ||
        !mods.manager.resolve_reads_disc_fingerprint())
        return;
    std::string digest;
    if (!cached_image_sha256(mods.disc_path, mods.manager.root / "cache" / "stock_images.txt",
                             digest, nullptr))
        digest.clear();
    mods.disc_fingerprint = digest;
    mods.disc_fingerprint_read = true;
}

void clear_active_plan(RuntimeMods& mods) {
    mods.active = ModResolution{};
    mods.last_resolution = ModResolution{};
    rebuild_sector_indexes(mods);
    mods.effective_disc_path.clear();
    mods.main_plan_done = false;
    mods.boot_plan_rejected = false;
    mods.disc_patches_enabled = false;
    mods.disc_plan_rejected = false;
    mods.current_plugin = nullptr;
}

} // namespace CorvaneV4
