// Loading one overlay library against its manifest, registering its functions, duplicate pairs,
// candidate-table shortfalls and libraries published while the game runs.
#include "overlay/overlay_loader.h"
#include "overlay/overlay_loader_state.h"
#include "platform/shared_library.h"
#include "core/layer_hooks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

// Libraries arrive by path from the lazy loader, or already mapped through prepare and commit;
// both ways meet in load_one_dll. It parses the manifest, turns away what the candidate table
// cannot hold, and lets load_checked verify the exports before initialising and registering
// anything. Accepted paths are listed so that they are not loaded again, and the position in
// s_dll_flush is the owner number given to the candidates. A manifest identical to one already
// registered under the same pair id is closed as a duplicate.
char s_loaded_paths[OVERLAY_MAX_LOADED][OVERLAY_PATH_CAP];
int s_nloaded_paths = 0;
OverlayFlushFn s_dll_flush[OVERLAY_OWNER_CAP];
// Owner number of the next library; it moves on only after a load that registered functions.
int s_ndlls = 0;
// Counts candidates turned away for lack of room, including those of libraries refused whole.
uint64_t s_cand_overflow = 0;
// Runs over all loads, so the figure in the load message is the total so far, not that of one
// library.
uint64_t s_no_manifest_total = 0;
uint64_t s_alias_count = 0;
// Set once the full candidate table has caused the release for the whole cache index, so that this
// happens a single time.
int s_capacity_drop = 0;
// Never 0, even after wrapping.
uint32_t s_lazy_generation = 1;

namespace {

struct LoadedPair {
    uint64_t pair_id;
    // A heap copy owned by this table, released by overlay_loader_forget_pairs.
    OverlayManifestEntry* entries;
    int count;
    int tier;
    int provenance;
};
LoadedPair s_loaded_pairs[OVERLAY_PAIR_CAP];
int s_loaded_pair_n = 0;

uint64_t s_load_us_total = 0, s_load_us_max = 0, s_load_us_last = 0;

// Guards the cached canonical root together with its ready flag.
std::mutex s_root_mutex;
bool s_root_ready = false;
char s_canonical_root[OVERLAY_PATH_CAP];

using Clock = std::chrono::steady_clock;

// Refused and duplicate loads are timed too, so the total covers more than the successful ones.
void record_load_time(Clock::time_point t0) {
    const uint64_t us =
        uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count());
    s_load_us_total += us;
    if (us > s_load_us_max) s_load_us_max = us;
    s_load_us_last = us;
}

// 2 for a "gcc" path component, 1 for "tcc", else 0.
int tier_of_path(const char* path) {
    int tier = 0;
    for (const char* p = path; *p;) {
        const char* end = std::strchr(p, '/');
        const size_t n = end ? size_t(end - p) : std::strlen(p);
        // Whole components are compared, so "gcc-x" does not count. A "gcc" found after a "tcc"
        // still wins, which is why only this case returns at once.
        if (n == 3 && std::strncmp(p, "gcc", 3) == 0) return 2;
        if (n == 3 && std::strncmp(p, "tcc", 3) == 0) tier = 1;
        if (!end) break;
        p = end + 1;
    }
    return tier;
}

// Order matters: the same functions listed in another order are not equal. Range starts are
// compared as physical addresses, so 0x80012000 equals 0xA0012000, while entry addresses must be
// identical.
bool entries_equal(const OverlayManifestEntry* a, const OverlayManifestEntry* b, int count) {
    for (int i = 0; i < count; ++i) {
        if (a[i].entry != b[i].entry || a[i].crc != b[i].crc || a[i].valid != b[i].valid ||
            a[i].range_count != b[i].range_count)
            return false;
        for (uint32_t r = 0; r < a[i].range_count; ++r)
            if ((a[i].range_start[r] & 0x1FFFFFFFu) != (b[i].range_start[r] & 0x1FFFFFFFu) ||
                a[i].range_len[r] != b[i].range_len[r])
                return false;
    }
    return true;
}

