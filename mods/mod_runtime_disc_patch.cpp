#include "mods/mod_runtime_disc_patch.h"

#include "mods/mod_runtime_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace CorvaneV4;

namespace {

enum class PassResult { untouched, patched, rejected };

// One view of the sector: raw (2,352 bytes per sector) or user data (2,048).
PassResult patch_pass(RuntimeMods& mods, uint32_t lba, bool raw, uint8_t* buf, uint64_t size) {
    const ModSectorIndex& write_index = raw ? mods.raw_write_index : mods.user_write_index;
    const ModSectorIndex& overlay_index = raw ? mods.raw_overlay_index : mods.user_overlay_index;
    const auto writes = write_index.find(lba);
    const auto overlays = overlay_index.find(lba);
    if (writes == write_index.end() && overlays == overlay_index.end())
        return PassResult::untouched;
    const ModPatchTarget view = raw ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user;
    const uint64_t start = static_cast<uint64_t>(lba) * size;
    const uint64_t end = start + size;
    const auto inside = [&](const ModResolution::Write& w) {
        return w.target == view && start <= w.offset && w.offset + w.expected.size() <= end;
    };
    if (writes != write_index.end()) {
        // Every guard of the sector first, so a failing one leaves the pass's bytes untouched.
        for (uint64_t i : writes->second) {
            const auto& w = mods.active.writes[i];
            if (!inside(w)) continue;
            const uint64_t at = w.offset - start;
            if (w.expected.empty() ||
                std::memcmp(buf + at, w.expected.data(), w.expected.size()) == 0)
                continue;
            std::fprintf(stderr,
                         "corvane: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard "
                         "failed; disc overlay disabled)\n",
                         mods.active.fingerprint.c_str(), lba, static_cast<size_t>(at));
            mods.disc_plan_rejected = true;
            return PassResult::rejected;
        }
        for (uint64_t i : writes->second) {
            const auto& w = mods.active.writes[i];
            if (!inside(w)) continue;
            const uint64_t at = w.offset - start;
            if (w.fields.empty())
                std::memcpy(buf + at, w.replace.data(), w.replace.size());
            else
                for (const auto& f : w.fields)
                    std::memcpy(buf + at + f.offset, f.bytes.data(), f.bytes.size());
        }
    }
    if (overlays != overlay_index.end())
        for (uint64_t i : overlays->second) {
            const auto& o = mods.active.overlays[i];
            const uint64_t from = std::max(start, o.offset);
            const uint64_t to = std::min(end, o.offset + o.payload.size());
            if (from < to)
                std::memcpy(buf + (from - start), o.payload.data() + (from - o.offset), to - from);
        }
    return PassResult::patched;
}

} // namespace

extern "C" int mod_runtime_patch_disc_sector(uint32_t lba, int whole_sector, uint8_t* buf,
                                             int size) {
    RuntimeMods& mods = runtime_mods();
    if (!mods.initialized || !mods.disc_patches_enabled || mods.disc_plan_rejected || size <= 0 ||
        !buf)
        return 0;
    const bool raw = whole_sector != 0;
    const PassResult first = patch_pass(mods, lba, raw, buf, static_cast<uint64_t>(size));
    if (first == PassResult::rejected) return 0;
    bool touched = first == PassResult::patched;
    // A Mode 2 Form 1 data sector read whole also shows the user-data patches at byte 24.
    if (raw && size >= 2072 && buf[15] == 2 && (buf[18] & 0x20) == 0) {
        const PassResult second = patch_pass(mods, lba, false, buf + 24, 2048);
        if (second == PassResult::rejected) return 0;
        touched = touched || second == PassResult::patched;
    }
    return touched ? 1 : 0;
}
