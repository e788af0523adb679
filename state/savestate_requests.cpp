// Save and load requests: queued by hotkeys, the menu, the debug server or the start-up switch,
// and carried out by savestate_poll inside the interrupt check, where the machine is at a
// consistent point and a resume address is known to be safe. A load never returns: it jumps
// back into the scheduler at the restored address.
#include "core/cpu/cycle_clock.h"
#include "core/cpu/exception_entry.h"
#include "core/interrupts.h"
#include "core/cpu/scheduler.h"
#include "core/cpu/traps.h"
#include "core/host_services.h"
#include "input/memcard.h"
#include "media/cdrom.h"
#include "platform/byte_order.h"
#include "state/boot_state.h"
#include "state/netplay.h"
#include "state/save_writer.h"
#include "state/savestate_slots.h"
#include "state/savestate_store.h"
#include "state/state_polls.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kSaveDeferMs = 2000.0;

// Why the last save or load failed, in the words its log line ends with, for the player's notice.
char s_failure[96];

void set_failure(const char* why) {
    std::snprintf(s_failure, sizeof s_failure, "%s", why ? why : "");
}

SavestateStore& st() {
    return g_savestate_store;
}

bool refused_by_netplay() {
    if (!psx_netplay_active()) return false;
    std::fprintf(stderr, psx_netplay_is_host()
                             ? "savestate: during netplay use host Shift+F / F (synced path)\n"
                             : "savestate: netplay guest cannot save/load (host-only)\n");
    return true;
}

bool refused_unconfigured() {
    if (st().configured) return false;
    std::fprintf(stderr, "savestate: not configured\n");
    return true;
}

// Why a slot file could not be read whole: none there, or there and unreadable.
const char* unread_slot_reason(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (f) {
        std::fclose(f);
        return "the file is damaged or cut short";
    }
    return errno == ENOENT ? "the slot is empty" : "the file cannot be read";
}

void drop_blob() {
    std::free(st().load_blob);
    st().load_blob = nullptr;
    st().load_blob_len = 0;
}

void set_status_pending(bool is_load, int slot) {
    st().status_pending = 1;
    st().status_last_is_load = is_load ? 1 : 0;
    st().status_last_slot = slot;
}

void finish_status(int ok) {
    st().status_pending = 0;
    st().status_last_ok = ok;
    st().status_generation++;
}

int queue_save(int slot) {
    if (slot < 0 || slot >= SAVESTATE_SLOTS) return 0;
    state_layer_hooks_install();
    st().save_failed = 0;
    st().last_save_pc = 0;
    st().save_defer_slot = -1;
    st().save_pending = slot;
    set_status_pending(false, slot);
    return 1;
}

int queue_load(int slot) {
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "savestate: load requires the HLE scheduler (default); "
                             "PSX_HLE_SCHEDULER=0 run cannot load states.\n");
        return 0;
    }
    if (slot < 0 || slot >= SAVESTATE_SLOTS) return 0;
    state_layer_hooks_install();
    st().load_failed = 0;
    st().load_completed = 0;
    st().load_pending = slot;
    set_status_pending(true, slot);
    return 1;
}

void log_save(int slot, uint32_t pc, int ok) {
    char path[SAVESTATE_PATH_MAX + 64];
    if (!savestate_slot_path(slot, path, sizeof path)) path[0] = 0;
    if (ok || !s_failure[0])
        std::fprintf(stderr, "savestate: %s slot %d @ pc=0x%08X -> %s\n",
                     ok ? "SAVED" : "SAVE FAILED", slot, pc, path);
    else
        std::fprintf(stderr, "savestate: SAVE FAILED slot %d @ pc=0x%08X -> %s: %s\n", slot, pc,
                     path, s_failure);
}

// A save's outcome, once its file has landed or failed: flags, log line, status and notice.
void report_save(int slot, uint32_t pc, int ok) {
    st().last_save_pc = ok ? pc : 0;
    st().save_failed = ok ? 0 : 1;
    log_save(slot, pc, ok);
    finish_status(ok);
    psx_host_services().savestate.result(0, slot, ok);
}

// A save still being written when the program ends lands before it exits (the writer finishes
// its queue); its line is logged, while the front end that would show it is gone.
void log_saves_at_exit() {
    save_writer_wait();
    int slot = 0, ok = 0;
    uint32_t pc = 0;
    while (save_writer_take_finished(&slot, &pc, &ok)) {
        save_writer_last_failure(s_failure, sizeof s_failure);
        log_save(slot, pc, ok);
    }
}

