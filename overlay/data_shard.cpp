// Data shards: recording a guest call's memory footprint, replaying it, and its ".dss" files.
#include "overlay/data_shard.h"

#include "core/code_coherence.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/exception_entry.h"
#include "core/memory.h"
#include "core/util/crc32.h"
#include "core/util/log.h"
#include "overlay/overlay_cache.h"
#include "platform/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Rounding up gives 513 pages: 512 for the 2 MiB of RAM and page 512, of which only 1024 bytes
// exist. Code that clears or scans a page must clip it to DS_FLAT_BYTES.
constexpr uint32_t kFlatPages = (DS_FLAT_BYTES + 4095) / 4096; // the scratchpad is one short page
constexpr char kMagic[4] = {'P', 'D', 'S', '2'};
constexpr char kOldMagic[4] = {'P', 'D', 'S', '1'};

// Running totals, zeroed by ds_reset. The last five fields split the poisoned count by cause, and
// a capture is counted under its first cause only.
struct Stats {
    uint64_t enters, replays, armed, ok, poisoned, verify_fail, bytes_replayed, cyc_credited;
    uint32_t shards, last_key, last_poison_key;
    uint32_t mmio, dma, thread, budget, stale;
} s_st;

// Heads of singly linked lists that own their shards. push_shard inserts at the front, so the
// newest shard of a bucket is tried first.
DataShard* s_buckets[64];
// Entries whose files have been looked for, including those that had none. The first s_loaded_n
// slots are valid.
uint32_t s_loaded_keys[DS_MAX_LOADED_KEYS];
int s_loaded_n = 0;
char s_dir_buf[1024];
const char* s_cache_dir = nullptr;
int s_enabled = 0;

// Set once the running capture can no longer become a shard. Later accesses are then ignored, and
// the matching return discards what was collected.
int s_poisoned = 0;
uint32_t s_arm_key = 0;
CPUState* s_arm_cpu = nullptr;
// Stack pointer and return address at the start of the capture. psx_datashard_ret compares them to
// tell the recorded call's own return from those of calls inside it.
uint32_t s_arm_sp = 0, s_arm_ra = 0;
uint32_t s_arm_args[4];
uint64_t s_arm_cyc0 = 0;
// One flag byte per flat byte. The three buffers are allocated together on the first capture, so
// either all are set or all are null, and ds_reset keeps them.
uint8_t* s_rd_flag = nullptr;
uint8_t* s_wr_flag = nullptr;
// Value each byte had when the call first read it, meaningful only where s_rd_flag is set.
uint8_t* s_rd_orig = nullptr;
// The touched pages are kept both as flags and as a list, so clearing and scanning cost in
// proportion to what the call used and not to the whole 2 MiB.
uint8_t s_page_touched[kFlatPages];
uint32_t s_pages[kFlatPages];
uint32_t s_npages = 0;
uint32_t s_bytes_touched = 0;

// The order must match the counters array in poison, which is indexed by these values.
enum Cause { kMmio, kDma, kThread, kBudget, kStale };

// Instructions are four bytes apart, so the two low bits carry nothing and are dropped. Entry
// 0x80010008 gives 0x20004002, whose low six bits select bucket 2.
uint32_t bucket_of(uint32_t entry) {
    return (entry >> 2) & 63;
}

// Host address of a flat offset. RAM and scratchpad are separate host buffers, so the pointer must
// not be advanced across DS_SCRATCH_BASE; ranges are built never to cross it.
uint8_t* flat_ptr(uint32_t flat) {
    return flat < DS_SCRATCH_BASE ? ram + flat
                                  : psx_memory()->scratchpad + (flat - DS_SCRATCH_BASE);
}

// -1 for an address no replay could reproduce, -2 for constant BIOS ROM, else the flat offset.
int64_t flat_of(uint32_t address) {
    // Dropping the top three bits makes the cached and uncached views equal: 0x80001234 and
    // 0xA0001234 both become 0x1234.
    const uint32_t p = address & 0x1FFFFFFFu;
    // The 2 MiB of RAM repeat through the first 8 MiB, so 0x00201000 folds to 0x1000 and a mirror
    // access sets the same flags as a direct one.
    if (p <= 0x7FFFFF) return p & 0x1FFFFF;
    // The mask keeps all but the low ten bits, so just the 1 KiB scratchpad matches. 0x1F800010
    // becomes flat offset 0x200010.
    if ((address & 0x1FFFFC00u) == 0x1F800000u) return DS_SCRATCH_BASE + (p - 0x1F800000u);
    if (p < 0x1FC00000u) return -1;
    return -2;
}

