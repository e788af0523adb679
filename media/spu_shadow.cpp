// The float shadow mix: a Catmull-Rom float mix of the voices built from what the exact mixer
// recorded, heard only while a statistical verifier finds it faithful to the exact mix.
#include "media/spu_internal.h"

#include "config/env_switch.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Corvane::Spu {

SpuShadowFrame s_shadow_tap[SPU_SHADOW_TAP_FRAMES];
int32_t s_shadow_tap_frame;
uint32_t s_shadow_tap_on;

} // namespace Corvane::Spu

using namespace Corvane::Spu;

namespace {

int s_cfg;
int s_enabled = -1;
SpuShadowInfo s_info;
ShadowVerifier s_verifier;
float shadow_l[SPU_SHADOW_TAP_FRAMES], shadow_r[SPU_SHADOW_TAP_FRAMES];

void decide() {
    if (s_enabled != -1) return;
    s_enabled = psx_env_live_flag_or("PSX_AUDIO_SHADOW", s_cfg);
}

// Windows of 1,024 envelope pairs: level ratio and the best correlation over small lags.
void evaluate(const ShadowVerifier& v, double& ratio, double& corr, double& canon_level) {
    constexpr int n = SHADOW_VERIFIER_HIST;
    double mc[2] = {0, 0}, ms[2] = {0, 0};
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch) {
            mc[ch] += v.hist_c[i][ch];
            ms[ch] += v.hist_s[i][ch];
        }
    for (int ch = 0; ch < 2; ++ch) {
        mc[ch] /= n;
        ms[ch] /= n;
    }
    canon_level = (mc[0] + mc[1]) / 2;
    if (canon_level < 0.002) return;
    ratio = ((ms[0] + ms[1]) / 2) / canon_level;
    double var = 0;
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch)
            var += (v.hist_c[i][ch] - mc[ch]) * (v.hist_c[i][ch] - mc[ch]);
    var /= n;
    if (var <= 1e-10) {
        corr = 1.0;
        return;
    }
    constexpr int kMaxLag = 56, kPairs = n - kMaxLag;
    bool any = false;
    double best = 0;
    for (int k = 0; k <= kMaxLag; k += 2) {
        double sum = 0;
        int counted = 0;
        for (int ch = 0; ch < 2; ++ch) {
            double a = 0, b = 0;
            for (int i = 0; i < kPairs; ++i) {
                a += v.hist_c[kMaxLag + i][ch];
                b += v.hist_s[kMaxLag - k + i][ch];
            }
            a /= kPairs;
            b /= kPairs;
            double sab = 0, saa = 0, sbb = 0;
            for (int i = 0; i < kPairs; ++i) {
                const double x = v.hist_c[kMaxLag + i][ch] - a;
                const double y = v.hist_s[kMaxLag - k + i][ch] - b;
                sab += x * y;
                saa += x * x;
                sbb += y * y;
            }
            if (saa > 1e-12 && sbb > 1e-12) {
                sum += sab / std::sqrt(saa * sbb);
                counted++;
            }
        }
        if (!counted) continue;
        const double value = sum / counted;
        if (!any || value > best) best = value;
        any = true;
    }
    corr = any ? best : 0.0;
}

} // namespace

extern "C" {

void shadow_verifier_init(ShadowVerifier* v) {
    std::memset(v, 0, sizeof *v);
    v->gain = 1.0f;
    v->required = 1;
}

int shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float sh_l, float sh_r) {
    v->env_c_l += (std::fabs(canon_l) - v->env_c_l) * 0.0075f;
    v->env_c_r += (std::fabs(canon_r) - v->env_c_r) * 0.0075f;
    v->env_s_l += (std::fabs(sh_l) - v->env_s_l) * 0.0075f;
    v->env_s_r += (std::fabs(sh_r) - v->env_s_r) * 0.0075f;
    if (++v->tick < 64) return 0;
    v->tick = 0;
    v->hist_c[v->hist_count][0] = v->env_c_l;
    v->hist_c[v->hist_count][1] = v->env_c_r;
    v->hist_s[v->hist_count][0] = v->env_s_l;
    v->hist_s[v->hist_count][1] = v->env_s_r;
    if (++v->hist_count < SHADOW_VERIFIER_HIST) return 0;
    double ratio = 0, corr = 0, canon_level = 0;
    evaluate(*v, ratio, corr, canon_level);
    v->hist_count = 0;
    if (canon_level < 0.002) return 0; // quiet passages give no verdict
    v->last_corr = float(corr);
    v->last_ratio = float(ratio);

    if (!v->calibrated && corr >= 0.7 && ratio >= 0.2 && ratio <= 5.0 &&
        (ratio < 0.85 || ratio > 1.15) && v->ratio_count <= 5) {
        v->ratios[v->ratio_count >= 3 ? v->ratio_count - 3 : v->ratio_count] = float(ratio);
        v->ratio_count++;
        if (v->ratio_count >= 3) {
            const double mu = (double(v->ratios[0]) + v->ratios[1] + v->ratios[2]) / 3;
            bool close = true;
            for (float r : v->ratios)
                close = close && std::fabs(r / mu - 1) < 0.1;
            if (close) {
                double g = v->gain / mu;
                g = g < 0.25 ? 0.25 : g > 4.0 ? 4.0 : g;
                v->gain = float(g);
                v->calibrated = 1;
                v->fails = 0;
            }
        }
        return 0;
    }

    const bool ok = ratio >= 0.55 && ratio <= 1.6 && corr >= 0.5;
    if (v->approved) {
        if (ok) {
            if (v->fails > 0) v->fails--;
        } else if (++v->fails >= 3) {
            std::snprintf(v->reason, sizeof v->reason,
                          "shadow/canon correlation %.2f, level ratio %.2f (driver variant or "
                          "unsupported feature)",
                          corr, ratio);
            v->approved = 0;
            v->streak = 0;
            v->fails = 0;
            v->required = v->required * 2 > 16 ? 16 : v->required * 2;
            v->degrades++;
        }
    } else if (ok) {
        if (++v->streak >= v->required) {
            v->approved = 1;
            v->fails = 0;
        }
    } else {
        v->streak = 0;
    }
    return ok ? 1 : 2;
}

