// The I_MASK write path with its trace ring and the memory-card hold of the SIO interrupt bit.
#include "core/bus_devices.h"
#include "core/cpu/generated_contract.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"

static_assert(sizeof(ImaskTraceEntry) == 20, "trace entries are 20 bytes");

namespace {

constexpr uint32_t kSioBit = 1u << PSX_IRQ_SIO_PAD;

ImaskTraceEntry imask_trace[PSX_IMASK_TRACE_SIZE];
uint32_t imask_trace_idx;
uint32_t imask_trace_count;
uint32_t imask_bit7_set_count;
uint32_t imask_bit7_clear_count;

} // namespace

extern "C" void interrupt_write_mask_masked(uint32_t value, uint32_t mask, uint32_t width_bits) {
    const uint32_t old_mask = i_mask;
    uint32_t new_mask = (old_mask & ~mask) | (value & mask);
    // While the card logic reports a stuck card operation the guest may not mask interrupt 7.
    if ((old_mask & kSioBit) && !(new_mask & kSioBit) && g_bus_devices.sio.hold_imask_line()) {
        new_mask |= kSioBit;
        i_stat |= kSioBit;
    }
    new_mask &= 0x7FF;
    i_mask = new_mask;

    ImaskTraceEntry& e = imask_trace[imask_trace_idx];
    e.old_mask = old_mask;
    e.new_mask = new_mask;
    e.func = psx_dispatcher()->current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.width_bits = uint8_t(width_bits);
    e.bit7_set = !(old_mask & kSioBit) && (new_mask & kSioBit);
    e.bit7_clear = (old_mask & kSioBit) && !(new_mask & kSioBit);
    e.in_exception = psx_get_in_exception() ? 1 : 0;
    imask_bit7_set_count += e.bit7_set;
    imask_bit7_clear_count += e.bit7_clear;
    imask_trace_idx = (imask_trace_idx + 1) % PSX_IMASK_TRACE_SIZE;
    imask_trace_count++;

    g_bus_devices.sio.on_imask(old_mask, new_mask);
    psx_irq_refresh_cause_ip2();
}

extern "C" const ImaskTraceEntry* memory_get_imask_trace(uint32_t* next_index, uint32_t* count) {
    if (next_index) *next_index = imask_trace_idx;
    if (count) *count = imask_trace_count;
    return imask_trace;
}

extern "C" uint32_t memory_get_imask_bit7_set_count(void) {
    return imask_bit7_set_count;
}
extern "C" uint32_t memory_get_imask_bit7_clear_count(void) {
    return imask_bit7_clear_count;
}