// Copies the root out under the lock, so the caller's text cannot change beneath it. A failure is
// not cached, and the next call tries again.
bool canonical_root(char* out) {
    std::lock_guard<std::mutex> lock(s_root_mutex);
    if (!s_root_ready) {
        if (!overlay_path_canonicalize(s_cache_root, s_canonical_root, sizeof s_canonical_root)) {
            loader_log("publication rejected: cache root %s does not canonicalize", s_cache_root);
            return false;
        }
        s_root_ready = true;
    }
    std::memcpy(out, s_canonical_root, sizeof s_canonical_root);
    return true;
}

// The canonical path lies strictly inside the canonical root and names a cache library.
bool inside_root_as_library(const char* canonical) {
    char root[OVERLAY_PATH_CAP];
    if (!canonical_root(root)) return false;
    // Trailing slashes are dropped so that the next character of the path must be the separator:
    // with root /a/cache, /a/cache2/x is outside.
    size_t n = std::strlen(root);
    while (n > 1 && root[n - 1] == '/')
        --n;
    if (std::strncmp(canonical, root, n) != 0 || canonical[n] != '/') return false;
    // The separator test above guarantees a slash, so strrchr cannot return null here.
    const char* name = std::strrchr(canonical, '/') + 1;
    const size_t len = std::strlen(name), suffix = std::strlen(OVERLAY_LIB_SUFFIX);
    if (!psx_overlay_cache_name_parse(name, nullptr, nullptr)) return false;
    // Two names of 8 characters joined by an underscore make 17, three make 26; other lengths are
    // refused.
    if (len == 17 + suffix) return name[8] == '_';
    return len == 26 + suffix && name[8] == '_' && name[17] == '_';
}

void append_loaded(const char* path) {
    if (s_nloaded_paths >= OVERLAY_MAX_LOADED) return;
    std::snprintf(s_loaded_paths[s_nloaded_paths++], OVERLAY_PATH_CAP, "%s", path);
}