// Only the first cause is recorded, and nothing happens outside a capture. Recording itself stays
// on, so the matching return is still recognised and does the clean-up.
void poison(Cause cause) {
    if (!g_ds_recording || s_poisoned) return;
    s_poisoned = 1;
    ++s_st.poisoned;
    s_st.last_poison_key = s_arm_key;
    uint32_t* counters[] = {&s_st.mmio, &s_st.dma, &s_st.thread, &s_st.budget, &s_st.stale};
    ++*counters[cause];
}

// The same accounting once recording has stopped.
void poison_after_stop(Cause cause) {
    // poison does nothing while the recording flag is clear, so the flag is raised just for this
    // one call.
    g_ds_recording = 1;
    poison(cause);
    g_ds_recording = 0;
}

// Called once for each newly set flag. A byte therefore counts at most twice, once as read and
// once as written.
void touch(uint32_t flat) {
    const uint32_t page = flat >> 12;
    if (!s_page_touched[page]) {
        s_page_touched[page] = 1;
        // The page flag lets a page in once, so the list cannot outgrow its kFlatPages slots.
        s_pages[s_npages++] = page;
    }
    if (++s_bytes_touched > DS_TOUCH_BUDGET) poison(kBudget);
}

// Works byte by byte, so an access that is unaligned or crosses a page or region edge needs no
// special case.
void note(uint32_t address, uint32_t length, bool write) {
    if (!g_ds_recording || s_poisoned) return;
    for (uint32_t i = 0; i < length; ++i) {
        const int64_t f = flat_of(address + i);
        // ROM contents cannot change between capture and replay, so there is nothing to verify or
        // restore.
        if (f == -2) continue;
        if (f < 0) {
            poison(kMmio);
            return;
        }
        const uint32_t flat = uint32_t(f);
        if (write) {
            // One flag is enough for repeated writes, because the final value is taken from memory
            // when the call returns.
            if (s_wr_flag[flat]) continue;
            s_wr_flag[flat] = 1;
        } else {
            // A byte the call wrote earlier is its own result and not an input. If it stores 5 and
            // reads it back, a replay must not demand that 5 was there beforehand.
            if (s_wr_flag[flat] || s_rd_flag[flat]) continue;
            s_rd_flag[flat] = 1;
            // The value has to be saved at the first read, since the call may overwrite the byte
            // before it returns.
            s_rd_orig[flat] = *flat_ptr(flat);
        }
        touch(flat);
        if (s_poisoned) return;
    }
}

// Wipes only the listed pages and lifts the poison mark, so callers must have tested s_poisoned
// before calling this. The flag buffers must exist if any page is listed.
void clear_touched() {
    for (uint32_t i = 0; i < s_npages; ++i) {
        const uint32_t base = s_pages[i] << 12;
        // For page 512 the base is 0x200000, and the minimum cuts the length to 0x400 so the
        // clearing stays inside the buffer.
        const uint32_t n = std::min<uint32_t>(4096, DS_FLAT_BYTES - base);
        std::memset(s_rd_flag + base, 0, n);
        std::memset(s_wr_flag + base, 0, n);
        s_page_touched[s_pages[i]] = 0;
    }
    s_npages = 0;
    s_bytes_touched = 0;
    s_poisoned = 0;
}

// Maximal runs of set flags over the touched pages, in address order. A run continues into the
// next page only when that page was touched too, and never from RAM into the scratchpad.
std::vector<DsRange> build_ranges(const uint8_t* flags) {
    std::vector<DsRange> out;
    out.reserve(64);
    // s_pages is in order of first touch, so a sorted copy is needed for runs to join across page
    // borders.
    std::vector<uint32_t> pages(s_pages, s_pages + s_npages);
    std::sort(pages.begin(), pages.end());
    bool open = false;
    for (uint32_t page : pages) {
        const uint32_t base = page << 12, end = std::min<uint32_t>(base + 4096, DS_FLAT_BYTES);
        // An open run ends exactly where the previously scanned page ended. If that is not this
        // base, an untouched page lies between: a run up to 0x1000 joins page 1 but not page 2.
        if (open && (out.back().offset + out.back().length != base || base == DS_SCRATCH_BASE))
            open = false;
        for (uint32_t f = base; f < end; ++f) {
            if (!flags[f]) {
                open = false;
                continue;
            }
            if (open)
                ++out.back().length;
            else
                out.push_back({f, 1});
            open = true;
        }
    }
    return out;
}

