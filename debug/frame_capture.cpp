/*
 * Once per frame, copies the machine's state into three rings: registers and device state, the
 * displayed picture with VRAM, and a fingerprint. The first two are indexed by frame number modulo
 * the ring size, and each slot stores its frame so that readers can tell a current record from a
 * stale one; fingerprints have their own running number. Captures do nothing until the start call
 * has allocated the history and a CPU is set. Frames passed during FMV quiet raise the history
 * count without writing a slot.
 */
#include "debug/frame_capture.h"

#include "core/cpu/cycle_clock.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "config/env_switch.h"
#include "debug/debug_cpu.h"
#include "debug/diag_hooks.h"
#include "debug/input_overrides.h"
#include "trace/trace_hooks.h"
#include "core/session_values.h"
#include "gpu/gpu.h"
#include "input/sio.h"
#include "platform/lazy_array.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
uint64_t g_fp_wr_hash = 1469598103934665603ull, g_fp_pc_hash = 1469598103934665603ull,
         g_fp_write_count = 0, g_fp_mmio_hash = 1469598103934665603ull, g_fp_mmio_count = 0,
         g_fp_sp_hash = 1469598103934665603ull, g_fp_sp_count = 0;
}

namespace {

constexpr size_t kDisplayPixels = DEBUG_DISPLAY_MAX_W * DEBUG_DISPLAY_MAX_H;
constexpr size_t kVramPixels = 1024 * 512;

FrameHistoryRecord* s_frame_history = nullptr;
// One past the newest frame seen, not the number of records held: quiet frames raise it too.
uint64_t s_history_count = 0;
DisplayRingEntry s_disp_ring[DEBUG_DISPLAY_RING];
uint16_t* s_disp_ring_px = nullptr;
int s_display_ring_wanted = -1; // read once, at the first capture
platform::LazyArray<FrameFingerprint, DEBUG_FINGERPRINTS> s_fp_ring;
uint32_t s_fp_head = 0;
uint64_t s_fp_total = 0;
uint32_t s_snapshot_addrs[4];
uint32_t s_snapshot_active[4];

void fill_history(uint64_t n) {
    FrameHistoryRecord& r = s_frame_history[n % DEBUG_FRAME_HISTORY];
    // Slots are reused, so the wipe clears the previous frame's snapshots and gives the fields not
    // set below their zero.
    std::memset(&r, 0, sizeof r);
    const CPUState* cpu = debug_cpu_ptr;
    r.frame = uint32_t(n);
    r.verify_pass = -1;
    std::memcpy(r.gpr, cpu->gpr, sizeof r.gpr);
    r.hi = cpu->hi;
    r.lo = cpu->lo;
    r.cop0_sr = cpu->cop0[12];
    r.cop0_cause = cpu->cop0[13];
    r.cop0_epc = cpu->cop0[14];
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    GPUDisplayInfo d{};
    gpu_get_display_info(&d);
    r.disp_x = uint16_t(d.x);
    r.disp_y = uint16_t(d.y);
    r.disp_w = uint16_t(d.width);
    r.disp_h = uint16_t(d.height);
    r.disabled = uint8_t(d.disabled != 0);
    r.pad_buttons = sio_get_pad_buttons();
    r.sio_stat = sio_peek_stat();
    r.sio_ctrl = sio_peek_ctrl();
    r.total_dispatches = n;
    std::strcpy(r.last_func, "(no tracking)");
    for (int i = 0; i < 4; ++i) {
        r.snapshot_addr[i] = s_snapshot_addrs[i];
        // An inactive slot, or one with address 0, still records its address but leaves its 128
        // bytes zero.
        if (!s_snapshot_active[i] || !s_snapshot_addrs[i]) continue;
        for (uint32_t b = 0; b < 128; ++b)
            r.snapshot[i][b] = uint8_t(psx_read_byte(s_snapshot_addrs[i] + b));
    }
}

// A slot no capture wrote carries a frame number no capture will reach soon, so a reader
// never mistakes it for frame 0.
void mark_history_empty() {
    for (size_t i = 0; i < DEBUG_FRAME_HISTORY; ++i)
        s_frame_history[i].frame = 0xFFFFFFFFu;
}

// Makes one block for all 64 entries on first need. Each entry takes 640 * 256 + 1024 * 512 =
// 688128 pixels, or 84 MiB in all, with the picture first and the VRAM copy behind it. If the
// allocation fails, the next capture tries again.
bool take_display_block() {
    if (s_disp_ring_px) return true;
    const size_t per_entry = kDisplayPixels + kVramPixels;
    s_disp_ring_px =
        static_cast<uint16_t*>(std::calloc(per_entry * DEBUG_DISPLAY_RING, sizeof(uint16_t)));
    if (!s_disp_ring_px) return false;
    for (size_t i = 0; i < DEBUG_DISPLAY_RING; ++i) {
        s_disp_ring[i].pixels = s_disp_ring_px + i * per_entry;
        s_disp_ring[i].vram = s_disp_ring[i].pixels + kDisplayPixels;
    }
    return true;
}

// No renderer read-back exists here: the picture is read from VRAM.
void fill_display(uint64_t n) {
    if (s_display_ring_wanted < 0) {
        s_display_ring_wanted = psx_env_live_flag_or("PSX_DISPLAY_RING", 1);
    }
    if (!s_display_ring_wanted || !take_display_block()) return;
    DisplayRingEntry& e = s_disp_ring[n % DEBUG_DISPLAY_RING];
    e.frame = uint32_t(n);
    // The entry is invalid while it is refilled and stays so when the display is off or has no
    // size; its older picture then remains in the buffers, so readers must check valid as well as
    // frame.
    e.valid = 0;
    GPUDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) return;
    // Crops to the buffer. Rows are packed by the cropped width: a 700-pixel display is stored
    // with 640 pixels a row, so row 2 begins at index 1280.
    const int w = d.width < DEBUG_DISPLAY_MAX_W ? d.width : DEBUG_DISPLAY_MAX_W;
    const int h = d.height < DEBUG_DISPLAY_MAX_H ? d.height : DEBUG_DISPLAY_MAX_H;
    e.w = uint16_t(w);
    e.h = uint16_t(h);
    e.depth24 = uint8_t(d.depth24 != 0);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            e.pixels[row * w + col] =
                uint16_t(gpu_vram_peek(uint32_t(d.x + col), uint32_t(d.y + row)));
    std::memcpy(e.vram, gpu_get_vram(), kVramPixels * sizeof(uint16_t));
    e.valid = 1;
}

