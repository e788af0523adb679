// Runs random GTE commands on random register banks and writes every case to standard output
// for an independent model to replay: per case, little-endian u32 words
//   cmd, aspect w, aspect h, suppress, far threshold, dome on, dome a, dome b,
//   64 bank words before (data 0-31, control 0-31), 64 bank words after.
// Usage: gte_case_dump <cases> <seed>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/cpu/cpu_state.h"
#include "core/cpu/gte/gte.h"
#include "core/cpu/gte/gte_side_controls.h"

namespace {

const uint32_t kOps[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                         0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};

struct Rng {
    std::mt19937_64 gen;
    uint32_t u32() { return static_cast<uint32_t>(gen()); }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(gen() % n); }
    // Halfwords that stay in ranges where the arithmetic is interesting, not only saturated.
    uint32_t half(uint32_t style) {
        switch (style) {
        case 0:
            return u32() & 0xFFFF;
        case 1:
            return static_cast<uint32_t>(static_cast<int32_t>(below(0x2001)) - 0x1000) & 0xFFFF;
        default:
            return static_cast<uint32_t>(static_cast<int32_t>(below(0x201)) - 0x100) & 0xFFFF;
        }
    }
    uint32_t word() {
        uint32_t style = below(6);
        if (style == 5) return u32();
        style = style < 1 ? 0 : style < 3 ? 1 : 2;
        return half(style) | half(style) << 16;
    }
    // 32-bit registers (translations, colours, offsets) in a sign-extended small range or full.
    uint32_t wide() {
        switch (below(3)) {
        case 0:
            return u32();
        case 1:
            return static_cast<uint32_t>(static_cast<int32_t>(below(0x20001)) - 0x10000);
        default:
            return static_cast<uint32_t>(static_cast<int32_t>(below(0x401)) - 0x200) << 16;
        }
    }
};

bool is_wide_ctrl(uint32_t n) {
    return (n >= 5 && n <= 7) || (n >= 13 && n <= 15) || (n >= 21 && n <= 25) || n == 28;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gte_case_dump <cases> <seed>\n");
        return 2;
    }
    const long cases = std::strtol(argv[1], nullptr, 10);
    Rng rng{std::mt19937_64(std::strtoull(argv[2], nullptr, 10))};
    const int aspects[][2] = {{4, 3}, {16, 9}, {21, 9}, {0, 0}};
    const int domes[][3] = {{0, 0, 0}, {1, 16, 9}, {1, 2, 1}, {1, 4, 3}};
    std::vector<uint32_t> out;
    out.reserve(136);
    CPUState cpu{};
    for (long c = 0; c < cases; ++c) {
        uint32_t cmd = kOps[rng.below(sizeof kOps / sizeof kOps[0])];
        cmd |= rng.u32() & 0x01FFFFC0; // every field besides the operation, garbage included
        const int* aspect = aspects[rng.below(4)];
        const int* dome = domes[rng.below(4)];
        uint32_t suppress = rng.below(2);
        uint32_t far = rng.below(2) ? 900 : rng.below(0x10000);
        gte_set_display_aspect(aspect[0], aspect[1]);
        gte_ws_set_suppress(static_cast<int>(suppress));
        gte_ws_set_far_threshold(static_cast<int>(far));
        gte_ws_set_dome_expand(dome[0], dome[1], dome[2]);

        for (uint32_t n = 0; n < 32; ++n)
            cpu.cop2_data[n] = rng.word();
        for (uint32_t n = 20; n < 28; ++n)
            cpu.cop2_data[n] = rng.wide();
        for (uint32_t n = 0; n < 32; ++n)
            cpu.cop2_ctrl[n] = is_wide_ctrl(n) ? rng.wide() : rng.word();
        if (rng.below(2)) cpu.cop2_ctrl[26] = rng.below(0x400); // H near typical depths
        // Translations near the 32-bit limits, where the 44-bit sums can overflow.
        if (rng.below(8) == 0) {
            const uint32_t base = (rng.below(3) == 0) ? 5 : (rng.below(2) ? 13 : 21);
            const uint32_t near = rng.below(0x100000);
            cpu.cop2_ctrl[base + rng.below(3)] =
                rng.below(2) ? 0x7FFFFFFFu - near : 0x80000000u + near;
        }

        out.assign({cmd, static_cast<uint32_t>(aspect[0]), static_cast<uint32_t>(aspect[1]),
                    suppress, far, static_cast<uint32_t>(dome[0]), static_cast<uint32_t>(dome[1]),
                    static_cast<uint32_t>(dome[2])});
        out.insert(out.end(), cpu.cop2_data, cpu.cop2_data + 32);
        out.insert(out.end(), cpu.cop2_ctrl, cpu.cop2_ctrl + 32);
        gte_execute(&cpu, cmd);
        out.insert(out.end(), cpu.cop2_data, cpu.cop2_data + 32);
        out.insert(out.end(), cpu.cop2_ctrl, cpu.cop2_ctrl + 32);
        std::fwrite(out.data(), sizeof(uint32_t), out.size(), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