// Everything after the manifest was read: the library's checks, initialisation and registration.
// Returns the registered count, -1 for an alias, 0 for a refusal.
int load_checked(const char* path, void* given, const OverlayManifestEntry* es, int count,
                 bool has_pair, uint64_t pair_id, int provenance, int tier, int cache_index,
                 Clock::time_point t0) {
    // Only provisional: load_one_dll advances s_ndlls after a positive result, so a refused
    // library leaves its number to the next one.
    const int owner = s_ndlls;
    if (cache_index >= 0) overlay_image_warm_release(cache_index);
    void* h = given;
    // A handle passed in belongs to this function from here on and is closed on refusal, just like
    // one opened here.
    if (!h) {
        std::string why;
        h = platform::library_open(path, &why);
        if (!h) {
            loader_log("dlopen(%s) failed: %s", path, why.c_str());
            record_load_time(t0);
            return 0;
        }
    }
    if (cache_index >= 0) overlay_image_warm_release(cache_index);
    // Good for the checks made before init: nothing is registered yet, so closing the library
    // undoes everything.
    auto refuse = [&] {
        platform::library_close(h);
        record_load_time(t0);
        return 0;
    };
    auto abi = reinterpret_cast<int (*)()>(platform::library_symbol(h, "overlay_abi"));
    // A library without the export counts as version 0.
    const int abi_value = abi ? abi() : 0;
    if (abi_value != OVERLAY_ABI_VERSION) {
        loader_log("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X \xE2\x80\x94 rejecting "
                   "without pathname deletion",
                   path, unsigned(abi_value), unsigned(OVERLAY_ABI_VERSION));
        return refuse();
    }
    auto pair_fn = reinterpret_cast<uint64_t (*)()>(platform::library_symbol(h, "overlay_pair_id"));
    // Manifest and library must both carry a pair id, and the same one, or both carry none.
    // Otherwise they come from different builds.
    if (bool(pair_fn) != has_pair || (pair_fn && pair_fn() != pair_id)) {
        loader_log("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication "
                   "may be in progress)",
                   path);
        return refuse();
    }
    auto init = reinterpret_cast<void (*)(OverlayRuntimeCallbacks*)>(
        platform::library_symbol(h, "overlay_init"));
    if (!init) {
        loader_log("no overlay_init in %s", path);
        return refuse();
    }
    for (int i = 0; i < count; ++i) {
        char name[16];
        // Entry 0x80012340 needs an export called func_80012340. One missing name refuses the
        // library before any of its functions is registered.
        std::snprintf(name, sizeof name, "func_%08X", es[i].entry);
        if (!platform::library_symbol(h, name)) {
            loader_log("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path,
                       name);
            return refuse();
        }
    }
    auto flush =
        reinterpret_cast<OverlayFlushFn>(platform::library_symbol(h, "overlay_flush_cycles"));
    if (!flush) {
        loader_log("no ABI-v11 cycle flush export in %s", path);
        return refuse();
    }
    // Tested before init, so the duplicate's code is neither initialised nor registered and the
    // earlier candidates go on serving.
    if (has_pair && loaded_pair_find(tier, provenance, pair_id, es, count) >= 0) {
        ++s_alias_count;
        loader_log("validated duplicate overlay pair in %s -- reusing canonical candidate bundle",
                   path);
        platform::library_close(h);
        record_load_time(t0);
        return -1;
    }
    if (owner >= OVERLAY_OWNER_CAP) {
        loader_log("overlay DLL owner table full for %s", path);
        return refuse();
    }
    // All or nothing: with 5 records free, a manifest of 8 functions is refused whole and all 8
    // are counted as overflow.
    if (OVERLAY_CAND_CAP - s_cand_n < count) {
        s_cand_overflow += uint64_t(count);
        loader_log("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest "
                   "candidates); native coverage is falling back to the interpreter",
                   int(OVERLAY_CAND_CAP), path, count);
        return refuse();
    }
    struct Export {
        // The exports are gathered first, so a library whose export table cannot be read is
        // refused before init runs.
        std::string name;
        void* address;
    };
    std::vector<Export> exports;
    if (!platform::library_exports(h, [&](const char* n, void* a) { exports.push_back({n, a}); })) {
        loader_log("no export dir in %s", path);
        return refuse();
    }
    // The callbacks go in before the first function is registered, so no candidate exists without
    // them.
    init(&s_callbacks);
    s_dll_flush[owner] = flush;
    int registered = 0;
    const uint64_t overflow_before = s_cand_overflow;
    for (const Export& x : exports) {
        uint32_t value = 0;
        // Takes func_ followed by eight hex digits, 13 characters in all; other exports such as
        // overlay_init are passed over.
        if (x.name.size() != 13 || x.name.compare(0, 5, "func_") != 0 ||
            !parse_hex8(x.name.c_str() + 5, &value) || value == 0)
            continue;
        const OverlayManifestEntry* match = nullptr;
        for (int i = 0; i < count && !match; ++i)
            if (es[i].entry == value) match = &es[i];
        // Without ranges there is nothing to check against RAM, so the function is counted and
        // left out.
        if (!match || match->range_count == 0) {
            ++s_no_manifest_total;
            continue;
        }
        // The table is keyed by physical address: 0x80012340 is registered as 0x00012340.
        registered +=
            cand_register(value & 0x1FFFFFFFu, reinterpret_cast<OverlayGeneratedFn>(x.address),
                          match, owner, tier);
    }
    // Remembered only when complete. A later duplicate would otherwise be dropped in favour of a
    // set with functions missing.
    if (has_pair && registered == count) loaded_pair_commit(tier, provenance, pair_id, es, count);
    const uint64_t dropped = s_cand_overflow - overflow_before;
    if (dropped == 0)
        loader_log("loaded %s -> %d candidates (%u no-manifest)", path, registered,
                   unsigned(s_no_manifest_total));
    else
        loader_log("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; "
                   "native coverage is falling back to the interpreter. Raise CAND_CAP.",
                   int(OVERLAY_CAND_CAP), path, registered, (unsigned long long)dropped);
    record_load_time(t0);
    if (registered == 0) {
        // The flush pointer leads into the library, so it must go before the library is closed.
        s_dll_flush[owner] = nullptr;
        platform::library_close(h);
        return 0;
    }
    return registered;
}

} // namespace

