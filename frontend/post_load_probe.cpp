#include "frontend/post_load_probe.h"

extern "C" {

int post_load_probe_prints(int number, int frames_left, int stalled) {
    return stalled || number <= 32 || number % 15 == 0 || frames_left <= 0;
}

void probe_pc_note(ProbePcTable* t, uint32_t pc) {
    for (int i = 0; i < t->used; ++i) {
        if (t->pc[i] == pc) {
            if (t->hits[i] != 0xFFFFFFFFu) ++t->hits[i];
            return;
        }
    }
    if (t->used < PROBE_PC_SLOTS) {
        t->pc[t->used] = pc;
        t->hits[t->used] = 1;
        ++t->used;
    }
}

void probe_pc_dump(FILE* out, const char* name, const char* label, const ProbePcTable* t) {
    if (t->used <= 0) return;
    fprintf(out, "post_load_probe %s (%s):", name, label);
    for (int i = 0; i < t->used; ++i)
        fprintf(out, " 0x%08X\xC3\x97%u", t->pc[i], t->hits[i]);
    fputc('\n', out);
}

} // extern "C"
