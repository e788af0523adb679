#include "core/cpu/cpu_state.h"
#include "platform/state_walk.h"
#include "core/cpu/cpu_snapshot.h"

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/cpu/gte/gte_bank_copy.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr uint32_t kSnapshotWords = 32 + 1 + 2 + 32 + 32 + 32;
static_assert(kSnapshotWords * 4 == PSX_CPU_SNAPSHOT_BYTES);
// The image is the fields from gpr through cop2_ctrl with no padding between them.
static_assert(offsetof(CPUState, cop2_ctrl) + sizeof(CPUState{}.cop2_ctrl) ==
              PSX_CPU_SNAPSHOT_BYTES);

// The image's words in their order, little-endian whatever the host.
void walk(auto& w, CPUState& cpu) {
    w.le_array(cpu.gpr);
    w.le(cpu.pc);
    w.le(cpu.hi);
    w.le(cpu.lo);
    w.le_array(cpu.cop0);
    w.le_array(cpu.cop2_data);
    w.le_array(cpu.cop2_ctrl);
}

} // namespace

extern "C" void psx_cpu_state_init(CPUState* cpu) {
    std::memset(cpu, 0, sizeof *cpu);
    cpu->ld_pending_reg = PSX_LD_NO_REG;
    cpu->read_word = psx_read_word;
    cpu->write_word = psx_write_word;
    cpu->read_half = psx_read_half;
    cpu->write_half = psx_write_half;
    cpu->read_byte = psx_read_byte;
    cpu->write_byte = psx_write_byte;
    cpu->pc = PSX_RESET_VECTOR;
    cpu->cop0[PSX_COP0_SR] = PSX_SR_BOOT;
}

namespace {

CPUState* s_machine_cpu = nullptr;

} // namespace

extern "C" void psx_machine_attach_cpu(CPUState* cpu) {
    s_machine_cpu = cpu;
    memory_set_sr_ptr(cpu ? &cpu->cop0[PSX_COP0_SR] : nullptr);
    psx_irq_set_cause_ptr(cpu ? &cpu->cop0[PSX_COP0_CAUSE] : nullptr);
}

extern "C" CPUState* psx_machine_cpu(void) {
    return s_machine_cpu;
}

extern "C" uint32_t cpu_snapshot_bytes(void) {
    return PSX_CPU_SNAPSHOT_BYTES;
}

extern "C" uint32_t cpu_snapshot_version(void) {
    return PSX_CPU_SNAPSHOT_VERSION;
}

extern "C" void cpu_snapshot_write(const CPUState* cpu, uint8_t* out) {
    // The walk names the fields for both directions; saving only reads them.
    state_walk_save([cpu](auto& w) { walk(w, *const_cast<CPUState*>(cpu)); }, out,
                    PSX_CPU_SNAPSHOT_BYTES, PSX_CPU_SNAPSHOT_VERSION);
}

extern "C" int cpu_snapshot_read(CPUState* cpu, const uint8_t* in, uint32_t length) {
    return cpu_snapshot_read_version(cpu, in, length, PSX_CPU_SNAPSHOT_VERSION);
}

extern "C" int cpu_snapshot_read_version(CPUState* cpu, const uint8_t* in, uint32_t length,
                                         uint32_t version) {
    if (!in || length != PSX_CPU_SNAPSHOT_BYTES || version > PSX_CPU_SNAPSHOT_VERSION) return 0;
    CPUState image = *cpu;
    if (!state_walk_load([&](auto& w) { walk(w, image); }, in, length, version)) return 0;
    // Only what this CPU can hold: r0 reads as zero everywhere (generated code folds it), and
    // the GTE bank is always kept in its canonical form, which its operations rely on.
    if (image.gpr[0] != 0) return 0;
    uint32_t data[32], ctrl[32];
    std::memcpy(data, image.cop2_data, sizeof data);
    std::memcpy(ctrl, image.cop2_ctrl, sizeof ctrl);
    Corvane::GTE::canonicalize_bank(data, ctrl);
    // Power-on leaves LZCS and LZCR both zero, the one bank outside the canonical form.
    if (image.cop2_data[Corvane::GTE::kRegLZCS] == 0 &&
        image.cop2_data[Corvane::GTE::kRegLZCR] == 0)
        data[Corvane::GTE::kRegLZCR] = 0;
    if (std::memcmp(data, image.cop2_data, sizeof data) != 0 ||
        std::memcmp(ctrl, image.cop2_ctrl, sizeof ctrl) != 0)
        return 0;
    *cpu = image;
    return 1;
}
