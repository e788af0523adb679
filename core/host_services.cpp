// The host table's entries until the program installs its own: nothing shown, nothing taken,
// nothing to report.
#include "core/host_services.h"

namespace {

void no_push(const char*, int) {}
int nothing() {
    return 0;
}
int no_image(void** pixels, int* width, int* height) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
}
double hidden() {
    return 0.0;
}
void no_op() {}
const char* no_label(int, char* buffer, size_t size) {
    if (buffer && size > 0) buffer[0] = '\0';
    return buffer;
}
void no_result(int, int, int) {}

void ignore_switch(int) {}

int no_audio(double*, double*, uint64_t*, uint64_t*, double*, int*, int*) {
    return 0;
}
void no_fmv_config(int32_t* auto_skip_fmv, uint32_t* total_table, uint32_t* movie_id,
                   uint32_t* no_xa_hold, const char** config_path) {
    if (auto_skip_fmv) *auto_skip_fmv = 0;
    if (total_table) *total_table = 0;
    if (movie_id) *movie_id = 0;
    if (no_xa_hold) *no_xa_hold = 0;
    if (config_path) *config_path = nullptr;
}
int no_turbo(int, uint64_t* frames) {
    if (frames) *frames = 0;
    return 0;
}
int no_sink(int, int* active, uint64_t* discarded) {
    if (active) *active = 0;
    if (discarded) *discarded = 0;
    return 0;
}

constexpr PsxHostServices kNone = {
    .osd =
        {
            .push = no_push,
            .needs_present = nothing,
            .image = no_image,
            .volume_image = no_image,
            .rewind_image = no_image,
            .rewind_slide = hidden,
            .menu_image = no_image,
            .present_done = no_op,
            .key_label = no_label,
        },
    .savestate =
        {
            .result = no_result,
            .loaded = no_op,
            .rollback_snapshot_loaded = no_op,
        },
    .mods =
        {
            .set_native_wide = ignore_switch,
            .native_wide = nothing,
        },
    .diagnostics =
        {
            .audio_out_stats = no_audio,
            .fmv_config = no_fmv_config,
            .turbo_loads = no_turbo,
            .turbo_audio_sink = no_sink,
        },
};

// Constant-initialised, so that the table the program installs as it loads lands on a filled one.
constinit PsxHostServices s_host_services = kNone;

} // namespace

extern "C" {

void psx_host_services_install(const PsxHostServices* services) {
    s_host_services = services ? *services : kNone;
}

} // extern "C"

const PsxHostServices& psx_host_services(void) {
    return s_host_services;
}
