/*
 * Loads the launcher's pictures into global textures and releases them again. Relative names are
 * resolved against the program's own directory, and the model and its system profile can replace
 * the default pictures or leave optional ones out. launcher_textures_load assigns over the old
 * handles without releasing them, so launcher_textures_free belongs before a second load.
 */
#include "launcher/launcher_assets.h"

#include "setup/setup_host.h"

#include <SDL2/SDL.h>

#include <cctype>
#include <cstdio>

LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark;
LauncherTexture g_cart[5];
LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;

namespace {

std::string forward_slashes(const char* text) {
    std::string s = text != nullptr ? text : "";
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// Expects forward slashes, so callers convert first. An empty path counts as rooted and comes back
// empty instead of naming the base directory; "C:/x" is rooted, "C:x" is not.
bool is_rooted(const std::string& p) {
    if (p.empty() || p[0] == '/') return true;
    return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
           p[2] == '/';
}

LauncherTexture load(const std::string& relative) {
    return launcher_texture_load(asset(relative.c_str()).c_str());
}

std::string img(const char* name) {
    return std::string("assets/img/") + name;
}

bool set(const char* name) {
    return name != nullptr && name[0] != '\0';
}

// A 32-bit TGA carries its own alpha; anything else gets the top-left colour keyed out.
LauncherTexture load_pad_picture(const std::string& path) {
    unsigned char header[18] = {};
    size_t got = 0;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        got = std::fread(header, 1, sizeof header, f);
        std::fclose(f);
    }
    // Byte 16 of a TGA header is the pixel depth. A missing or short file fails the size test and
    // takes the colour key path.
    if (got == sizeof header && header[16] == 32) return launcher_texture_load(path.c_str());
    return launcher_texture_load_colorkey(path.c_str(), 24);
}

} // namespace

// A base of "C:\game" with "img\a.tga" gives "C:/game/img/a.tga". A null base leaves the path
// relative.
std::string asset_from_base(const char* relative_path, const char* base_path) {
    const std::string rel = forward_slashes(relative_path);
    if (is_rooted(rel)) return rel;
    std::string base = forward_slashes(base_path);
    if (!base.empty() && base.back() != '/') base += '/';
    return base + rel;
}

std::string asset(const char* relative_path) {
    char* base = SDL_GetBasePath();
    // SDL allocates the base path and may return null. The result is a copy, so the buffer can be
    // freed straight after.
    std::string out = asset_from_base(relative_path, base);
    SDL_free(base);
    return out;
}

void launcher_textures_load(const LauncherModel* m) {
    const LauncherSystemProfile* p = m != nullptr ? m->profile : nullptr;
    g_boxart = load(m != nullptr && set(m->boxart_path) ? m->boxart_path : "assets/img/boxart.tga");
    g_pad = load_pad_picture(
        asset(img(p != nullptr && set(p->pad_image) ? p->pad_image : "pad.tga").c_str()));
    if (p != nullptr) {
        if (set(p->pad_image_analog)) g_pad_analog = load(img(p->pad_image_analog));
        if (set(p->pad_image_digital)) g_pad_digital = load(img(p->pad_image_digital));
    }
    // A null name picks the default mark, while an empty one means no brand picture. The pad
    // picture above treats both as a request for its default.
    const char* brand =
        p != nullptr && p->brand_image != nullptr ? p->brand_image : "brand_mark.tga";
    if (set(brand)) g_brand = load(img(brand));
    if (p != nullptr && set(p->wordmark_image)) g_wordmark = load(img(p->wordmark_image));
    // Cartridge pictures are loaded only when the model has tpak_players; otherwise the array is
    // left as it was.
    if (m != nullptr && m->tpak_players > 0) {
        const char* const carts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga",
                                      "cart_yellow.tga", "cart_green.tga"};
        for (int i = 0; i < 5; ++i)
            g_cart[i] = load(img(carts[i]));
    }
    g_verdict_ok = load(img("verdict_ok.tga"));
    g_verdict_warn = load(img("verdict_warn.tga"));
    g_verdict_bad = load(img("verdict_bad.tga"));
    g_verdict_none = load(img("verdict_none.tga"));
    g_memcard = load(img("memcard.tga"));
    launcher_boot_timing_mark("lmk:textures_loaded");
}

void launcher_textures_free() {
    // A texture added to the globals has to be added to this list too, or it is not released here.
    // Each handle is emptied after the release, so no stale one remains.
    for (LauncherTexture* t :
         {&g_boxart, &g_pad, &g_pad_analog, &g_pad_digital, &g_brand, &g_verdict_ok,
          &g_verdict_warn, &g_verdict_bad, &g_verdict_none, &g_memcard, &g_wordmark, &g_cart[0],
          &g_cart[1], &g_cart[2], &g_cart[3], &g_cart[4]}) {
        launcher_texture_free(t);
        *t = LauncherTexture{};
    }
}

const char* launcher_backend_name() {
    return "Dear ImGui";
}
