// The self-check's per-frame record: taking the digests, comparing two records by part and
// listing the registers two runs disagree on.
#include "state/selfcheck_frame.h"

#include <cstdio>
#include <cstring>

namespace {

struct Part {
    const char* name;
    uint32_t SelfcheckFrame::*field;
    uint32_t CoreDigestParts::*core;
    uint32_t SioDigestParts::*sio;
};

// The core total and the SIO rest are sums of what is compared already, or pacing the guest
// never sees; they are left out.
const Part kParts[] = {
    {"cpu", nullptr, &CoreDigestParts::cpu, nullptr},
    {"clk", nullptr, &CoreDigestParts::clk, nullptr},
    {"tim", nullptr, &CoreDigestParts::tim, nullptr},
    {"ram", nullptr, &CoreDigestParts::ram, nullptr},
    {"dirty", nullptr, &CoreDigestParts::dirty, nullptr},
    {"av", &SelfcheckFrame::av, nullptr, nullptr},
    {"aux", &SelfcheckFrame::aux, nullptr, nullptr},
    {"cd", &SelfcheckFrame::cd, nullptr, nullptr},
    {"spad", &SelfcheckFrame::spad, nullptr, nullptr},
    {"dma", &SelfcheckFrame::dma, nullptr, nullptr},
    {"sioR", nullptr, nullptr, &SioDigestParts::regs},
    {"sioP", nullptr, nullptr, &SioDigestParts::pads},
    {"sioM", nullptr, nullptr, &SioDigestParts::memcard},
    {"sioT", nullptr, nullptr, &SioDigestParts::protocol},
};

uint32_t value_of(const Part& p, const SelfcheckFrame& f) {
    if (p.field) return f.*p.field;
    if (p.core) return f.core.*p.core;
    return f.sio.*p.sio;
}

// Appends `piece` while it fits whole; the text stays terminated.
void append(char* text, size_t size, const char* piece) {
    const size_t used = std::strlen(text), add = std::strlen(piece);
    if (used + add < size) std::memcpy(text + used, piece, add + 1);
}

} // namespace

extern "C" {

void sc_capture_digests(const CPUState* cpu, SelfcheckFrame* out) {
    std::memset(out, 0, sizeof *out);
    static CPUState copy;
    copy = *cpu;
    copy.pc = 0;
    netplay_core_digest_parts(&copy, &out->core);
    out->av = netplay_av_digest();
    out->aux = netplay_aux_digest();
    out->cd = netplay_cdrom_digest();
    out->spad = netplay_spad_digest();
    out->dma = netplay_dma_digest();
    netplay_sio_digest_parts(&out->sio);
}

int sc_diff_parts(const SelfcheckFrame* a, const SelfcheckFrame* b, char* text, size_t size) {
    if (text && size) text[0] = 0;
    int n = 0;
    for (const Part& p : kParts) {
        if (value_of(p, *a) == value_of(p, *b)) continue;
        if (text && size) {
            if (n) append(text, size, ",");
            append(text, size, p.name);
        }
        ++n;
    }
    return n;
}

int sc_format_gpr_diff(const uint32_t stored[32], const uint32_t current[32], char* text,
                       size_t size, int* cut) {
    if (text && size) text[0] = 0;
    if (cut) *cut = 0;
    int n = 0;
    for (int r = 0; r < 32; ++r) {
        if (stored[r] == current[r]) continue;
        char piece[40];
        std::snprintf(piece, sizeof piece, "%sr%d=%08x/%08x", n ? " " : "", r, stored[r],
                      current[r]);
        if (text && size) append(text, size, piece);
        if (++n == SELFCHECK_GPR_LIST_MAX) {
            // A full list may hide more; the reader is told so.
            if (cut) *cut = 1;
            break;
        }
    }
    return n;
}

void sc_dump_gpr_diff(const uint32_t stored[32], const CPUState* cpu, const char* label) {
    char list[SELFCHECK_GPR_LIST_MAX * 32];
    int cut = 0;
    const int n = sc_format_gpr_diff(stored, cpu->gpr, list, sizeof list, &cut);
    std::fprintf(stderr, "corvane: selfcheck %s gpr_diff n=%d %s%s\n", label, n,
                 n ? list : "(none)", cut ? " ..." : "");
    std::fflush(stderr);
}

} // extern "C"
