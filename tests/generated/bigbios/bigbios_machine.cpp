/*
 * Boots a test ROM and measures calls of a routine that its reset copied to RAM. The boot finds
 * the routine through an entry address left in a RAM word, places a second copy of its body higher
 * up, and snapshots RAM and registers. Calls then start from that snapshot, with the chosen path
 * deciding the target address and the kernel bless switch. RAM, counters and environment belong to
 * the whole process, so only one machine can be in use at a time.
 */
#include "tests/generated/bigbios/bigbios_machine.h"

#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/icache.h"
#include "core/cpu/interp_blocks.h"
#include "core/kernel_bless.h"
#include "core/memory.h"
#include "trace/event_ring.h"
#include "core/cpu/scheduler.h"
#include "config/env_switch.h"
#include "core/machine_reset.h"
#include "core/cpu/dispatcher.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kRet = 0x80000F00u; // below the ROM's RAM routines: nothing runs there
constexpr uint32_t kStack = 0x801FFF00u;

uint32_t ram_word(uint32_t address) {
    uint32_t w;
    std::memcpy(&w, ram + (address & PSX_RAM_MASK), 4);
    return w;
}

// The kernel body that starts at this RAM offset, or null.
const PsxKernelBody* body_at(uint32_t offset) {
    // Only an exact entry matches; an offset inside a body gives null.
    for (uint32_t i = 0; i < psx_bios()->kernel_body_count; i++)
        if (psx_bios()->kernel_bodies[i].entry == offset) return &psx_bios()->kernel_bodies[i];
    return nullptr;
}

} // namespace

std::string bigbios_image_path(const char* guest_dir) {
    return std::string(guest_dir) + "/bigbios.bin";
}

bool bigbios_start(CPUState* cpu, const std::string& image, const PsxBiosBackend* backend) {
    psx_env_reset_cache();
    memory_init(image.c_str());
    psx_machine_reset(); // every boot starts cold, whichever ran before
    psx_scheduler_reset();
    psx_cpu_state_init(cpu);
    psx_machine_attach_cpu(cpu);
    if (psx_bios_activate(backend) != 1) return false;
    cpu->pc = 0xBFC00000;
    return true;
}

bool BigBiosLcgMachine::boot(BigBiosLcgPath path, const std::string& image, RomRoutine routine) {
    // Set before the start, which drops the cached switches and so makes this value take effect.
    setenv("PSX_KERNEL_BLESS", path == BigBiosLcgPath::kInterpretedLowRam ? "0" : "1", 1);
    if (!bigbios_start(&cpu, image, routine.backend)) return false;
    interp_blocks_set_enabled(1);
    psx_scheduler_run(&cpu);
    const uint32_t entry = ram_word(routine.entry_word);
    const PsxKernelBody* body = body_at(entry & PSX_RAM_MASK);
    // The copy's end must fit too: a body ending at 0x1000 needs RAM up to 0x101000.
    if (!body || body->body_hi + kBigBiosLcgCopyOffset > PSX_RAM_SIZE) return false;
    std::memcpy(ram + body->body_lo + kBigBiosLcgCopyOffset, ram + body->body_lo,
                body->body_hi - body->body_lo);
    // Adding the offset keeps the segment bits: an entry of 0x80000500 gives 0x80100500.
    target_ = path == BigBiosLcgPath::kInterpretedBlocks ? entry + kBigBiosLcgCopyOffset : entry;
    booted_ = cpu;
    // Taken after the copy above, so restoring RAM brings back both bodies.
    booted_ram_.assign(ram, ram + PSX_RAM_SIZE);
    return true;
}

void BigBiosLcgMachine::restore() {
    std::memcpy(ram, booted_ram_.data(), booted_ram_.size());
    // Assigned in place, so the pointer attached at boot stays valid.
    cpu = booted_;
}

uint64_t BigBiosLcgMachine::call() {
    cpu.gpr[29] = kStack;
    cpu.gpr[31] = kRet;
    // Restoring does not rewind the cycle counter, hence the difference.
    const uint64_t c0 = psx_get_cycle_count();
    psx_dispatch_call(&cpu, target_, kRet);
    return psx_get_cycle_count() - c0;
}

void BigBiosLcgMachine::finish() {
    psx_machine_attach_cpu(nullptr);
    psx_bios()->active = nullptr;
    unsetenv("PSX_KERNEL_BLESS");
    psx_env_reset_cache();
}

BigBiosLcgCall bigbios_lcg_call_once(BigBiosLcgPath path, const std::string& image,
                                     RomRoutine routine) {
    BigBiosLcgMachine m;
    BigBiosLcgCall r;
    if (m.boot(path, image, routine)) {
        m.restore();
        psx_icache_reset();
        KernelBlessStats before{}, after{};
        psx_kernel_bless_stats(&before);
        const uint64_t i0 = g_dirty_ram_insns_run;
        const uint64_t stores = g_guest_store_count;
        // Zeroed so that a call without stores does not report the boot's last one.
        g_debug_last_store_pc = 0;
        event_ring_clear();
        r.cycles = m.call();
        r.stores = g_guest_store_count - stores;
        r.last_store_pc = g_debug_last_store_pc;
        for (uint64_t seq = 0; seq < event_ring_total() && seq < EVENT_RING_CAPACITY; ++seq) {
            const EventRingRecord* e = event_ring_slot(seq);
            r.events.emplace_back(e->cycle, e->kind, e->detail, e->pc);
        }
        psx_kernel_bless_stats(&after);
        r.interpreted = g_dirty_ram_insns_run - i0;
        r.native_hits = after.native_hits - before.native_hits;
        r.ram.assign(ram, ram + PSX_RAM_SIZE);
        r.cpu = m.cpu;
        r.ran = true;
    }
    // Runs after a failed boot as well, since the switch is set before anything can fail.
    m.finish();
    return r;
}
