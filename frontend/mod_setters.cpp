#include "frontend/mod_setters.h"

#include "frontend/frontend_state.h"

#include <cstdio>
#include <string>

namespace {

// The bezel itself is drawn elsewhere; this is the choice it reads.
std::string g_bezel_artwork;

} // namespace

extern "C" int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames) {
    if (multiplier > 1024 || release_frames > 60) {
        std::fprintf(stderr,
                     "corvane: mod rejected load acceleration (multiplier %u, release frames %u)\n",
                     multiplier, release_frames);
        return 0;
    }
    g_mod_load_wall_multiplier = static_cast<int32_t>(multiplier);
    g_mod_load_release_frames = static_cast<int32_t>(release_frames);
    return 1;
}

extern "C" int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget) {
    const bool paced = divisor >= 1 && divisor <= 1024;
    const bool instant = divisor == 0 && instant_budget >= 1 && instant_budget <= 256;
    if (!paced && !instant) {
        std::fprintf(stderr, "corvane: mod rejected disc speed (divisor %u, instant budget %u)\n",
                     divisor, instant_budget);
        return 0;
    }
    g_mod_disc_speed_divisor = static_cast<int32_t>(divisor);
    g_mod_disc_instant_rate = paced ? 0 : static_cast<int32_t>(instant_budget);
    return 1;
}

extern "C" int psx_mod_set_bezel_artwork(const char* path) {
    if (!path || !*path) {
        std::fprintf(stderr, "corvane: mod rejected empty bezel artwork path\n");
        return 0;
    }
    g_bezel_artwork = path;
    std::printf("corvane: mod selected bezel artwork %s\n", path);
    std::fflush(stdout);
    return 1;
}

extern "C" const char* psx_mod_bezel_artwork(void) {
    return g_bezel_artwork.c_str();
}

extern "C" void psx_mod_clear_bezel_artwork(void) {
    g_bezel_artwork.clear();
}