// The queued save; false while it waits for a safe resume address (a queued load waits too).
bool serve_save(CPUState* cpu, uint32_t hint) {
    const int slot = st().save_pending;
    const uint32_t pc = savestate_choose_resume_pc(cpu, hint);
    if (pc == 0) {
        const double now = boot_state_mono_ms();
        if (st().save_defer_slot != slot) {
            st().save_defer_slot = slot;
            st().save_defer_t0 = now;
            std::fprintf(stderr, "savestate: deferring slot %d — no safe resume PC (hint=0x%08X)\n",
                         slot, hint);
        }
        if (now - st().save_defer_t0 < kSaveDeferMs) return false;
        st().save_pending = -1;
        st().save_defer_slot = -1;
        st().last_save_pc = 0;
        st().save_failed = 1;
        finish_status(0);
        set_failure("no safe resume PC");
        std::fprintf(stderr, "savestate: SAVE FAILED slot %d — %s (hint=0x%08X)\n", slot, s_failure,
                     hint);
        psx_host_services().savestate.result(0, slot, 0);
        return true;
    }
    st().save_pending = -1;
    st().save_defer_slot = -1;
    if (hint == 0)
        std::fprintf(stderr, "savestate: slot %d resume_pc was 0 — using fallback pc=0x%08X\n",
                     slot, pc);
    char path[SAVESTATE_PATH_MAX + 64], thumb_path[SAVESTATE_PATH_MAX + 64];
    if (savestate_slot_path(slot, path, sizeof path) &&
        savestate_thumb_path(slot, thumb_path, sizeof thumb_path)) {
        // The image records one instant: devices are brought up to the clock first, since a
        // load takes them as current at the saved cycle. Only the copy of the machine, its
        // picture and the card files' flush happen here; the writer thread compresses and
        // writes, and a later poll reports the outcome.
        psx_devices_mmio_sync();
        psx_devices_mmio_done();
        CPUState copy = *cpu;
        copy.pc = pc;
        memcard_flush_all();
        uint8_t* image = nullptr;
        size_t size = 0;
        static uint8_t thumb[SAVESTATE_THUMB_FILE_BYTES];
        savestate_thumb_file_bytes(thumb);
        if (boot_state_save_buffer_copy(&copy, st().bios_checksum, st().entry_pc, &image, &size) &&
            save_writer_submit(slot, pc, path, image, size, thumb_path, thumb, sizeof thumb)) {
            static const bool s_exit_hook = std::atexit(log_saves_at_exit) == 0;
            (void)s_exit_hook;
            return true;
        }
    }
    set_failure("the state could not be copied");
    report_save(slot, pc, 0);
    return true;
}

// A slot that belongs to another disc or another build is told apart from a damaged one, so the
// player knows the slot is whole and simply not this game's.
const char* note_foreign_slot(int slot, const uint8_t* data, size_t size) {
    if (!data || size < BOOT_STATE_HEADER_BYTES || byte_order::load_le32(data) != BOOT_STATE_MAGIC)
        return nullptr;
    const bool same_layout = byte_order::load_le32(data + 4) == BOOT_STATE_VERSION &&
                             byte_order::load_le32(data + 16) == BOOT_STATE_CODEGEN_HASH &&
                             byte_order::load_le32(data + 20) == BOOT_STATE_ABI_TAG &&
                             byte_order::load_le32(data + 24) == BOOT_STATE_CODEGEN_VERSION;
    if (!same_layout) {
        std::fprintf(stderr,
                     "savestate: slot %d was saved by a build with another state layout; it is "
                     "not loaded and the game goes on\n",
                     slot);
        return "it was saved by another build";
    }
    if (byte_order::load_le32(data + 12) != st().entry_pc) {
        std::fprintf(stderr,
                     "savestate: slot %d holds a state of another disc or game; it is not "
                     "loaded and the game goes on\n",
                     slot);
        return "it holds another disc's state";
    }
    return nullptr;
}

void load_failed(int slot, const char* why) {
    set_failure(why);
    st().load_failed = 1;
    psx_host_services().savestate.result(1, slot, 0);
    finish_status(0);
}