extern "C" {

int overlay_loaded_path_listed(const char* path) {
    for (int i = 0; i < s_nloaded_paths; ++i)
        if (std::strcmp(s_loaded_paths[i], path) == 0) return 1;
    return 0;
}

// Skips 0 on wrapping, keeping the number nonzero.
void overlay_loader_advance_generation(void) {
    if (++s_lazy_generation == 0) s_lazy_generation = 1;
}

// Takes over the handle on every path, refusals included, so the caller must not close it. Returns
// the number of functions registered, -1 for a duplicate and 0 for a refusal. It does not look at
// the load freeze itself; callers test that first.
int load_one_dll(const char* path, void* handle) {
    if (!path) {
        platform::library_close(handle);
        return 0;
    }
    // Must come before the load: append_loaded silently drops a path when the list is full, and
    // the library would then not be recognised as loaded.
    if (s_nloaded_paths >= OVERLAY_MAX_LOADED) {
        loader_log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. "
                   "Raise MAX_LOADED_DLLS.",
                   int(OVERLAY_MAX_LOADED), path);
        platform::library_close(handle);
        return 0;
    }
    int tier = tier_of_path(path);
    const int ci = overlay_cache_find(path);
    // The cache index's own kind overrides the tier read from the path.
    if (ci >= 0) tier = s_cache_idx[ci].kind;
    const Clock::time_point t0 = Clock::now();
    char manifest[800 + 8];
    // The path is cut at 800 characters, and the spare 8 bytes leave room for the longer manifest
    // ending.
    std::snprintf(manifest, sizeof manifest, "%.800s", path);
    const size_t n = std::strlen(manifest), suffix = std::strlen(OVERLAY_LIB_SUFFIX);
    // The manifest lies beside the library: the library suffix is replaced by .ranges. A path
    // without that suffix is taken as the manifest itself.
    if (n >= suffix && std::strcmp(manifest + n - suffix, OVERLAY_LIB_SUFFIX) == 0)
        std::strcpy(manifest + n - suffix, ".ranges");
    int count = 0, has_pair = 0, provenance = 0;
    uint64_t pair_id = 0;
    OverlayManifestEntry* es = parse_manifest(manifest, &count, &pair_id, &has_pair, &provenance);
    if (!es || count == 0) {
        loader_log("no/empty manifest %s \xE2\x80\x94 DLL left to interpreter", manifest);
        std::free(es);
        platform::library_close(handle);
        return 0;
    }
    const int pair_index = has_pair ? loaded_pair_find(tier, provenance, pair_id, es, count) : -1;
    // A known pair needs no new candidate records, so it skips the room check and can be
    // recognised as a duplicate even with a full table.
    if (ci >= 0 && pair_index < 0) {
        int need = count;
        bool refused = false;
        if (s_cand_n >= OVERLAY_CAND_CAP) {
            const OverlayCacheEntry& e = s_cache_idx[ci];
            refused = e.suppressed != 0;
            // With the table already full, the count comes from the cache index rather than the
            // manifest, and is at least 1 so that the shortfall test does not ignore it.
            need = e.registered_count > 0 ? e.registered_count : e.function_count;
            if (need < 1) need = 1;
        }
        if (refused || cache_entry_suppress_for_shortfall(ci, need)) {
            std::free(es);
            platform::library_close(handle);
            return 0;
        }
    }
    const int result =
        load_checked(path, handle, es, count, has_pair != 0, pair_id, provenance, tier, ci, t0);
    std::free(es);
    // A duplicate is listed as well, so it is not opened again. A refused path stays unlisted and
    // may be tried later.
    if (result != 0) {
        overlay_loader_advance_generation();
        append_loaded(path);
    }
    // Only now is the owner number taken; a duplicate is closed and needs none.
    if (result > 0) ++s_ndlls;
    return result;
}

