#pragma once
// The large test ROM started from its reset vector through the unit generated from it, for the
// boot test and for the benchmark that times the ROM's LCG compute loop. PSX_KERNEL_BLESS, read
// afresh at each start, says whether the routines reset copies to RAM run natively ("1") or in
// the interpreter ("0").
#include "core/bios_module.h"
#include "core/cpu/cpu_state.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

extern "C" const PsxBiosBackend BigBIOS_psx_bios_backend;

// Where bigbios.ld places the results of the -O2 build of the shapes, the -Os build and the
// reset code; reset leaves the LCG loop's value and its RAM entry among its own.
constexpr uint32_t kBigBiosResultsO2 = 0x18000, kBigBiosResultsOs = 0x18040,
                   kBigBiosResultsReset = 0x18080;
constexpr uint32_t kBigBiosLcgResult = kBigBiosResultsReset + 12,
                   kBigBiosLcgEntry = kBigBiosResultsReset + 16;

std::string bigbios_image_path(const char* guest_dir);

// Puts a cold machine with the ROM's unit active in front of the reset vector, `cpu` attached;
// psx_scheduler_run then boots it. False when the unit's record could not be activated.
bool bigbios_start(CPUState* cpu, const std::string& image,
                   const PsxBiosBackend* backend = &BigBIOS_psx_bios_backend);

// A routine a test ROM's reset copies to low RAM and calls, whose entry the boot leaves at a RAM
// word: the large ROM's LCG loop, or another ROM's routine through that ROM's unit.
struct RomRoutine {
    const PsxBiosBackend* backend;
    uint32_t entry_word;
};
constexpr RomRoutine kBigBiosLcgRoutine{&BigBIOS_psx_bios_backend, kBigBiosLcgEntry};

// How a call of the LCG loop runs. The loop's RAM copy lies in low RAM among the kernel
// routines: natively while kernel bless lets it, else by the interpreter's low-RAM path, which
// runs kernel code only to each control transfer. Code without a native function elsewhere in
// RAM runs on the interpreter's decoded-block path: for that, the machine holds a second copy of
// the loop's body at kBigBiosLcgCopyOffset above the first (above the overlay floor, and at the
// same place in its page, so the instruction cache sees the same lines).
enum class BigBiosLcgPath { kNative, kInterpretedLowRam, kInterpretedBlocks };
constexpr uint32_t kBigBiosLcgCopyOffset = 0x100000;

// The machine after a boot of the ROM (which ran the loop once) with the second copy in place;
// every call of the loop starts from that state.
class BigBiosLcgMachine {
  public:
    // False when the ROM or its unit is unusable.
    bool boot(BigBiosLcgPath path, const std::string& image,
              RomRoutine routine = kBigBiosLcgRoutine);
    // RAM and registers as the boot left them, put back around the bus, so that the native
    // code's verdicts and the interpreter's decoded blocks stay.
    void restore();
    // One call of the loop through the dispatcher; the guest cycles it took.
    uint64_t call();
    // Detaches the machine and drops the switches the boot set.
    void finish();

    CPUState cpu{};

  private:
    CPUState booted_{};
    std::vector<uint8_t> booted_ram_;
    uint32_t target_ = 0;
};

// What one call of the loop from a cold instruction cache leaves, for comparing the paths.
struct BigBiosLcgCall {
    bool ran = false;
    std::vector<uint8_t> ram;
    CPUState cpu{};
    uint64_t cycles = 0;
    uint64_t interpreted = 0; // instructions the interpreter ran
    uint64_t native_hits = 0; // kernel routines run natively
    uint64_t stores = 0;      // guest stores the call made
    uint32_t last_store_pc = 0;
    // The event ring's records of the call: cycle, kind and detail, and the last store's pc.
    std::vector<std::tuple<uint64_t, uint16_t, uint8_t, uint32_t>> events;
};
BigBiosLcgCall bigbios_lcg_call_once(BigBiosLcgPath path, const std::string& image,
                                     RomRoutine routine = kBigBiosLcgRoutine);