// Also frees a partly built shard: shards come from calloc, so a buffer that was never allocated
// is null and free ignores it.
void free_shard(DataShard* s) {
    if (!s) return;
    std::free(s->ranges);
    std::free(s->read_bytes);
    std::free(s->write_bytes);
    std::free(s);
}

void push_shard(DataShard* s) {
    const uint32_t b = bucket_of(s->entry);
    s->next = s_buckets[b];
    s_buckets[b] = s;
    ++s_st.shards;
}

// Writes the low byte first whatever the host's byte order, so files can move between machines;
// get32 is the inverse.
void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The fixed part is 4 bytes of magic, seven words, 4 argument words, 19 register words and the
// stack pointer: 4 + 28 + 16 + 76 + 4 = 128, DS_HEADER_BYTES. parse_file relies on the resulting
// offsets 32, 48 and 124. The CRC is not stored here, as the file name carries it.
std::string serialize(const DataShard& s) {
    std::string out(kMagic, 4);
    put32(out, s.entry);
    put32(out, uint32_t(s.cycles));
    put32(out, uint32_t(s.cycles >> 32));
    put32(out, s.read_count);
    put32(out, s.write_count);
    put32(out, s.read_total);
    put32(out, s.write_total);
    for (uint32_t a : s.args)
        put32(out, a);
    for (uint32_t r : s.regs)
        put32(out, r);
    put32(out, s.sp);
    for (uint32_t i = 0; i < s.read_count; ++i) {
        put32(out, s.ranges[i].offset);
        put32(out, s.ranges[i].length);
    }
    out.append(reinterpret_cast<const char*>(s.read_bytes), s.read_total);
    for (uint32_t i = 0; i < s.write_count; ++i) {
        put32(out, s.ranges[s.read_count + i].offset);
        put32(out, s.ranges[s.read_count + i].length);
    }
    out.append(reinterpret_cast<const char*>(s.write_bytes), s.write_total);
    return out;
}

// Ranges of a file: each non-empty, inside RAM or inside the scratchpad, summing to the total.
bool ranges_sound(const uint8_t* p, uint32_t count, uint32_t total) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The values are widened to 64 bits so that the sum cannot wrap: offset 0xFFFFFFFF with
        // length 2 gives 0x100000001 and is refused.
        const uint64_t off = get32(p + 8 * i), len = get32(p + 8 * i + 4);
        if (len == 0 || off + len > DS_FLAT_BYTES) return false;
        if (off < DS_SCRATCH_BASE && off + len > DS_SCRATCH_BASE) return false;
        sum += len;
    }
    // The total sizes the byte buffer that reads_match and ds_apply walk range by range, so an
    // unequal sum would take them past its end.
    return sum == total;
}

