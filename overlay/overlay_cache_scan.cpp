// Indexing the overlay cache: the library index, the interface check of each tier directory, the
// lazy manifest index and the preload of BIOS-resident libraries.
#include "core/code_coherence.h"
#include "overlay/overlay_loader_state.h"
#include "overlay/overlay_native.h"
#include "platform/atomic_file.h"
#include "platform/shared_library.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

// Builds the picture of the on-disk cache that the loader works from. scan_cache_dir lists the
// library-named files of each tier directory, drops those whose interface version does not fit,
// and then turns the manifests beside the remaining libraries into lazy entries. Those entries are
// chained by address hash, by library and by RAM page through integer indexes into fixed arrays,
// with -1 ending a chain. Lazy entries store cache indexes, so libraries must be dropped before
// manifests are indexed. load_bios_resident_shards relies on the counts this leaves behind and
// therefore runs after a scan.
OverlayCacheEntry s_cache_idx[OVERLAY_CACHE_IDX_CAP];
int s_cache_idx_count = 0;
LazyManifestEntry s_lazy_man[OVERLAY_LAZY_CAP];
int s_lazy_man_n = 0;
int32_t s_lazy_entry_head[65536];
int32_t s_lazy_entry_tail[65536];
int32_t s_lazy_bundle_head[OVERLAY_CACHE_IDX_CAP];
int32_t s_lazy_page_head[OVERLAY_RAM_PAGES];
int32_t s_lazy_page_tail[OVERLAY_RAM_PAGES];
OverlayLazyLink s_lazy_range_links[OVERLAY_LAZY_LINK_CAP];
int s_lazy_range_link_n = 0;
int s_lazy_man_overflow = 0;
uint32_t s_exact_entry_bitmap[65536 / 4];