int loaded_pair_find(int tier, int provenance, uint64_t pair_id, const OverlayManifestEntry* es,
                     int count) {
    // Libraries with provenance -1 are neither stored nor found, so they are not treated as
    // duplicates.
    if (provenance == -1) return -1;
    for (int i = 0; i < s_loaded_pair_n; ++i) {
        const LoadedPair& p = s_loaded_pairs[i];
        // The pair id alone does not decide: tier, provenance and the whole manifest must agree
        // too.
        if (p.tier == tier && p.provenance == provenance && p.pair_id == pair_id &&
            p.count == count && entries_equal(p.entries, es, count))
            return i;
    }
    return -1;
}

void loaded_pair_commit(int tier, int provenance, uint64_t pair_id, const OverlayManifestEntry* es,
                        int count) {
    // With the table full, the pair is simply not remembered; a later duplicate then loads as a
    // library of its own.
    if (provenance == -1 || count <= 0 || s_loaded_pair_n >= OVERLAY_PAIR_CAP) return;
    if (loaded_pair_find(tier, provenance, pair_id, es, count) >= 0) return;
    auto* copy = static_cast<OverlayManifestEntry*>(
        std::malloc(sizeof(OverlayManifestEntry) * size_t(count)));
    if (!copy) return;
    // Copied because load_one_dll frees its entries after the load.
    std::memcpy(copy, es, sizeof(OverlayManifestEntry) * size_t(count));
    s_loaded_pairs[s_loaded_pair_n++] = {pair_id, copy, count, tier, provenance};
}

// Returns 1 when the library must not be loaded because too few candidate records are free. The
// mark stays on the index entry, so the lazy selection passes it over and the shortfall is counted
// and logged once. With 5 records free, a need of 8 suppresses it and a need of 5 does not.
int cache_entry_suppress_for_shortfall(int cache_index, int need) {
    if (need <= 0 || cache_index < 0 || cache_index >= s_cache_idx_count) return 0;
    OverlayCacheEntry& e = s_cache_idx[cache_index];
    if (e.suppressed) return 1;
    const int free_records = OVERLAY_CAND_CAP - s_cand_n;
    if (free_records >= need) return 0;
    // While some records remain, smaller libraries may still fit, so only this entry is released.
    // The first shortfall with no record left releases the whole index, later ones again just
    // their own entry.
    if (s_cand_n < OVERLAY_CAND_CAP || s_capacity_drop) {
        overlay_image_warm_release(cache_index);
    } else {
        for (int i = 0; i < OVERLAY_CACHE_IDX_CAP; ++i)
            overlay_image_warm_release(i);
        s_capacity_drop = 1;
    }
    e.suppressed = 1;
    s_cand_overflow += uint64_t(need);
    loader_log("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d "
               "slots remain); native coverage is falling back to the interpreter",
               int(OVERLAY_CAND_CAP), e.path, need, free_records);
    return 1;
}

// Needed whenever s_cache_root changes; until then, published paths are measured against the old
// root.
void overlay_loader_forget_canonical_root(void) {
    std::lock_guard<std::mutex> lock(s_root_mutex);
    s_root_ready = false;
    s_canonical_root[0] = 0;
}

// Fills canonical_out, which must hold OVERLAY_PATH_CAP bytes. The buffer may have been written
// even when the answer is 0.
int published_path_valid(const char* path, char* canonical_out) {
    if (!path || !*path || !s_active || !canonical_out) return 0;
    if (!overlay_path_canonicalize(path, canonical_out, OVERLAY_PATH_CAP)) return 0;
    return inside_root_as_library(canonical_out);
}

