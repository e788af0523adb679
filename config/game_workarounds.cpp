/*
 * Describes the per-game fixes in one constant table and answers whether a given fix is on. A
 * device asks by id; the lookup finds the row, reads the switch it names, or else its alias, and
 * turns the text into a yes or no.
 */
#include "config/game_workarounds.h"

#include "config/env_switch.h"

namespace {

// Indexed directly by GameWorkaroundId, so the rows must stay in the enum's order; a swapped pair
// would make one fix obey the other's switch.
constexpr GameWorkaround kRows[PSX_WORKAROUND_COUNT] = {
    {"low-RAM guard", "PSX_LOW_RAM_GUARD", nullptr, "on", "core/bus_workarounds.cpp",
     "Kernel start-up clears of RAM offsets 0-15 and zero stores to offset 0 that the recompiled "
     "run reaches again after the game started would wipe the game's own values there."},
    {"card event guard", "PSX_WISP_CARD_EVCB_PROTECT", nullptr, "off", "core/bus_workarounds.cpp",
     "One game needs its memory-card events to stay fired; the kernel's event test (0xBFC117E4) "
     "would re-arm them."},
    {"card unstick", "PSX_OXL_CARD_UNSTICK", nullptr, "game.toml [runtime] card_unstick",
     "input/sio_card_workaround.cpp",
     "One game's card routine waits for the serial interrupt with it masked; while its card "
     "state words (0x800A6C10, 0x800B4E30, 0x800B4E38) say it waits, I_MASK bit 7 is held and "
     "interrupt 7 pulsed."},
    {"sibling flap skip", "PSX_QJ_SIB_FLAP_LAST", "PSX_QJ_OT_OPAQUE_LAST", "off",
     "core/dma_channels.cpp",
     "One game links a textured quad past x = 279 late in its ordering table (empty nodes "
     "1600-2099) that it should not draw."},
    {"vertical-blank poll", "PSX_POLLHACK_VBLANK", nullptr, "off", "gpu/gpu_registers.cpp",
     "Games that busy-wait on GPUSTAT for a vertical blank see one every thousand reads."},
    {"pad answer at the write", "PSX_SIO_PAD_SYNC_RX", nullptr, "off", "input/sio_port.cpp",
     "Games that read the pad's answer straight after the write get it at once rather than "
     "after the transfer time."},
    {"RAM word watch", "PSX_D44_WATCH", nullptr, "on", "core/bus_workarounds.cpp",
     "One game's hang was chased through its word at RAM 0x79D44: every word store to it is kept "
     "(old and new value, instruction, DMA in flight, frame) for the debug server's \"d44_ring\"."},
};

} // namespace

// Null for an id outside the table, PSX_WORKAROUND_COUNT included. The row is static, so the
// caller may keep the pointer and must not free it.
extern "C" const GameWorkaround* psx_game_workaround(GameWorkaroundId id) {
    return id >= 0 && id < PSX_WORKAROUND_COUNT ? &kRows[id] : nullptr;
}

extern "C" int psx_game_workaround_on(GameWorkaroundId id, int unset) {
    const GameWorkaround* row = psx_game_workaround(id);
    // An unknown id is off even when `unset` is 1.
    if (!row) return 0;
    const char* v = psx_env_str(row->switch_name);
    // A non-empty main switch wins, whatever it says: the alias counts only when the main one is
    // missing or "".
    if ((!v || !*v) && row->alias) v = psx_env_str(row->alias);
    // The default is the caller's argument; the row's own `unset` text is not consulted here.
    return psx_switch_truth(v, unset);
}