// A shard from a file's bytes, or null with the reason.
DataShard* parse_file(const std::string& bytes, uint32_t entry, uint32_t name_crc,
                      const char** why) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint64_t size = bytes.size();
    if (size >= 4 && std::memcmp(p, kOldMagic, 4) == 0) {
        *why = "older format without the stack pointer";
        return nullptr;
    }
    if (size < DS_HEADER_BYTES || std::memcmp(p, kMagic, 4) != 0) {
        *why = "no shard header";
        return nullptr;
    }
    if (get32(p + 4) != entry) {
        *why = "another entry";
        return nullptr;
    }
    const uint32_t nr = get32(p + 16), nw = get32(p + 20), rt = get32(p + 24), wt = get32(p + 28);
    // Capping the four values first keeps the size sum below small and the later allocations
    // bounded.
    if (nr > DS_FLAT_BYTES || nw > DS_FLAT_BYTES || rt > DS_FLAT_BYTES || wt > DS_FLAT_BYTES) {
        *why = "counts out of bounds";
        return nullptr;
    }
    // The match must be exact, which lets the section pointers below be used without further
    // bounds checks. One 4-byte read range and one 8-byte write range need 128 + 8 + 4 + 8 + 8 =
    // 156 bytes.
    if (size != uint64_t(DS_HEADER_BYTES) + 8ull * nr + rt + 8ull * nw + wt) {
        *why = "size differs from the header";
        return nullptr;
    }
    // ds_apply charges all these cycles in one loop, so an absurd value would stall the replay.
    if ((uint64_t(get32(p + 8)) | uint64_t(get32(p + 12)) << 32) > DS_MAX_CYCLES) {
        *why = "cycles out of bounds";
        return nullptr;
    }
    // The sections follow each other as read ranges, read bytes, write ranges, write bytes, in the
    // order serialize emits them.
    const uint8_t* rr = p + DS_HEADER_BYTES;
    const uint8_t* rb = rr + 8ull * nr;
    const uint8_t* wr = rb + rt;
    const uint8_t* wb = wr + 8ull * nw;
    if (!ranges_sound(rr, nr, rt) || !ranges_sound(wr, nw, wt)) {
        *why = "bad ranges";
        return nullptr;
    }
    if (crc32_compute(rb, rt) != name_crc) {
        *why = "read bytes differ from the name's CRC";
        return nullptr;
    }
    auto* s = static_cast<DataShard*>(std::calloc(1, sizeof(DataShard)));
    if (!s) return nullptr;
    s->entry = entry;
    s->cycles = uint64_t(get32(p + 8)) | uint64_t(get32(p + 12)) << 32;
    s->read_count = nr;
    s->write_count = nw;
    s->read_total = rt;
    s->write_total = wt;
    for (int i = 0; i < 4; ++i)
        s->args[i] = get32(p + 32 + 4 * i);
    for (int i = 0; i < DS_RESULT_REGS; ++i)
        s->regs[i] = get32(p + 48 + 4 * i);
    s->sp = get32(p + 124);
    s->crc = name_crc;
    // The extra element keeps the request above zero. malloc(0) may return null, and a call that
    // reads or writes nothing would then look like an allocation failure.
    s->ranges = static_cast<DsRange*>(std::malloc(sizeof(DsRange) * (size_t(nr) + nw + 1)));
    s->read_bytes = static_cast<uint8_t*>(std::malloc(size_t(rt) + 1));
    s->write_bytes = static_cast<uint8_t*>(std::malloc(size_t(wt) + 1));
    if (!s->ranges || !s->read_bytes || !s->write_bytes) {
        free_shard(s);
        return nullptr;
    }
    for (uint32_t i = 0; i < nr; ++i)
        s->ranges[i] = {get32(rr + 8 * i), get32(rr + 8 * i + 4)};
    for (uint32_t i = 0; i < nw; ++i)
        s->ranges[nr + i] = {get32(wr + 8 * i), get32(wr + 8 * i + 4)};
    std::memcpy(s->read_bytes, rb, rt);
    std::memcpy(s->write_bytes, wb, wt);
    return s;
}

// A file that cannot be opened yields an empty string, which parse_file then rejects for lacking a
// header.
std::string read_whole(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        while (size_t n = std::fread(buf, 1, sizeof buf, f))
            out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// Adds every usable shard file of one entry to the memory lists. Does nothing without a directory.
void load_files(uint32_t entry) {
    if (!s_cache_dir) return;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%08X_", entry);
    std::vector<std::string> names;
    if (DIR* d = opendir(s_cache_dir)) {
        while (dirent* e = readdir(d)) {
            const size_t n = std::strlen(e->d_name);
            // A name is eight hex digits, an underscore, eight more digits and the extension, as
            // in 80012340_1A2B3C4D.dss: 21 characters, with the CRC at 9 and the extension at 17.
            if (n == 21 && std::strncmp(e->d_name, prefix, 9) == 0 &&
                std::strcmp(e->d_name + 17, ".dss") == 0)
                names.push_back(e->d_name);
        }
        closedir(d);
    }
    // readdir promises no order, so sorting makes the list order, and with it the choice between
    // matching shards, repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        uint32_t crc = 0;
        const char* why = "unreadable name";
        DataShard* s =
            parse_hex8(name.c_str() + 9, &crc)
                ? parse_file(read_whole(std::string(s_cache_dir) + "/" + name), entry, crc, &why)
                : nullptr;
        // One bad file is reported and skipped; the remaining ones still load.
        if (!s) {
            psx_log_warn("data shard %s/%s ignored: %s", s_cache_dir, name.c_str(), why);
            continue;
        }
        push_shard(s);
    }
}

