#include "frontend/audio_ring.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

// One row per sub-sample phase of a Blackman-windowed sinc, each row normalised to unit gain so
// a constant input comes back unchanged whatever the phase.
void build_table(float* table, int taps, int phases, double in_rate, double out_rate) {
    const int h = taps / 2;
    // Downsampling moves the cut-off below the output's Nyquist frequency.
    const double fc = out_rate < in_rate ? 0.92 * out_rate / in_rate : 0.92;
    for (int i = 0; i < phases; ++i) {
        float* row = table + static_cast<size_t>(i) * taps;
        double sum = 0.0;
        for (int j = 0; j < taps; ++j) {
            const double x = j - h + 1 - static_cast<double>(i) / phases;
            double w = 0.0;
            if (std::fabs(x / h) < 1.0) {
                const double a = kPi * (x / h + 1.0);
                w = 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2.0 * a);
            }
            const double s =
                std::fabs(x * fc) < 1e-9 ? 1.0 : std::sin(kPi * x * fc) / (kPi * x * fc);
            row[j] = static_cast<float>(w * s * fc);
            sum += row[j];
        }
        if (sum > 1e-12) {
            const float scale = static_cast<float>(1.0 / sum);
            for (int j = 0; j < taps; ++j)
                row[j] *= scale;
        }
    }
}

int16_t to_s16(double v) {
    const double r = std::nearbyint(v);
    if (r <= -32768.0) return -32768;
    if (r >= 32767.0) return 32767;
    return static_cast<int16_t>(r);
}

// The drift controller: a low-passed relative fill error drives a proportional-integral
// correction that is clamped and slew-limited, so the pitch never moves audibly.
void update_rate(RabState* s, double fill_ms, int count) {
    const RabConfig& c = s->config;
    const double dt = std::clamp(count * 1000.0 / c.out_rate, 0.1, 100.0);
    double e = 0.0;
    if (!(fill_ms > c.target_ms - c.deadband_ms && fill_ms < c.target_ms + c.deadband_ms))
        e = (fill_ms - c.target_ms) / c.target_ms;
    s->err_filtered += (e - s->err_filtered) * dt / (c.smooth_ms + dt);
    const double u = c.kp * s->err_filtered + s->integral;
    // Anti-windup: the integral only grows while it can still act, or when it unwinds.
    if ((u >= -c.max_adjust && u <= c.max_adjust) || (u > c.max_adjust && s->err_filtered < 0) ||
        (u < -c.max_adjust && s->err_filtered > 0))
        s->integral = std::clamp(s->integral + c.ki * (dt / 1000.0) * s->err_filtered,
                                 -c.max_adjust, c.max_adjust);
    const double t = std::clamp(u, -c.max_adjust, c.max_adjust);
    const double limit = (c.slew_pct_per_s / 100.0) * (dt / 1000.0);
    s->adjust += std::clamp(t - s->adjust, -limit, limit);
    s->stats.adjust = s->adjust;
    s->step = (1.0 + s->adjust) * c.in_rate / c.out_rate;
}

} // namespace