namespace {

constexpr uint32_t kRamBytes = 0x200000;
constexpr const char kResidentMagic[] = "corvane bios resident shard v1";

bool ends_with(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Library-named files of a directory, sorted so that every scan sees them in one order.
std::vector<std::string> library_names(const char* directory) {
    std::vector<std::string> names;
    // A directory that cannot be opened yields an empty list, so callers treat a tier that was
    // never created like one holding no libraries.
    if (DIR* d = opendir(directory)) {
        while (dirent* e = readdir(d))
            if (psx_overlay_cache_name_parse(e->d_name, nullptr, nullptr))
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The library path with its suffix replaced.
std::string sibling(const char* library_path, const char* suffix) {
    std::string p = library_path;
    // With ".ranges", "/c/a.so" becomes "/c/a.ranges"; a path lacking the library suffix simply
    // has the new one appended.
    if (ends_with(p, OVERLAY_LIB_SUFFIX)) p.resize(p.size() - std::strlen(OVERLAY_LIB_SUFFIX));
    return p + suffix;
}

// Addresses outside the 2 MB of RAM or not word aligned are ignored, which keeps the array index
// in bounds. For 0x10004 the word number is 0x4001, so bit 1 of element 0x200 is set. The change
// notice goes out even when the bit was already set.
void set_exact_bit(uint32_t physical) {
    if (physical < kRamBytes && !(physical & 3)) {
        const uint32_t w = physical >> 2;
        s_exact_entry_bitmap[w >> 5] |= 1u << (w & 31);
        overlay_loader_entries_changed();
    }
}

// Empties the lazy index by resetting counts and chain ends; old array elements stay in place but
// nothing reaches them any more. The chain ends need -1 because 0 is a valid index. The bitmap is
// shared with registered candidates, so the caller has to set their bits again afterwards.
void clear_lazy_index() {
    std::memset(s_exact_entry_bitmap, 0, sizeof s_exact_entry_bitmap);
    overlay_loader_entries_changed();
    s_lazy_man_n = 0;
    s_lazy_man_overflow = 0;
    s_lazy_range_link_n = 0;
    std::fill(std::begin(s_lazy_entry_head), std::end(s_lazy_entry_head), -1);
    std::fill(std::begin(s_lazy_entry_tail), std::end(s_lazy_entry_tail), -1);
    std::fill(std::begin(s_lazy_bundle_head), std::end(s_lazy_bundle_head), -1);
    std::fill(std::begin(s_lazy_page_head), std::end(s_lazy_page_head), -1);
    std::fill(std::begin(s_lazy_page_tail), std::end(s_lazy_page_tail), -1);
}

// Links a lazy entry to every RAM page of a range once; false when the links ran out.
bool link_pages(int lazy, uint32_t start, uint32_t length, std::vector<uint8_t>& linked) {
    // A range outside RAM or of zero length has nothing to link, which is not a failure. The
    // length test also keeps the subtraction below from going under the start.
    if (start >= kRamBytes || length == 0) return true;
    const uint32_t first = start >> 12;
    // The last byte decides the last page: start 0x1FF0 with length 0x20 ends at 0x200F and so
    // covers pages 1 and 2. The 64-bit sum cannot wrap, and the clamp holds a range that runs past
    // RAM to page 511.
    const uint32_t last =
        std::min<uint32_t>((uint64_t(start) + length - 1) >> 12, OVERLAY_RAM_PAGES - 1);
    for (uint32_t page = first; page <= last; ++page) {
        if (linked[page]) continue;
        if (s_lazy_range_link_n >= OVERLAY_LAZY_LINK_CAP) return false;
        linked[page] = 1;
        const int l = s_lazy_range_link_n++;
        s_lazy_range_links[l] = {lazy, -1};
        // Links are appended at the tail, so a page lists its functions in the order they were
        // indexed.
        if (s_lazy_page_tail[page] >= 0)
            s_lazy_range_links[s_lazy_page_tail[page]].next = l;
        else
            s_lazy_page_head[page] = l;
        s_lazy_page_tail[page] = l;
    }
    return true;
}

// Indexes one library's manifest; false when a lazy table ran out.
bool index_manifest(int ci) {
    OverlayCacheEntry& ce = s_cache_idx[ci];
    // Counts are cleared first because a rescan visits entries that may still hold the results of
    // an earlier one.
    ce.function_count = ce.registered_count = 0;
    ce.has_manifest = 0;
    if (!ends_with(ce.path, OVERLAY_LIB_SUFFIX)) return true;
    int count = 0;
    OverlayManifestEntry* es =
        parse_manifest(sibling(ce.path, ".ranges").c_str(), &count, nullptr, nullptr, nullptr);
    // A refused manifest leaves has_manifest at 0 but does not stop the scan; only a full lazy
    // table returns false.
    if (!es) return true;
    ce.has_manifest = 1;
    ce.function_count = count;
    bool ok = true;
    std::vector<uint8_t> linked(OVERLAY_RAM_PAGES);
    for (int i = 0; i < count && ok; ++i) {
        const OverlayManifestEntry& e = es[i];
        // Skipped entries still count in function_count but not in registered_count, and
        // load_bios_resident_shards uses that difference to pass over libraries that are only
        // partly indexed.
        if (!e.valid || e.range_count == 0) continue;
        // The bit is set before the capacity test, so the function that no longer fits in the
        // table is still marked as a possible native entry.
        set_exact_bit(e.entry & 0x1FFFFFFFu);
        if (s_lazy_man_n >= OVERLAY_LAZY_CAP) {
            s_lazy_man_overflow = 1;
            ok = false;
            break;
        }
        const int l = s_lazy_man_n++;
        const uint32_t h = overlay_entry_hash(e.entry);
        // The new entry goes in front of both its hash chain and its library chain, taking the old
        // heads as its successors. Check state 255 makes it count as never checked.
        s_lazy_man[l] = {ci, e, 0, 255, s_lazy_entry_head[h], s_lazy_bundle_head[ci]};
        s_lazy_bundle_head[ci] = l;
        s_lazy_entry_head[h] = l;
        // Because insertion is at the head, the first entry of a bucket stays its tail, so the
        // tail is written only while the bucket is empty.
        if (s_lazy_entry_tail[h] < 0) s_lazy_entry_tail[h] = l;
        ++ce.registered_count;
        // The page marks are per function: two ranges of one function on the same page share a
        // link, while another function needs its own.
        std::fill(linked.begin(), linked.end(), 0);
        for (uint32_t r = 0; r < e.range_count; ++r) {
            const uint32_t start = e.range_start[r] & 0x1FFFFFFFu;
            overlay_watch_set_range(start, e.range_len[r]);
            // Running out of links stops all further indexing, yet the entry already added stays
            // in the table, linked only to the pages reached so far.
            if (!link_pages(l, start, e.range_len[r], linked)) {
                s_lazy_man_overflow = 1;
                ok = false;
                break;
            }
        }
    }
    std::free(es);
    return ok;
}

// Fills the gap with the last entry, so removal is cheap but changes that entry's index. Any index
// held across this call may name a different library.
void remove_cache_entry(int i) {
    s_cache_idx[i] = s_cache_idx[--s_cache_idx_count];
    std::memset(&s_cache_idx[s_cache_idx_count], 0, sizeof(OverlayCacheEntry));
}

} // namespace

extern "C" {

void overlay_cache_tag(char* out, size_t capacity) {
    std::snprintf(out, capacity, "cg%d_%08x_gc%08x_f%u", int(OVERLAY_CODEGEN_VERSION),
                  OVERLAY_CODEGEN_HASH, s_config_hash, 0u);
}

uint32_t overlay_cache_config_hash(void) {
    return s_config_hash;
}

// Reads the hash out of the folder directly above the library, which must carry this build's code
// generator version and hash. The configuration hash itself is not compared, so libraries filed
// under another configuration are recognised too.
int overlay_cache_filed_hash(const char* library_path, uint32_t* out_hash) {
    if (!library_path) return 0;
    const std::string path = library_path;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return 0;
    const size_t before = path.rfind('/', slash - 1);
    const std::string folder = path.substr(before == std::string::npos ? 0 : before + 1,
                                           slash - (before == std::string::npos ? 0 : before + 1));
    int version = 0;
    unsigned codegen = 0, hash = 0, flavor = 0;
    char tail = 0;
    // The extra %c catches trailing text: an exact tag gives four conversions, while a tag
    // followed by "x" gives five and is refused.
    if (std::sscanf(folder.c_str(), "cg%d_%8x_gc%8x_f%u%c", &version, &codegen, &hash, &flavor,
                    &tail) != 4 ||
        version != int(OVERLAY_CODEGEN_VERSION) || codegen != OVERLAY_CODEGEN_HASH)
        return 0;
    if (out_hash) *out_hash = hash;
    return 1;
}

int overlay_cache_tier_dir(const char* tier, char* out, size_t capacity) {
    if (!s_cache_root[0] || !s_game_id[0]) return 0;
    char tag[64];
    overlay_cache_tag(tag, sizeof tag);
    const int n = std::snprintf(out, capacity, "%s/%s/%s/%s/%s", s_cache_root, s_game_id, tier,
                                OVERLAY_ARCH, tag);
    // Truncated output counts as failure, since a shortened path could name some other directory.
    return n > 0 && size_t(n) < capacity;
}

// Compares the text exactly, so two spellings of one file count as different libraries. Callers
// build paths as directory, slash, name to keep them comparable.
int overlay_cache_find(const char* path) {
    for (int i = 0; i < s_cache_idx_count; ++i)
        if (std::strcmp(s_cache_idx[i].path, path) == 0) return i;
    return -1;
}

int cache_path_is_bios_resident(const char* library_path) {
    if (!library_path) return 0;
    FILE* f = std::fopen(sibling(library_path, ".resident").c_str(), "rb");
    if (!f) return 0;
    char buf[256];
    // Only the first 255 bytes are searched, so the marker text has to lie entirely within them.
    // The search goes by length, so zero bytes before the marker do not end it.
    const size_t n = std::fread(buf, 1, 255, f);
    std::fclose(f);
    buf[n] = 0;
    return memmem(buf, n, kResidentMagic, sizeof kResidentMagic - 1) != nullptr;
}

void scan_one_cache_dir(const char* directory, int kind) {
    for (const std::string& name : library_names(directory)) {
        if (s_cache_idx_count >= OVERLAY_CACHE_IDX_CAP) {
            loader_log(
                "*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED \xE2\x80\x94 "
                "their regions will run interpreted. Raise CACHE_IDX_CAP.",
                int(OVERLAY_CACHE_IDX_CAP), directory);
            return;
        }
        char path[OVERLAY_PATH_CAP];
        const int n = std::snprintf(path, sizeof path, "%s/%s", directory, name.c_str());
        // Paths already indexed are skipped, which lets a rescan add new files without duplicating
        // entries or disturbing existing ones.
        if (n <= 0 || size_t(n) >= sizeof path || overlay_cache_find(path) >= 0) continue;
        OverlayCacheEntry& e = s_cache_idx[s_cache_idx_count++];
        std::memset(&e, 0, sizeof e);
        // library_names has already accepted this name with the same parser, so the result needs
        // no check here.
        psx_overlay_cache_name_parse(name.c_str(), &e.region, &e.region_crc);
        struct stat st;
        // The time is kept in nanoseconds and stays 0 when the file cannot be examined.
        if (stat(path, &st) == 0)
            e.mtime = uint64_t(st.st_mtim.tv_sec) * 1000000000u + uint64_t(st.st_mtim.tv_nsec);
        e.kind = uint8_t(kind);
        std::memcpy(e.path, path, size_t(n) + 1);
        e.bios_resident = cache_path_is_bios_resident(path);
    }
}

// Opens every library in the directory once and asks for its interface version, dropping
// mismatches from the index but leaving the files on disk. The marker file carries the version in
// its name, so a build with another version does its own sweep.
void abi_preflight_sweep(const char* directory) {
    char marker[OVERLAY_PATH_CAP + 32];
    std::snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", directory,
                  unsigned(OVERLAY_ABI_VERSION));
    struct stat st;
    if (stat(marker, &st) == 0) return;
    int rejected = 0, kept = 0;
    for (const std::string& name : library_names(directory)) {
        const std::string path = std::string(directory) + "/" + name;
        // A library that cannot be opened or lacks the symbol keeps -1 and is rejected like one
        // with a wrong version.
        int abi = -1;
        if (void* h = platform::library_open(path.c_str())) {
            if (auto fn = reinterpret_cast<int (*)()>(platform::library_symbol(h, "overlay_abi")))
                abi = fn();
            platform::library_close(h);
        }
        if (abi == OVERLAY_ABI_VERSION) {
            ++kept;
            continue;
        }
        ++rejected;
        const int i = overlay_cache_find(path.c_str());
        if (i >= 0) remove_cache_entry(i);
    }
    // No marker is written while anything was rejected: the stale files are still there, a later
    // scan lists them again, and the sweep must run again to remove them.
    if (rejected) {
        loader_log("abi preflight: rejected %d stale DLL(s), kept %d in %s", rejected, kept,
                   directory);
        return;
    }
    platform::write_file_atomic(marker, "", 0);
}

void warn_on_cgtag_mismatch(const char* tier) {
    if (!s_cache_root[0] || !s_game_id[0]) return;
    char tag[64];
    overlay_cache_tag(tag, sizeof tag);
    const std::string platform_dir =
        std::string(s_cache_root) + "/" + s_game_id + "/" + tier + "/" + OVERLAY_ARCH;
    std::vector<std::string> others;
    if (DIR* d = opendir(platform_dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, "cg", 2) == 0 && std::strcmp(e->d_name, tag) != 0)
                others.push_back(e->d_name);
        closedir(d);
    }
    std::sort(others.begin(), others.end());
    // Empty sibling folders are passed over; only those that hold library-named files show that
    // compiled code went under another tag.
    for (const std::string& other : others)
        if (!library_names((platform_dir + "/" + other).c_str()).empty())
            loader_log("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist "
                       "under %s/%s. The autocompile is writing to a DIFFERENT codegen/config hash "
                       "than this runtime reads -> ALL overlays run INTERPRETED (slow). Fix "
                       "overlay_autocompile_cmd's --recompiler/--runtime-include to match THIS "
                       "build's framework.",
                       tier, tag, tier, other.c_str());
}

void scan_cache_dir(void) {
    static const struct {
        const char* name;
        int kind;
    } kTiers[] = {{"gcc", 2}, {"tcc", 1}};
    // The gcc tier goes first, so it gets index slots before tcc does, and each sweep frees the
    // slots of rejected libraries before the next tier is listed.
    for (const auto& t : kTiers) {
        char dir[OVERLAY_PATH_CAP];
        if (!overlay_cache_tier_dir(t.name, dir, sizeof dir)) continue;
        scan_one_cache_dir(dir, t.kind);
        abi_preflight_sweep(dir);
    }
    // Entries kept from an earlier scan were skipped above, so their resident flag is refreshed
    // here in case the marker file has come or gone.
    for (int i = 0; i < s_cache_idx_count; ++i)
        s_cache_idx[i].bios_resident = cache_path_is_bios_resident(s_cache_idx[i].path);
    clear_lazy_index();
    bool indexing = true;
    for (int i = 0; i < s_cache_idx_count; ++i) {
        if (indexing) {
            // After the first overflow, the remaining libraries are recorded as having no manifest
            // and no functions, so that no counts from an earlier scan survive.
            indexing = index_manifest(i);
        } else {
            s_cache_idx[i].function_count = s_cache_idx[i].registered_count = 0;
            s_cache_idx[i].has_manifest = 0;
        }
    }
    // clear_lazy_index wiped the bits of functions that are already registered, so they are
    // restored here.
    for (int c = 0; c < s_cand_n; ++c)
        set_exact_bit(s_cand[c].entry);
    if (s_cache_idx_count == 0) {
        warn_on_cgtag_mismatch("gcc");
        warn_on_cgtag_mismatch("tcc");
    }
    if (overlay_env_set("PSX_OVERLAY_CACHE_INVENTORY")) {
        std::fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n",
                     s_cache_idx_count, OVERLAY_ARCH);
        for (int i = 0; i < s_cache_idx_count; ++i) {
            const OverlayCacheEntry& e = s_cache_idx[i];
            const char* slash = std::strrchr(e.path, '/');
            std::fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i,
                         slash ? slash + 1 : e.path, e.region, e.registered_count,
                         e.bios_resident ? ", BIOS-resident" : "");
        }
        std::fflush(stderr);
    }
}

void load_bios_resident_shards(void) {
    int libraries = 0, candidates = 0;
    for (int i = 0; i < s_cache_idx_count; ++i) {
        const OverlayCacheEntry& e = s_cache_idx[i];
        // Preloads only libraries whose manifest was indexed in full: with 10 functions listed and
        // 9 registered, the library is left out. Suppressed and already loaded libraries are
        // passed over as well.
        if (!e.bios_resident || e.function_count <= 0 || e.function_count != e.registered_count ||
            e.suppressed || overlay_loaded_path_listed(e.path))
            continue;
        const int got = load_one_dll(e.path, nullptr);
        if (got > 0) {
            ++libraries;
            candidates += got;
        }
    }
    if (libraries)
        loader_log("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", libraries,
                   candidates);
}

} // extern "C"
