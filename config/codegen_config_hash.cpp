#include "config/codegen_config_hash.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace CorvaneV4 {
namespace {

// FNV-1a over bytes, from a basis of its own so that it never matches a plain FNV hash.
class ConfigHash {
  public:
    void byte(uint8_t b) { h_ = (h_ ^ b) * 16777619u; }
    void label(const char* text) {
        for (; *text; ++text)
            byte(static_cast<uint8_t>(*text));
        byte(0);
    }
    void word(uint32_t w) {
        for (int i = 0; i < 4; ++i)
            byte(static_cast<uint8_t>(w >> (8 * i)));
    }
    void flag(bool b) { word(b ? 1 : 0); }
    void count(size_t n) { word(static_cast<uint32_t>(n)); }
    // A labelled set of words: order and repeats in the file do not matter.
    void words(const char* name, std::vector<uint32_t> list) {
        label(name);
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        count(list.size());
        for (uint32_t w : list)
            word(w);
    }
    // A labelled multiset of records, sorted by `key`, each fed by `feed`.
    template <class T, class Key, class Feed>
    void records(const char* name, std::vector<T> list, Key key, Feed feed) {
        label(name);
        count(list.size());
        std::stable_sort(list.begin(), list.end(),
                         [&](const T& a, const T& b) { return key(a) < key(b); });
        for (const T& r : list)
            feed(r);
    }
    uint32_t value() const { return h_; }

  private:
    uint32_t h_ = 0x8FA669A6u;
};

constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;

} // namespace

uint32_t overlay_codegen_config_hash(const GameConfig& c) {
    ConfigHash h;
    h.words("sprite_tag_funcs", c.sprite_tag_funcs);
    h.words("mod_function_entry_funcs", c.mod_function_entry_funcs);
    h.words("cull_bias", c.cull_bias_sites);
    h.words("cull_range", c.cull_range_sites);
    h.words("cull_a1", c.cull_a1_sites);
    h.words("cull_screen_x", c.cull_screen_x_sites);
    h.words("cull_slti", c.cull_slti_sites);
    h.words("cull_slti_lower", c.cull_slti_lower_sites);
    h.words("cull_bltz", c.cull_bltz_sites);
    h.words("cull_negsub", c.cull_negsub_sites);
    h.words("cull_vxrange", c.cull_vxrange_sites);
    h.words("cull_depth", c.cull_depth_sites);
    h.words("cull_plane_nx", c.cull_plane_nx_sites);
    h.words("cull_xclip_load", c.cull_xclip_load_sites);
    h.words("cull_nclip_keep", c.cull_nclip_keep_sites);
    h.words("cull_branch_keep", c.cull_branch_keep_sites);
    h.words("cull_w_imms", c.cull_screen_w_imms);
    h.words("cull_h_imms", c.cull_screen_h_imms);
    h.words("backdrop_x", c.backdrop_x_sites);
    h.words("backdrop_unsquash", c.backdrop_unsquash_funcs);

    h.label("flags");
    h.flag(c.cull_auto_screen_x);
    h.flag(c.cull_auto_backdrop);
    h.word(c.bg2d_init_func);
    h.word(c.cull_guard_pixels);
    h.word(c.cull_activation_guard_pixels);

    h.records(
        "signed_x_bounds", c.signed_x_bound_sites,
        [](const WidescreenSignedBoundSite& s) { return std::tie(s.address, s.expected); },
        [&](const WidescreenSignedBoundSite& s) {
            h.word(s.address);
            h.word(s.expected);
        });
    h.records(
        "cull_keep", c.cull_keep_sites,
        [](const WidescreenCullKeepSite& s) { return std::tie(s.address, s.expected, s.result); },
        [&](const WidescreenCullKeepSite& s) {
            h.word(s.address);
            h.word(s.expected);
            h.word(s.result);
        });
    h.records(
        "cull_angle", c.cull_angle_sites,
        [](const WidescreenAngleSite& s) { return std::tie(s.address, s.expected); },
        [&](const WidescreenAngleSite& s) {
            h.word(s.address);
            h.word(s.expected);
        });
    // The loader rejects repeated cone addresses, so this shorter key never meets a tie.
    h.records(
        "aspect_cone", c.aspect_cone_sites,
        [](const WidescreenAspectConeSite& s) { return std::tie(s.address, s.expected); },
        [&](const WidescreenAspectConeSite& s) {
            h.word(s.address);
            h.word(s.expected);
            h.word(s.cosine_threshold);
            h.word(s.object_reg);
            h.word(s.x_reg);
            h.word(s.z_reg);
            h.word(s.y_reg);
            h.flag(s.queue_guard);
        });

    // The aspect-cone parameters, fed whether or not the game has the table.
    for (uint32_t w :
         {c.aspect_cone_forward_addr, c.aspect_cone_object_type_offset, c.aspect_cone_object_reg,
          c.aspect_cone_x_reg, c.aspect_cone_z_reg, c.aspect_cone_y_reg,
          c.aspect_cone_hysteresis_pixels, c.aspect_cone_queue_reserve})
        h.word(w);
    for (const auto* triple : {&c.aspect_cone_queue_count_addrs, &c.aspect_cone_queue_capacities,
                               &c.aspect_cone_queue_type_masks})
        for (uint32_t w : *triple)
            h.word(w);

    // Patch addresses hash by physical address, so every segment form of one site is alike.
    h.records(
        "instruction_patches", c.patches,
        [](const RecompilerPatch& p) {
            return std::make_tuple(p.address & kPhysicalMask, p.expected, p.replacement);
        },
        [&](const RecompilerPatch& p) {
            h.word(p.address & kPhysicalMask);
            h.word(p.expected);
            h.word(p.replacement);
        });

    // Repeated batch functions do count here.
    h.label("load_charge_batch");
    h.flag(c.load_charge_batch);
    std::vector<uint32_t> batch = c.load_charge_batch_funcs;
    std::sort(batch.begin(), batch.end());
    h.count(batch.size());
    for (uint32_t w : batch)
        h.word(w);
    return h.value();
}

} // namespace CorvaneV4
