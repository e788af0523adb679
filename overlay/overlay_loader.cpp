#include "overlay/overlay_loader.h"

extern "C" {

void (*g_overlay_flush_pending_cycles)(void) = nullptr;
int g_psx_cps_mode = 0;

// No overlay library is ever loaded yet, so there is nothing to revalidate or blacklist.
void overlay_loader_note_code_write(void) {}
void overlay_loader_active_write_check(uint32_t, uint32_t) {}
void overlay_loader_resync_validation_after_restore(void) {}

// Loading is not yet driven by dispatch, so nothing is in progress.
uint32_t overlay_loader_get_inprogress(void) {
    return 0;
}
void overlay_loader_get_status(int* active, int* valid_count, uint32_t* regions_checked,
                               char* cache_dir, int n, char* game_id, int m, uint32_t*, int,
                               int* checked_count, uint32_t* last_crc, int* last_file_found) {
    if (active) *active = 0;
    if (valid_count) *valid_count = 0;
    if (regions_checked) *regions_checked = 0;
    if (cache_dir && n > 0) cache_dir[0] = 0;
    if (game_id && m > 0) game_id[0] = 0;
    if (checked_count) *checked_count = 0;
    if (last_crc) *last_crc = 0;
    if (last_file_found) *last_file_found = 0;
}
void overlay_loader_get_counters(int* loaded_libraries, int* invalidations, int* no_manifest,
                                 uint64_t* disp_native, uint64_t* disp_interp,
                                 uint64_t* stale_blocked, uint32_t* last_write_pc,
                                 uint32_t* last_write_addr, uint32_t* last_write_size,
                                 uint32_t* loaded_libraries_again, int* revalidations) {
    int* ints[] = {loaded_libraries, invalidations, no_manifest, revalidations};
    for (int* p : ints)
        if (p) *p = 0;
    uint64_t* wide[] = {disp_native, disp_interp, stale_blocked};
    for (uint64_t* p : wide)
        if (p) *p = 0;
    uint32_t* words[] = {last_write_pc, last_write_addr, last_write_size, loaded_libraries_again};
    for (uint32_t* p : words)
        if (p) *p = 0;
}
// No compile provider runs in this build, so it is never degraded.
const char* autocompile_degraded_reason(void) {
    return nullptr;
}

} // extern "C"
