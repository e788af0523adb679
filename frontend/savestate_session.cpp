#include "frontend/savestate_session.h"

#include "core/bios_module.h"
#include "core/cpu/cpu_state.h"
#include "core/memory.h"
#include "frontend/frontend_state.h"
#include "frontend/load_slot_env.h"
#include "frontend/save_at_frames.h"
#include "state/rewind.h"
#include "state/netplay.h"
#include "state/savestate_slots.h"

#include <cstdio>

uint32_t savestate_session_entry(const StartupState& st) {
    if (st.project.entry_pc != 0) return st.project.entry_pc;
    if (st.project_loaded) return 0u;
    return st.disc_key.key != 0 ? st.disc_key.key : uint32_t(PSX_RESET_VECTOR);
}

void configure_savestates(const StartupState& st) {
    const uint32_t entry = savestate_session_entry(st);
    if (entry == 0) return;
    const PsxBiosBackend* bundled = psx_bios_bundled();
    const bool builtin = bundled && bundled == psx_bios()->active;
    const uint32_t wordsum = bundled && bundled->image ? bundled->image->image_wordsum : 0;
    const std::string root = st.session.memcard_dir ? st.session.memcard_dir->string() : ".";
    savestate_configure(root.c_str(), memory_get_bios_checksum(), entry,
                        builtin ? SAVESTATE_BUILTIN_BIOS_TOKEN : SAVESTATE_OTHER_BIOS_TOKEN,
                        wordsum);
    if (st.project.entry_pc == 0 && st.disc_key.key != 0)
        std::printf("corvane: savestate slots of this disc (%s): %s/state_%08X_slotNN.pst\n",
                    st.disc_key.basis.c_str(), savestate_dir(), entry);
    psx_rewind_set_depth(g_rewind_depth);
    psx_rewind_set_interval(g_rewind_interval);
    psx_rewind_configure(memory_get_bios_checksum(), entry);
    save_at_frames_configure();
    const int slot = load_slot_from_env();
    if (slot < 0) return;
    if (psx_netplay_active()) {
        std::printf("corvane: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay "
                    "starts)\n",
                    slot);
        return;
    }
    if (savestate_request_load(slot)) std::printf("corvane: PSX_LOAD_SLOT=%d staged\n", slot);
}