void add_fingerprint() {
    FrameFingerprint& f = s_fp_ring[s_fp_head];
    f.frame = uint32_t(psx_frame_count());
    f.wr_hash = g_fp_wr_hash;
    f.pc_hash = g_fp_pc_hash;
    f.write_count = g_fp_write_count;
    f.mmio_hash = g_fp_mmio_hash;
    f.mmio_count = g_fp_mmio_count;
    f.sp_hash = g_fp_sp_hash;
    f.sp_count = g_fp_sp_count;
    f.cycles = psx_get_cycle_count();
    // The head and the total start at 0 and advance together, so fingerprint seq is always in slot
    // seq % DEBUG_FINGERPRINTS, which debug_fingerprint_get relies on.
    s_fp_head = (s_fp_head + 1) % DEBUG_FINGERPRINTS;
    ++s_fp_total;
}

} // namespace

// The frontend's vertical-blank work has counted this frame already: the capture files its
// records under that number and never advances the counter (a second advance would make every
// blank count twice while the debug server is on).
extern "C" void debug_server_record_frame(void) {
    const uint64_t n = psx_frame_count();
    // The count moves on while the slot keeps its old record: if frame 40000 is quiet, slot 4000
    // may still hold frame 4000. Readers find the gap by comparing the stored frame number.
    if (debug_server_fmv_quiet()) {
        s_history_count = n + 1;
        return;
    }
    if (!s_frame_history || !debug_cpu_ptr) return;
    fill_history(n);
    fill_display(n);
    // Raised after the record is filled, because debug_frame_history_get accepts frames below this
    // count.
    s_history_count = n + 1;
    add_fingerprint();
}

extern "C" void debug_server_on_frame(void) {
    // The capture comes first, so the pad state it records is the one from before this call
    // applies the overrides.
    debug_server_record_frame();
    debug_server_apply_input_to_pad();
}

extern "C" int debug_frame_history_get(uint64_t frame, FrameHistoryRecord* out) {
    if (!s_frame_history || frame >= s_history_count) return 0;
    const FrameHistoryRecord& r = s_frame_history[frame % DEBUG_FRAME_HISTORY];
    // Both tests are needed. The stored number exposes skipped frames, and the distance limits the
    // age: with a count of 40000, frame 4000 is 36000 back and still held, while 3999 is refused.
    if (r.frame != uint32_t(frame) || s_history_count - frame > DEBUG_FRAME_HISTORY) return 0;
    if (out) *out = r;
    return 1;
}

extern "C" uint64_t debug_frame_history_count(void) {
    return s_history_count;
}

extern "C" FrameHistoryRecord* debug_frame_history_slot(uint64_t frame) {
    return s_frame_history ? &s_frame_history[frame % DEBUG_FRAME_HISTORY] : nullptr;
}

extern "C" const DisplayRingEntry* debug_display_ring_entry(uint64_t frame) {
    // The result is never null, but its pixel pointers are until a capture has allocated the
    // block.
    return &s_disp_ring[frame % DEBUG_DISPLAY_RING];
}

extern "C" uint64_t debug_fingerprint_total(void) {
    return s_fp_total;
}

extern "C" int debug_fingerprint_get(uint64_t seq, FrameFingerprint* out) {
    // The first test also keeps the unsigned subtraction in the second from wrapping.
    if (seq >= s_fp_total || s_fp_total - seq > DEBUG_FINGERPRINTS) return 0;
    if (out) *out = s_fp_ring[seq % DEBUG_FINGERPRINTS];
    return 1;
}