bool key_loaded(uint32_t entry) {
    for (int i = 0; i < s_loaded_n; ++i)
        if (s_loaded_keys[i] == entry) return true;
    return false;
}

// read_bytes holds the ranges' contents end to end, so the pointer moves on by each range's
// length. A shard without reads matches on its key alone.
bool reads_match(const DataShard& s) {
    const uint8_t* bytes = s.read_bytes;
    for (uint32_t i = 0; i < s.read_count; ++i) {
        const DsRange& r = s.ranges[i];
        if (std::memcmp(flat_ptr(r.offset), bytes, r.length) != 0) return false;
        bytes += r.length;
    }
    return true;
}

// Slots 0-14 take r1-r15, then come r24, r25, HI and LO; ds_apply must undo exactly this order. By
// the MIPS calling convention r16-r23 and r28-r30 come back from a call unchanged, so they are not
// kept.
void store_regs(const CPUState* cpu, uint32_t* regs) {
    for (int r = 1; r <= 15; ++r)
        regs[r - 1] = cpu->gpr[r];
    regs[15] = cpu->gpr[24];
    regs[16] = cpu->gpr[25];
    regs[17] = cpu->hi;
    regs[18] = cpu->lo;
}

// Creates each parent in turn, for "/a/b" first "/a" and then the whole path. Starting at 1 skips
// a leading slash, and errors are ignored since an existing directory is also reported as one.
void make_dirs(const char* path) {
    std::string p = path;
    for (size_t i = 1; i < p.size(); ++i)
        if (p[i] == '/') mkdir(p.substr(0, i).c_str(), 0755);
    mkdir(p.c_str(), 0755);
}

} // namespace