extern "C" {

void rab_config_defaults(RabConfig* c) {
    if (!c) return;
    c->channel_count = 2;
    c->in_rate = 48000.0;
    c->out_rate = 48000.0;
    c->taps = 32;
    c->phases = 512;
    c->target_ms = 180.0;
    c->max_ms = 280.0;
    c->kp = 0.02;
    c->ki = 0.0;
    c->max_adjust = 0.005;
    c->smooth_ms = 75.0;
    c->slew_pct_per_s = 0.75;
    c->deadband_ms = 1.0;
}

int rab_init(RabState* s, const RabConfig* c) {
    if (!s || !c) return RAB_ERR_NULL;
    if (c->channel_count != 1 && c->channel_count != 2) return RAB_ERR_CHANNELS;
    if (c->taps < 4 || (c->taps & 1)) return RAB_ERR_TAPS;
    if (c->phases < 16) return RAB_ERR_PHASES;
    if (!(c->in_rate > 0.0) || !(c->out_rate > 0.0)) return RAB_ERR_RATE;

    std::memset(s, 0, sizeof *s);
    s->config = *c;
    s->half_taps = c->taps / 2;
    s->table = static_cast<float*>(
        std::malloc(sizeof(float) * static_cast<size_t>(c->phases) * static_cast<size_t>(c->taps)));
    if (!s->table) return RAB_ERR_TABLE_ALLOC;
    build_table(s->table, c->taps, c->phases, c->in_rate, c->out_rate);

    const double span_ms = std::max(c->target_ms + 40.0, c->max_ms);
    s->ring_frames = static_cast<int64_t>(span_ms * c->in_rate / 1000.0) + c->taps + 2;
    s->ring = static_cast<float*>(
        std::calloc(static_cast<size_t>(s->ring_frames) * static_cast<size_t>(c->channel_count),
                    sizeof(float)));
    if (!s->ring) {
        std::free(s->table);
        s->table = nullptr;
        return RAB_ERR_RING_ALLOC;
    }
    s->read_pos = s->half_taps - 1;
    s->step = c->in_rate / c->out_rate;
    return RAB_OK;
}

void rab_free(RabState* s) {
    if (!s) return;
    std::free(s->table);
    std::free(s->ring);
    s->table = nullptr;
    s->ring = nullptr;
}

double rab_fill_ms(const RabState* s) {
    const double fill = static_cast<double>(s->write_pos) - s->read_pos;
    return std::max(0.0, fill) * 1000.0 / s->config.in_rate;
}

int rab_push(RabState* s, const int16_t* frames, int count) {
    const int ch = s->config.channel_count;
    for (int n = 0; n < count; ++n) {
        // A full ring keeps the newest audio: the oldest frame makes room. "Full" leaves a
        // filter's length of slots free, so the frames the interpolator still reads behind the
        // read position are never overwritten by new ones.
        if (static_cast<double>(s->write_pos) - s->read_pos >=
            static_cast<double>(s->ring_frames - s->config.taps)) {
            s->read_pos += 1.0;
            ++s->stats.overflows;
        }
        float* dst = s->ring + (s->write_pos % static_cast<uint64_t>(s->ring_frames)) * ch;
        for (int c = 0; c < ch; ++c)
            dst[c] = frames[n * ch + c] * (1.0f / 32768.0f);
        ++s->write_pos;
    }
    s->stats.pushed_frames += static_cast<uint64_t>(count);
    return count;
}

int rab_pull(RabState* s, int16_t* out, int count) {
    const RabConfig& c = s->config;
    const int ch = c.channel_count;
    const int h = s->half_taps;
    const double fill_ms = rab_fill_ms(s);
    s->stats.fill_ms = fill_ms;
    if (!s->primed && fill_ms >= c.target_ms) s->primed = 1;
    update_rate(s, fill_ms, count);

    // The gain ramps over 3 ms so starting, running dry and resuming never click.
    const double g = 1.0 / (c.out_rate * 0.003);
    const int64_t write_pos = static_cast<int64_t>(s->write_pos);
    for (int n = 0; n < count; ++n) {
        const int64_t p = static_cast<int64_t>(std::floor(s->read_pos));
        if (s->primed && p + h < write_pos && p - h >= -1) {
            const int phase = std::min(
                static_cast<int>(c.phases * (s->read_pos - static_cast<double>(p))), c.phases - 1);
            const float* row = s->table + static_cast<size_t>(phase) * c.taps;
            for (int k_ch = 0; k_ch < ch; ++k_ch) {
                float acc = 0.0f;
                for (int k = 0; k < c.taps; ++k) {
                    const int64_t frame = (p - h + 1 + k) % s->ring_frames;
                    acc += row[k] * s->ring[frame * ch + k_ch];
                }
                s->last[k_ch] = acc;
            }
            s->read_pos += s->step;
            if (s->gain < 1.0) s->gain = std::min(1.0, s->gain + g);
        } else {
            if (s->primed && p + h >= write_pos) ++s->stats.underruns;
            if (s->gain > 0.0) s->gain = std::max(0.0, s->gain - g);
        }
        for (int k_ch = 0; k_ch < ch; ++k_ch)
            out[n * ch + k_ch] = to_s16(static_cast<double>(s->last[k_ch]) * s->gain * 32768.0);
    }
    s->stats.pulled_frames += static_cast<uint64_t>(count);
    return count;
}

void rab_get_stats(const RabState* s, RabStats* stats) {
    if (s && stats) *stats = s->stats;
}

} // extern "C"