extern "C" void debug_frame_set_snapshot(int slot, uint32_t address, int active) {
    if (slot < 0 || slot > 3) return;
    s_snapshot_addrs[slot] = address;
    s_snapshot_active[slot] = active ? 1 : 0;
}

extern "C" void debug_frame_get_snapshot(int slot, uint32_t* address, int* active) {
    const bool ok = slot >= 0 && slot <= 3;
    if (address) *address = ok ? s_snapshot_addrs[slot] : 0;
    if (active) *active = ok ? int(s_snapshot_active[slot]) : 0;
}

extern "C" void debug_server_freeze_dump_frame_history_json(FILE* file, uint32_t limit) {
    if (!file) return;
    const uint64_t count = s_history_count;
    if (!s_frame_history || limit == 0 || count == 0) {
        std::fputs("[]", file);
        return;
    }
    // Starts at the later of the two limits. For a count of 50000, a limit of 100 starts at 49900;
    // a limit of 40000 would start at 10000, but the ring reaches back only to 14000.
    const uint64_t by_limit = count > limit ? count - limit : 0;
    const uint64_t by_ring = count > DEBUG_FRAME_HISTORY ? count - DEBUG_FRAME_HISTORY : 0;
    const char* sep = "";
    std::fputc('[', file);
    for (uint64_t n = by_limit > by_ring ? by_limit : by_ring; n < count; ++n) {
        const FrameHistoryRecord& r = s_frame_history[n % DEBUG_FRAME_HISTORY];
        // Leaves out frames that were not recorded, so the array can be shorter than the limit.
        if (r.frame != uint32_t(n)) continue;
        std::fprintf(file,
                     "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\","
                     "\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
                     "\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\","
                     "\"dispatch_count\":%u,\"total_dispatches\":%llu,\"disp\":{\"x\":%u,"
                     "\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                     sep, r.frame, r.verify_pass, r.cop0_sr, r.cop0_cause, r.cop0_epc, r.i_stat,
                     r.i_mask, r.pad_buttons, r.sio_stat, r.sio_ctrl, r.dispatch_count,
                     static_cast<unsigned long long>(r.total_dispatches), r.disp_x, r.disp_y,
                     r.disp_w, r.disp_h, r.disabled, r.last_func);
        sep = ",";
    }
    std::fputc(']', file);
}

extern "C" int debug_server_check_watchpoints(void) {
    return debug_server_fmv_quiet();
}

extern "C" void debug_frame_capture_start(void) {
    // A second start keeps the existing history block and its records and only resets the count.
    if (!s_frame_history) {
        s_frame_history = static_cast<FrameHistoryRecord*>(
            std::calloc(DEBUG_FRAME_HISTORY, sizeof(FrameHistoryRecord)));
        if (s_frame_history) mark_history_empty();
    }
    s_history_count = 0;
    const char* rec = psx_env_live("PSX_RECORD_FRAME");
    if (rec && *rec)
        debug_record_start_frame(std::strtoll(rec, nullptr, 0));
    else
        debug_record_stop();
    const char* watch = psx_env_live("PSX_READ_WATCH");
    if (watch && *watch) {
        char text[64];
        // strncpy leaves out the terminator when the value fills the 63 characters, so the next
        // line always writes one.
        std::strncpy(text, watch, sizeof text - 1);
        text[sizeof text - 1] = 0;
        // The value is split at its first comma into two numbers; without a comma no read watch is
        // set.
        if (char* comma = std::strchr(text, ',')) {
            *comma = 0;
            debug_record_watch_reads(uint32_t(std::strtoul(text, nullptr, 0)),
                                     uint32_t(std::strtoul(comma + 1, nullptr, 0)));
        }
    }
    std::memset(s_snapshot_addrs, 0, sizeof s_snapshot_addrs);
    std::memset(s_snapshot_active, 0, sizeof s_snapshot_active);
}

extern "C" void debug_frame_capture_reset(void) {
    if (s_frame_history) {
        std::memset(s_frame_history, 0, DEBUG_FRAME_HISTORY * sizeof(FrameHistoryRecord));
        // The wipe leaves every slot at frame 0, which would pass for a real record of that frame.
        mark_history_empty();
    }
    s_history_count = 0;
    psx_set_frame_count(0);
    // Fields are cleared one by one to keep the pixel pointers: the block stays allocated, and
    // take_display_block does not set them again once it exists.
    for (auto& e : s_disp_ring) {
        e.frame = 0;
        e.w = e.h = 0;
        e.depth24 = e.valid = 0;
    }
    // Makes the next capture read PSX_DISPLAY_RING again.
    s_display_ring_wanted = -1;
    s_fp_head = 0;
    s_fp_total = 0;
    debug_record_reset();
    std::memset(s_snapshot_addrs, 0, sizeof s_snapshot_addrs);
    std::memset(s_snapshot_active, 0, sizeof s_snapshot_active);
}