extern "C" {

void ds_init(const char* cache_root, const char* game_id) {
    // Stays null until the whole path is known to fit, because a null directory is what switches
    // file access off.
    s_cache_dir = nullptr;
    if (!cache_root || !game_id || !*cache_root || !*game_id) return;
    const int n =
        std::snprintf(s_dir_buf, sizeof s_dir_buf, "%s/%s/datashards", cache_root, game_id);
    // A truncated path would name some other directory, so it is refused.
    if (n <= 0 || size_t(n) >= sizeof s_dir_buf) return;
    make_dirs(s_dir_buf);
    s_cache_dir = s_dir_buf;
}

void ds_set_enabled(int flag) {
    s_enabled = flag ? 1 : 0;
}
int ds_enabled(void) {
    return s_enabled;
}

// Tries a replay first and otherwise starts a capture, which psx_datashard_ret finishes. In both
// capture cases it returns 0, so the guest function runs normally.
int psx_datashard_enter(CPUState* cpu, uint32_t entry) {
    if (!s_enabled || !cpu) return 0;
    ++s_st.enters;
    s_st.last_key = entry;
    if (g_ds_recording) {
        // Captures do not nest: an inner call simply runs and its accesses count towards the outer
        // one. The same entry again, or another CPU state, cannot be told from a missed return, so
        // it poisons the capture.
        if (cpu == s_arm_cpu && entry != s_arm_key) return 0; // nested inside the recorded call
        poison(kStale);
        return 0;
    }
    // Files of at most 256 entries are loaded, each once; later entries use memory only.
    if (!key_loaded(entry) && s_loaded_n < DS_MAX_LOADED_KEYS) {
        // Noted before loading, so an entry without files does not cause a directory scan on each
        // call.
        s_loaded_keys[s_loaded_n++] = entry;
        load_files(entry);
    }
    for (DataShard* s = s_buckets[bucket_of(entry)]; s; s = s->next) {
        // The stack pointer belongs to the key because the call's stack accesses are stored at
        // fixed offsets; with another stack pointer they would land in the wrong frame. r4-r7 are
        // the argument registers.
        if (s->entry != entry || s->sp != cpu->gpr[29] ||
            std::memcmp(s->args, &cpu->gpr[4], sizeof s->args) != 0)
            continue;
        if (!reads_match(*s)) {
            // Several shards can share a key and differ in the values they read, so the search
            // goes on after a mismatch.
            ++s_st.verify_fail;
            continue;
        }
        ++s->replays;
        ++s_st.replays;
        ds_apply(cpu, s);
        // The body is skipped, and with it its jump back, so the return is done here.
        cpu->pc = cpu->gpr[31];
        return 1;
    }
    if (!s_rd_flag) {
        s_rd_flag = static_cast<uint8_t*>(std::calloc(DS_FLAT_BYTES, 1));
        s_wr_flag = static_cast<uint8_t*>(std::calloc(DS_FLAT_BYTES, 1));
        s_rd_orig = static_cast<uint8_t*>(std::calloc(DS_FLAT_BYTES, 1));
        // Freed and nulled together, so the next call tries again from scratch and never sees a
        // partial set.
        if (!s_rd_flag || !s_wr_flag || !s_rd_orig) {
            std::free(s_rd_flag);
            std::free(s_wr_flag);
            std::free(s_rd_orig);
            s_rd_flag = s_wr_flag = s_rd_orig = nullptr;
            return 0;
        }
    }
    clear_touched();
    s_arm_cpu = cpu;
    s_arm_key = entry;
    s_arm_sp = cpu->gpr[29];
    s_arm_ra = cpu->gpr[31];
    std::memcpy(s_arm_args, &cpu->gpr[4], sizeof s_arm_args);
    s_arm_cyc0 = psx_get_cycle_count();
    // Switched on last, when the key, the start cycle and the cleared flags are all in place.
    g_ds_recording = 1;
    ++s_st.armed;
    return 0;
}

void psx_datashard_ret(CPUState* cpu) {
    // A call made inside the recorded one returns with a different stack pointer or return address
    // and is ignored here.
    if (!g_ds_recording || cpu != s_arm_cpu || cpu->gpr[29] != s_arm_sp || cpu->gpr[31] != s_arm_ra)
        return;
    g_ds_recording = 0;
    if (psx_get_cycle_count() - s_arm_cyc0 > DS_MAX_CYCLES) poison_after_stop(kBudget);
    // A poisoned capture builds nothing and falls through to the clean-up.
    if (!s_poisoned) {
        const std::vector<DsRange> reads = build_ranges(s_rd_flag);
        const std::vector<DsRange> writes = build_ranges(s_wr_flag);
        auto* s = static_cast<DataShard*>(std::calloc(1, sizeof(DataShard)));
        uint32_t rt = 0, wt = 0;
        for (const DsRange& r : reads)
            rt += r.length;
        for (const DsRange& r : writes)
            wt += r.length;
        if (s) {
            s->ranges = static_cast<DsRange*>(
                std::malloc(sizeof(DsRange) * (reads.size() + writes.size() + 1)));
            s->read_bytes = static_cast<uint8_t*>(std::malloc(size_t(rt) + 1));
            s->write_bytes = static_cast<uint8_t*>(std::malloc(size_t(wt) + 1));
        }
        if (s && s->ranges && s->read_bytes && s->write_bytes) {
            s->entry = s_arm_key;
            std::memcpy(s->args, s_arm_args, sizeof s->args);
            s->sp = s_arm_sp;
            s->read_count = uint32_t(reads.size());
            s->write_count = uint32_t(writes.size());
            s->read_total = rt;
            s->write_total = wt;
            uint32_t at = 0;
            for (const DsRange& r : reads) {
                // Inputs come from the saved first-read values, because the call may since have
                // overwritten them in memory.
                std::memcpy(s->read_bytes + at, s_rd_orig + r.offset, r.length);
                at += r.length;
            }
            at = 0;
            for (const DsRange& r : writes) {
                // Outputs come from memory as it stands now, which gives the final value of bytes
                // written several times.
                std::memcpy(s->write_bytes + at, flat_ptr(r.offset), r.length);
                at += r.length;
            }
            std::copy(reads.begin(), reads.end(), s->ranges);
            std::copy(writes.begin(), writes.end(), s->ranges + reads.size());
            s->crc = crc32_compute(s->read_bytes, rt);
            store_regs(cpu, s->regs);
            s->cycles = psx_get_cycle_count() - s_arm_cyc0;
            ++s_st.ok;
            push_shard(s);
            if (s_cache_dir) {
                // The directory has at most 1023 characters; the slash, the 21-character name and
                // the terminator bring that to 1046.
                char path[1100];
                std::snprintf(path, sizeof path, "%s/%08X_%08X.dss", s_cache_dir, s->entry, s->crc);
                platform::write_file_atomic(path,
                                            serialize(*s)); // an unwritable shard stays in memory
            }
        } else {
            free_shard(s);
        }
    }
    // Needed after poisoned and failed captures too, so that no flag leaks into the next one.
    clear_touched();
}

void ds_note_read(uint32_t address, uint32_t length) {
    note(address, length, false);
}
void ds_note_write(uint32_t address, uint32_t length) {
    note(address, length, true);
}
// These three reports end the capture's usefulness at once, since a replay would restore memory
// and registers but not repeat the event. Outside a capture they do nothing.
void ds_note_mmio(void) {
    poison(kMmio);
}
void ds_note_dma_write(void) {
    poison(kDma);
}
void ds_note_thread_switch(void) {
    poison(kThread);
}

// Puts a shard's results in place: memory first, then registers, then time. The caller must have
// checked the key and the read bytes, as nothing is verified here.
uint64_t ds_apply(CPUState* cpu, DataShard* shard) {
    const uint8_t* bytes = shard->write_bytes;
    for (uint32_t i = 0; i < shard->write_count; ++i) {
        const DsRange& r = shard->ranges[shard->read_count + i];
        const bool in_ram = r.offset < DS_SCRATCH_BASE;
        // Turns the flat offset back into a guest address: 0x1000 becomes 0x80001000 and 0x200010
        // becomes 0x1F800010.
        const uint32_t base =
            in_ram ? 0x80000000u + r.offset : 0x1F800000u + (r.offset - DS_SCRATCH_BASE);
        for (uint32_t k = 0; k < r.length; ++k)
            psx_write_byte(base + k, bytes[k]);
        // For RAM the flat offset is also the physical address, so it is passed on unchanged.
        if (in_ram) dirty_ram_mark_executable_range(r.offset, r.length);
        bytes += r.length;
    }
    for (int r = 1; r <= 15; ++r)
        cpu->gpr[r] = shard->regs[r - 1];
    cpu->gpr[24] = shard->regs[15];
    cpu->gpr[25] = shard->regs[16];
    cpu->hi = shard->regs[17];
    cpu->lo = shard->regs[18];
    s_st.bytes_replayed += shard->write_total;
    // Time passes in steps with an interrupt check after each, so a long call does not hold
    // interrupts back until its end. 5000 cycles go as 2048, 2048 and 904. The registers are
    // already final, so the resume address is the caller's.
    for (uint64_t left = shard->cycles; left > 0;) {
        const uint32_t step = uint32_t(std::min<uint64_t>(left, 2048));
        psx_advance_cycles(step);
        left -= step;
        psx_check_interrupts_at(cpu, cpu->gpr[31]);
    }
    s_st.cyc_credited += shard->cycles;
    return shard->cycles;
}

int ds_stats_json(char* buffer, int size) {
    if (!buffer || size <= 0) return -1;
    const int n = std::snprintf(
        buffer, size_t(size),
        "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%"
        "llu,"
        "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,"
        "\"cyc_credited\":%llu,\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%"
        "08X\","
        "\"poison_mmio\":%u,\"poison_dma\":%u,\"poison_thread\":%u,\"poison_budget\":%u,\"poison_"
        "stale\":%u",
        s_enabled, (unsigned long long)s_st.enters, (unsigned long long)s_st.replays,
        (unsigned long long)s_st.armed, (unsigned long long)s_st.ok,
        (unsigned long long)s_st.poisoned, (unsigned long long)s_st.verify_fail, s_st.shards,
        (unsigned long long)s_st.bytes_replayed, (unsigned long long)s_st.cyc_credited,
        int(g_ds_recording), s_st.last_key, s_st.last_poison_key, s_st.mmio, s_st.dma, s_st.thread,
        s_st.budget, s_st.stale);
    // snprintf returns the length the full text needs, so a value equal to size already means the
    // terminator took the last character's place. The cut text is blanked.
    if (n < 0 || n >= size) {
        buffer[0] = 0;
        return -1;
    }
    return n;
}

void ds_reset(void) {
    // The reference to the bucket slot leaves each head null once its list is freed.
    for (DataShard*& head : s_buckets) {
        while (head) {
            DataShard* next = head->next;
            free_shard(head);
            head = next;
        }
    }
    if (s_rd_flag) clear_touched();
    s_poisoned = 0;
    g_ds_recording = 0;
    s_arm_cpu = nullptr;
    // Forgetting the keys lets their files be loaded again after another ds_init.
    s_loaded_n = 0;
    s_cache_dir = nullptr;
    s_enabled = 0;
    s_st = Stats{};
}

} // extern "C"
