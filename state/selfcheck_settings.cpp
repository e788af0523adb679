// The self-check's switches, read once when it starts. A value that is not a decimal number is
// refused by name and the default stays, so a typo never silently changes what is measured.
#include "config/env_switch.h"
#include "state/selfcheck_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// The switch's decimal value into *out; false when unset or empty; refused (with a line on
// standard error) when it is anything but a decimal number that fits 32 bits.
bool read_decimal(const char* name, uint32_t* out) {
    const char* v = psx_env_str(name);
    if (!v || !v[0]) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(v, &end, 10);
    if (v[0] < '0' || v[0] > '9' || *end != 0 || errno != 0 || n > 0xFFFFFFFFull) {
        std::fprintf(stderr, "corvane: selfcheck %s=\"%s\" is not a decimal number — ignored\n",
                     name, v);
        return false;
    }
    *out = uint32_t(n);
    return true;
}

uint32_t at_most(uint32_t v, uint32_t hi) {
    return v > hi ? hi : v;
}

} // namespace

int sc_switch_on(void) {
    return psx_env_flag("PSX_RB_SELFCHECK");
}

SelfcheckSettings sc_read_settings(void) {
    SelfcheckSettings c;
    uint32_t n = 0;
    if (read_decimal("PSX_RB_SELFCHECK_INTERVAL", &n))
        c.interval = n <= 120 ? 120 : at_most(n, 1000000);
    if (read_decimal("PSX_RB_SELFCHECK_SPAN", &n))
        c.span = n <= 4 ? 4 : at_most(n, SELFCHECK_MAX_SPAN);
    c.fault = psx_env_flag_or("PSX_RB_SELFCHECK_FAULT", c.fault);
    if (read_decimal("PSX_RB_SELFCHECK_PRIME", &n)) c.prime = at_most(n, 4);
    c.mash = psx_env_flag_or("PSX_RB_SELFCHECK_MASH", c.mash);
    if (read_decimal("PSX_RB_SELFCHECK_MASH_RATE", &n)) c.mash_rate = n == 0 ? 1 : at_most(n, 100);
    if (read_decimal("PSX_RB_SELFCHECK_MASH_SEED", &n)) c.mash_seed = n == 0 ? 1 : n;
    return c;
}