// Opens and checks a published library without registering anything. The record returned belongs
// to the caller, who must hand it to either commit or discard, since both free it. Null means
// refused.
PreparedOverlayLibrary* overlay_loader_prepare_published(const char* path) {
    char canonical[OVERLAY_PATH_CAP];
    if (!published_path_valid(path, canonical)) return nullptr;
    // A library filed under another configuration's folder would run in this session and never
    // be found by the next one's cache scan: the command that made it is misconfigured.
    uint32_t filed = 0;
    if (overlay_cache_filed_hash(canonical, &filed) && filed != overlay_cache_config_hash()) {
        std::fprintf(stderr,
                     "corvane: overlay library %s refused: it is filed under configuration hash "
                     "%08x, but this configuration's hash is %08x (the compile command must use "
                     "--config-hash %08x)\n",
                     canonical, unsigned(filed), unsigned(overlay_cache_config_hash()),
                     unsigned(overlay_cache_config_hash()));
        return nullptr;
    }
    auto* rec =
        static_cast<PreparedOverlayLibrary*>(std::calloc(1, sizeof(PreparedOverlayLibrary)));
    if (!rec) return nullptr;
    const int fd = open(canonical, O_RDONLY | O_CLOEXEC);
    struct stat st;
    // The path is derived again from the open descriptor and must pass the root and name test once
    // more, since the name may have changed since the first check.
    bool ok = fd >= 0 && fstat(fd, &st) == 0 &&
              overlay_path_canonicalize_handle(fd, rec->path, sizeof rec->path) &&
              inside_root_as_library(rec->path);
    if (ok) {
        // The descriptor pins the checked file; the library mapped from the same path must be
        // that very file, or the name was replaced in between.
        rec->handle = platform::library_open(rec->path);
        unsigned long long dev = 0, ino = 0;
        // Inode numbers are unique only within one device, so both must agree.
        ok = rec->handle && platform::library_file_identity(rec->handle, &dev, &ino) &&
             dev == st.st_dev && ino == st.st_ino;
        if (!ok) platform::library_close(rec->handle);
    }
    // Closed only after the comparison: while the file is open, its inode number cannot pass to
    // another file.
    if (fd >= 0) close(fd);
    if (!ok) {
        std::free(rec);
        return nullptr;
    }
    return rec;
}

// Consumes the record in every case. Returns what load_one_dll returns, or 0 when the load is not
// allowed now.
int overlay_loader_commit_published(PreparedOverlayLibrary* prepared) {
    if (!prepared) return 0;
    void* h = prepared->handle;
    // The handle has passed to h, so the record no longer owns it.
    prepared->handle = nullptr;
    int result = 0;
    char canonical[OVERLAY_PATH_CAP];
    // Tested again because time may have passed since preparation: loading may be frozen, the root
    // changed, or the same path loaded by another route.
    if (s_load_freeze || g_layer_hooks.state.netplay_resimulating() ||
        !published_path_valid(prepared->path, canonical) || overlay_loaded_path_listed(canonical))
        platform::library_close(h);
    else
        result = load_one_dll(canonical, h);
    std::free(prepared);
    return result;
}

// The other end for a prepared record: closes the library without registering any function.
void overlay_loader_discard_prepared(PreparedOverlayLibrary* prepared) {
    if (!prepared) return;
    platform::library_close(prepared->handle);
    std::free(prepared);
}

void overlay_loader_rescan(void) {
    if (!s_active || s_load_freeze || g_layer_hooks.state.netplay_resimulating()) return;
    scan_cache_dir();
    load_bios_resident_shards();
    // Comes last, so the new generation number stands for the index as just rescanned.
    overlay_loader_advance_generation();
}

// Nothing is erased here; only the generation number moves on.
void overlay_loader_clear_lazy_miss(void) {
    overlay_loader_advance_generation();
}

// Any nonzero flag is stored as 1. The freeze stops lazy loads, commits of published libraries and
// rescans; libraries already loaded stay registered.
int overlay_loader_set_load_freeze(int flag) {
    s_load_freeze = flag ? 1 : 0;
    return s_load_freeze;
}

int overlay_loader_load_frozen(void) {
    return s_load_freeze;
}

void overlay_loader_load_times(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us) {
    if (total_us) *total_us = s_load_us_total;
    if (max_us) *max_us = s_load_us_max;
    if (last_us) *last_us = s_load_us_last;
}

// Frees the manifest copies and zeroes the load times as well. The libraries and their candidates
// are untouched, but a later duplicate of a forgotten pair is no longer recognised.
void overlay_loader_forget_pairs(void) {
    for (int i = 0; i < s_loaded_pair_n; ++i)
        std::free(s_loaded_pairs[i].entries);
    s_loaded_pair_n = 0;
    s_load_us_total = s_load_us_max = s_load_us_last = 0;
}

} // extern "C"