void serve_load(CPUState* cpu) {
    const int slot = st().load_pending;
    st().load_pending = -1;
    const double start = boot_state_mono_ms();
    const bool blob = st().load_blob != nullptr;
    const char* tag = blob ? " [blob]" : "";
    // The loader checks every section and the resume address before it changes anything, so a
    // refusal leaves the running machine exactly as it was.
    if (blob) {
        const int ok = boot_state_load_buffer(st().load_blob, st().load_blob_len,
                                              st().bios_checksum, st().entry_pc, cpu);
        const size_t len = st().load_blob_len;
        drop_blob();
        if (!ok) {
            std::fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X)\n", len,
                         st().entry_pc);
            return load_failed(slot, "the state was refused");
        }
    } else {
        char path[SAVESTATE_PATH_MAX + 64];
        if (!savestate_slot_path(slot, path, sizeof path)) {
            std::fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", slot);
            return load_failed(slot, "the slot has no file");
        }
        uint8_t* data = nullptr;
        size_t size = 0;
        int ok = 0;
        const char* why = nullptr;
        if (savestate_read_slot(slot, &data, &size))
            ok = boot_state_load_buffer(data, size, st().bios_checksum, st().entry_pc, cpu);
        else
            why = unread_slot_reason(path);
        if (!ok && !why) why = note_foreign_slot(slot, data, size);
        if (!ok && !why) why = "the file is damaged or cut short";
        std::free(data);
        if (!ok) {
            std::fprintf(stderr, "savestate: LOAD FAILED slot %d %s: %s\n", slot, path, why);
            return load_failed(slot, why);
        }
        if (!boot_state_last_load_checked())
            std::fprintf(stderr,
                         "savestate: slot %d %s carries no whole-image check (written by an "
                         "older version): loaded unchecked; saving it again adds the check\n",
                         slot, path);
    }
    const double boot = boot_state_mono_ms() - start;
    savestate_resync_after_load(cpu);
    st().load_completed = 1;
    finish_status(1);
    const double total = boot_state_mono_ms() - start;
    std::fprintf(stderr,
                 "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f "
                 "poll_total=%.1f ms)%s\n",
                 slot, cpu->pc, boot, total - boot, total, tag);
    psx_host_services().savestate.result(1, slot, 1);
    psx_scheduler_resume_at(cpu->pc);
}

} // namespace

extern "C" {

uint32_t savestate_choose_resume_pc(const CPUState* cpu, uint32_t hint) {
    const uint32_t candidates[] = {hint,
                                   cpu ? cpu->pc : 0,
                                   psx_compiled_irq_resume_pc(),
                                   psx_last_irq_check_pc(),
                                   psx_netplay_rb_sticky_bb_pc(),
                                   cpu ? cpu->gpr[31] : 0};
    for (uint32_t pc : candidates)
        if (savestate_pc_is_safe(pc)) return pc;
    return 0;
}

void savestate_resync_after_load(CPUState* cpu) {
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
    psx_host_services().savestate.loaded();
}

int savestate_request_save(int slot) {
    if (refused_by_netplay() || refused_unconfigured()) return 0;
    return queue_save(slot);
}

int savestate_request_load(int slot) {
    if (refused_by_netplay() || refused_unconfigured()) return 0;
    return queue_load(slot);
}

int savestate_request_save_protocol(int slot) {
    if (refused_unconfigured()) return 0;
    return queue_save(slot);
}

int savestate_request_load_protocol(int slot) {
    if (refused_unconfigured()) return 0;
    drop_blob();
    return queue_load(slot);
}

int savestate_request_load_blob_protocol(const uint8_t* data, size_t size) {
    if (!st().configured) {
        std::fprintf(stderr, "savestate: load_blob — not configured\n");
        return 0;
    }
    if (!data || size == 0 || size > BOOT_STATE_MAX_BYTES) return 0;
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "savestate: load_blob requires the HLE scheduler\n");
        return 0;
    }
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size));
    if (!copy) {
        std::fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", size);
        return 0;
    }
    std::memcpy(copy, data, size);
    drop_blob();
    state_layer_hooks_install();
    st().load_blob = copy;
    st().load_blob_len = size;
    st().load_failed = 0;
    st().load_completed = 0;
    st().load_pending = 0;
    return 1;
}

int savestate_pending(void) {
    return st().save_pending >= 0 || st().load_pending >= 0;
}

void savestate_status_json(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    std::snprintf(buffer, size,
                  "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\","
                  "\"last_slot\":%d",
                  st().status_generation, st().status_pending, st().status_last_ok,
                  st().status_last_is_load ? "load" : "save", st().status_last_slot);
}

int savestate_take_load_completed(void) {
    const int v = st().load_completed;
    st().load_completed = 0;
    return v;
}
int savestate_take_load_failed(void) {
    const int v = st().load_failed;
    st().load_failed = 0;
    return v;
}
int savestate_take_save_failed(void) {
    const int v = st().save_failed;
    st().save_failed = 0;
    return v;
}

void savestate_finish_saves(void) {
    int slot = 0, ok = 0;
    uint32_t pc = 0;
    while (save_writer_take_finished(&slot, &pc, &ok)) {
        save_writer_last_failure(s_failure, sizeof s_failure);
        report_save(slot, pc, ok);
    }
}

const char* savestate_last_failure(void) {
    return s_failure;
}

void savestate_wait_saves(void) {
    save_writer_wait();
    savestate_finish_saves();
}

void savestate_poll(CPUState* cpu, uint32_t pc) {
    if (save_writer_in_flight()) savestate_finish_saves();
    if (st().save_pending < 0 && st().load_pending < 0) return;
    if (!cpu) return;
    if (st().save_pending >= 0 && !serve_save(cpu, pc)) return;
    if (st().load_pending >= 0) serve_load(cpu);
}

} // extern "C"