void spu_shadow_set_enabled(int on) {
    s_cfg = on != 0;
    s_enabled = -1;
}

int spu_shadow_enabled(void) {
    decide();
    return s_enabled;
}

void spu_shadow_reset(void) {
    shadow_verifier_init(&s_verifier);
    std::memset(&s_info, 0, sizeof s_info);
    decide();
    s_info.enabled = uint32_t(s_enabled);
    s_info.gain = 1.0f;
}

SpuShadowFrame* spu_shadow_tap_buffer(void) {
    return s_shadow_tap;
}

int spu_shadow_tap_count(void) {
    return s_shadow_tap_frame;
}

void spu_shadow_process(int16_t* out, int frames) {
    decide();
    if (frames < 1 || !out || !s_enabled || s_shadow_tap_frame <= 0) return;
    const int n = s_shadow_tap_frame < frames ? s_shadow_tap_frame : frames;
    const float gain = s_verifier.gain;
    for (int i = 0; i < n; ++i) {
        const SpuShadowFrame& f = s_shadow_tap[i];
        float mix_l = 0, mix_r = 0;
        if (f.enabled) {
            for (const SpuShadowVoiceTap& t : f.voice) {
                if (!t.valid) continue;
                const float m = t.s0, h = t.s1, l = t.s2, ff = t.s3, e = t.frac;
                const float a3 = ff * 0.5f + (l * -1.5f + (h * 1.5f + m * -0.5f));
                const float a2 = ff * -0.5f + (l * 2.0f + (h * -2.5f + m));
                const float a1 = l * 0.5f + m * -0.5f;
                float value = ((a3 * e + a2) * e + a1) * e + h;
                // Samples are 16-bit while both outputs are compared at full scale 1.0: the
                // sample is scaled down with the envelope, or the levels would differ 32,768-fold.
                value *= float(t.env) * (1.0f / 32768.0f) * (1.0f / 32768.0f);
                mix_l += value * float(t.vol_l) * (1.0f / 16384.0f);
                mix_r += value * float(t.vol_r) * (1.0f / 16384.0f);
            }
            mix_l *= float(f.main_l) * (1.0f / 16384.0f);
            mix_r *= float(f.main_r) * (1.0f / 16384.0f);
        }
        shadow_l[i] = gain * mix_l;
        shadow_r[i] = gain * mix_r;
    }
    const bool was_approved = s_verifier.approved;
    for (int i = 0; i < n; ++i)
        shadow_verifier_judge(&s_verifier, out[2 * i] / 32768.0f, out[2 * i + 1] / 32768.0f,
                              shadow_l[i], shadow_r[i]);
    s_info.enabled = 1;
    s_info.active = s_verifier.approved;
    s_info.degrades = s_verifier.degrades;
    s_info.corr = s_verifier.last_corr;
    s_info.ratio = s_verifier.last_ratio;
    s_info.gain = s_verifier.gain;
    if (was_approved && !s_verifier.approved && s_verifier.reason[0]) {
        std::snprintf(s_info.reason, sizeof s_info.reason, "%s", s_verifier.reason);
        std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \xe2\x80\x94 %s\n",
                     s_verifier.reason);
        s_verifier.reason[0] = '\0';
    }
    if (!s_verifier.approved) return;
    for (int i = 0; i < n; ++i) {
        const float l = shadow_l[i] * 32768.0f, r = shadow_r[i] * 32768.0f;
        out[2 * i] = int16_t(l < -32768.0f ? -32768.0f : l > 32767.0f ? 32767.0f : l);
        out[2 * i + 1] = int16_t(r < -32768.0f ? -32768.0f : r > 32767.0f ? 32767.0f : r);
    }
}

void spu_shadow_get_info(void* out) {
    if (out) std::memcpy(out, &s_info, sizeof s_info);
}

} // extern "C"
