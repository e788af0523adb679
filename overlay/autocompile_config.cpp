// The code provider's configuration and checks, its compile tiers, its table of operations and
// its status.
#include "overlay/autocompile_state.h"

#include "overlay/overlay_loader.h"
#include "platform/process_env.h"
#include "platform/spawn.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes in the compile command and its paths, warns early about settings that would make runs
// fail, chooses the compile tier and reports status as JSON. autocompile_configure comes first: it
// stores the command and sets lock_ready, without which the poll and shutdown return at once. Its
// checks only record and print problems, and a run can still be requested afterwards. The text
// parsers here also serve the run code, which uses them on the child's output and on the command.
// Settings and run state live in g_autocompile, while the chosen tier and the toolchain probe are
// kept in local statics.
AutocompileState& A = g_autocompile;
int s_active_backend = 0;
// Once probed this is 0 or 1 and is not probed again, so a compiler installed later goes unnoticed
// until the process restarts.
int s_toolchain = -1; // -1 not probed yet

// The entries are positional: configured, request, busy, poll. Their order must match the fields
// of OverlayCodeProvider.
const OverlayCodeProvider s_gcc = {"gcc", autocompile_configured, autocompile_request,
                                   autocompile_busy, autocompile_poll_main};

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The value of an option in the command: after blanks or "=", quoted or up to the next blank.
bool option_value(const std::string& cmd, const char* option, std::string* value) {
    // Takes the first place the option's text occurs in the raw command, without splitting it into
    // words. For --recompiler="/opt/my tools/rc" -j4 the value is /opt/my tools/rc.
    const size_t at = cmd.find(option);
    if (at == std::string::npos) return false;
    size_t i = at + std::strlen(option);
    // An option at the very end of the command leaves i at the end, which gives an empty value and
    // still returns true.
    while (i < cmd.size() && (cmd[i] == ' ' || cmd[i] == '='))
        ++i;
    std::string v;
    if (i < cmd.size() && cmd[i] == '"') {
        // A quote that is never closed takes the rest of the command as the value.
        const size_t end = cmd.find('"', i + 1);
        v = cmd.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
    } else {
        const size_t end = cmd.find(' ', i);
        v = cmd.substr(i, end == std::string::npos ? std::string::npos : end - i);
    }
    if (v.size() > 259) v.resize(259);
    *value = v;
    return true;
}

// Prints each problem it finds and offers it to autocompile_set_degraded, which keeps only the
// first. The interpreter is therefore checked before the paths, and the paths before the hash.
void check_command(const std::string& cmd, const std::string& cwd) {
    const std::vector<std::string> words = split_command_line(cmd);
    std::string interpreter = words.empty() ? std::string() : words[0];
    if (interpreter.size() > 259) interpreter.resize(259);
    const std::string resolved = platform::find_in_path(interpreter);
    if (!resolved.empty()) {
        std::printf("corvane: overlay autocompile interpreter: %s\n", resolved.c_str());
    } else {
        autocompile_set_degraded("overlay autocompile interpreter \"%s\" does not resolve on "
                                 "PATH; every compile run will fail and overlay execution will "
                                 "stay in the interpreter.",
                                 interpreter.c_str());
        std::printf("corvane: overlay autocompile interpreter '%s' does not resolve on PATH "
                    "\xE2\x80\x94 every compile run will fail.\n",
                    interpreter.c_str());
    }
    for (const char* option : {"--recompiler", "--runtime-include"}) {
        std::string value;
        // An option the command does not give is no problem; only a value that is given gets
        // checked.
        if (!option_value(cmd, option, &value)) continue;
        std::string path = value;
        // The child runs in cwd, so a relative path is tried from there: with cwd /game, tools/rc
        // is looked up as /game/tools/rc. Without a cwd it is relative to this process's
        // directory.
        if (!value.empty() && value[0] != '/' && !cwd.empty()) path = cwd + "/" + value;
        if (path_exists(path)) continue;
        autocompile_set_degraded(
            "overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). "
            "Every compile will fail and overlay execution will stay in the interpreter. Fix the "
            "path in [runtime] overlay_autocompile_cmd, or build the recompiler where it points.",
            option, value.c_str(), path.c_str());
        std::printf("corvane: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to "
                    "\"%s\").\n  Every overlay compile will fail and execution will stay in the "
                    "interpreter.\n  Query the debug server's autocompile_status "
                    "(\"degraded_reason\") to see this without a console.\n",
                    option, value.c_str(), path.c_str());
    }
    // A hash other than the running one files every library where no later run looks.
    std::string given;
    if (option_value(cmd, "--config-hash", &given)) {
        char* end = nullptr;
        // Read as hexadecimal, with or without leading zeros. The end pointer must reach the end
        // of the text, so 12ab passes as a number but 12ab-x does not.
        const unsigned long hash = std::strtoul(given.c_str(), &end, 16);
        const uint32_t wanted = overlay_cache_config_hash();
        if (given.empty() || *end != '\0' || hash != wanted) {
            autocompile_set_degraded("overlay autocompile --config-hash %s is not this "
                                     "configuration's hash %08x; its libraries will be refused",
                                     given.c_str(), unsigned(wanted));
            std::printf("corvane: WARNING: overlay autocompile command gives --config-hash %s, "
                        "but this configuration's hash is %08x: the libraries it files will be "
                        "refused.\n",
                        given.c_str(), unsigned(wanted));
        }
    }
    std::fflush(stdout);
}

// Returns 0 for a null or unknown name, which overlay_backend_resolve reads as no preference. This
// needs the three backend constants to be nonzero.
int tier_of_name(const char* name) {
    if (!name) return 0;
    if (!std::strcmp(name, "gcc")) return OVERLAY_BACKEND_GCC;
    if (!std::strcmp(name, "tcc")) return OVERLAY_BACKEND_TCC;
    if (!std::strcmp(name, "auto-no-gcc")) return OVERLAY_BACKEND_AUTO_NO_GCC;
    return 0;
}

// Digits only, at least one.
bool read_number(const char*& p, uint32_t* out) {
    // Moves the caller's pointer past the digits, so parsing goes on right after the number. Signs
    // and leading blanks are refused.
    if (*p < '0' || *p > '9') return false;
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + uint64_t(*p++ - '0');
        // Tested after each digit, which also keeps the 64-bit sum from wrapping: 4294967295 is
        // accepted and 4294967296 refused.
        if (v > 0xFFFFFFFFull) return false;
    }
    *out = uint32_t(v);
    return true;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

// Accepts a line only if all of it fits the format, and writes the three outputs only then, so a
// caller's values survive a refusal. "PSX_SHARD_RESULT ok=3 failed=0 skipped=1 ms=250" gives 3, 0
// and 1; with ms=fast at the end the whole line is refused.
bool parse_result_line(const std::string& text, uint32_t* ok, uint32_t* failed, uint32_t* skipped) {
    const char* p = text.c_str();
    static const char kHead[] = "PSX_SHARD_RESULT ok=";
    if (std::strncmp(p, kHead, sizeof kHead - 1) != 0) return false;
    p += sizeof kHead - 1;
    uint32_t v[3];
    // The literal includes its leading blank, so exactly one space must separate the fields, in
    // this order.
    if (!read_number(p, &v[0]) || std::strncmp(p, " failed=", 8) != 0) return false;
    p += 8;
    if (!read_number(p, &v[1]) || std::strncmp(p, " skipped=", 9) != 0) return false;
    p += 9;
    if (!read_number(p, &v[2])) return false;
    // Further fields: name=digits, separated by blanks.
    while (*p) {
        if (!is_blank(*p)) return false;
        while (is_blank(*p))
            ++p;
        // Blanks at the end of the line are allowed.
        if (!*p) break;
        const char* name = p;
        while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
               *p == '_')
            ++p;
        uint32_t ignored = 0;
        // The increment steps over "=" before the digits are read. The value must be a valid
        // number although it is thrown away.
        if (p == name || *p != '=' || !read_number(++p, &ignored)) return false;
    }
    *ok = v[0];
    *failed = v[1];
    *skipped = v[2];
    return true;
}

// Splits on blanks and tabs outside double quotes. A quote may open inside a word, and there is no
// escape character: python3 "my tools/a.py" --out="b c" gives three words, the last being --out=b
// c.
std::vector<std::string> split_command_line(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    for (char c : command) {
        if (c == '"') {
            quoted = !quoted;
            // Marks a word as begun even when nothing is between the quotes, so "" yields an empty
            // argument instead of vanishing.
            in_word = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    // The last word has no blank after it to push it. An unclosed quote also ends here, with the
    // rest of the command in one word.
    if (in_word) words.push_back(word);
    return words;
}

extern "C" {

// Gives the same table whichever tier was resolved.
const OverlayCodeProvider* code_provider_active(void) {
    return &s_gcc;
}

int code_provider_init(const char* tier_name, int toolchain_available) {
    return overlay_backend_resolve(tier_name, toolchain_available);
}

// A recognized environment value wins over the configured name, and an unrecognized one is
// ignored. The result is either the GCC or the TCC tier, since auto-no-gcc becomes TCC. Asking for
// gcc by name selects it even when no toolchain was found; toolchain_available matters only for
// the automatic choice.
int overlay_backend_resolve(const char* tier_name, int toolchain_available) {
    const int configured = tier_of_name(tier_name);
    int tier = 0;
    const std::optional<std::string> env = platform::env_get("PSX_OVERLAY_BACKEND");
    if (env && !env->empty()) {
        if (*env == "gcc") tier = OVERLAY_BACKEND_GCC;
        if (*env == "tcc" || *env == "auto-no-gcc") tier = OVERLAY_BACKEND_TCC;
        if (*env == "auto") tier = toolchain_available ? OVERLAY_BACKEND_GCC : OVERLAY_BACKEND_TCC;
    }
    if (!tier) {
        if (configured == OVERLAY_BACKEND_GCC)
            tier = OVERLAY_BACKEND_GCC;
        else if (configured)
            tier = OVERLAY_BACKEND_TCC;
        else
            tier = toolchain_available ? OVERLAY_BACKEND_GCC : OVERLAY_BACKEND_TCC;
    }
    s_active_backend = tier;
    return tier;
}

const char* overlay_backend_name(int backend) {
    switch (backend) {
    case OVERLAY_BACKEND_GCC:
        return "gcc";
    case OVERLAY_BACKEND_TCC:
        return "tcc";
    case OVERLAY_BACKEND_AUTO_NO_GCC:
        return "auto-no-gcc";
    // Covers 0 as well, the value before any tier has been resolved.
    default:
        return "auto";
    }
}

int overlay_backend_active(void) {
    return s_active_backend;
}

int autocompile_toolchain_available(void) {
    if (s_toolchain < 0) {
        s_toolchain = 0;
        // Any one of the three names on the path is enough.
        for (const char* name : {"gcc", "cc", "clang"})
            if (!platform::find_in_path(name).empty()) s_toolchain = 1;
    }
    return s_toolchain;
}

// Null is taken as empty, and an empty command leaves the provider unconfigured, so requests
// return 0. Text beyond 4095 or 511 characters is cut off before the check, which therefore sees
// what a run would use.
void autocompile_configure(const char* command, const char* working_dir) {
    A.cmd = command ? command : "";
    A.cwd = working_dir ? working_dir : "";
    if (A.cmd.size() > 4095) A.cmd.resize(4095);
    if (A.cwd.size() > 511) A.cwd.resize(511);
    A.lock_ready = true;
    if (!A.cmd.empty()) check_command(A.cmd, A.cwd);
}

// Takes effect at the next request, which passes the paths to the child as variables; an empty one
// is left out.
void autocompile_set_cache_paths(const char* cache_root, const char* capture_path) {
    A.cache_dir = cache_root ? cache_root : "";
    A.captures = capture_path ? capture_path : "";
}

// The pointer refers to the stored string, so it must not be kept across autocompile_reset, which
// clears it.
const char* autocompile_degraded_reason(void) {
    return A.degraded.empty() ? nullptr : A.degraded.c_str();
}

void autocompile_set_degraded(const char* format, ...) {
    // The first reason stays until autocompile_reset, so a later and more general message cannot
    // hide the original cause. Text beyond 599 characters is cut.
    if (!A.degraded.empty()) return;
    char text[600];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    A.degraded = text;
}

void json_escape_into(char* destination, size_t capacity, const char* source, size_t length) {
    if (!destination || capacity == 0) return;
    size_t o = 0;
    for (size_t i = 0; i < length && o + 8 < capacity; ++i) {
        const unsigned char c = static_cast<unsigned char>(source[i]);
        if (c == '\t') {
            destination[o++] = '\\', destination[o++] = 't';
        } else if (c == '\n') {
            destination[o++] = '\\', destination[o++] = 'n';
        } else if (c == '\r') {
        } else if (c == '"' || c == '\\') {
            // Carriage returns, matched by the empty branch above, are dropped.
            destination[o++] = '\\', destination[o++] = char(c);
        } else if (c < 0x20 || c >= 0x80) {
            // Each byte from 0x80 up is escaped alone, so a two-byte UTF-8 character comes out as
            // two escapes and the output stays plain ASCII.
            o += size_t(std::snprintf(destination + o, capacity - o, "\\u%04x", c));
        } else {
            destination[o++] = char(c);
        }
    }
    destination[o] = 0;
}

// Returns what snprintf returns: the length the full text needs. A result of size or more means
// the buffer holds a cut-off document.
int autocompile_status_json(char* buffer, size_t size) {
    static const char* const kStates[] = {"idle", "running", "done"};
    char reason[720], tail[2048];
    json_escape_into(reason, sizeof reason, A.degraded.c_str(), A.degraded.size());
    const uint64_t now = autocompile_now_ms();
    // The deadline is an absolute time; the status gives the milliseconds left. The comparison
    // keeps the unsigned subtraction from wrapping once it has passed.
    const uint64_t retry = A.retry_not_before_ms > now ? A.retry_not_before_ms - now : 0;
    uint32_t ready = 0, highwater = 0, preparing = 0, count = 0, fail = 0, again = 0, giveup = 0;
    uint64_t total = 0, max = 0, last = 0;
    uint32_t ok = 0, failed = 0, skipped = 0, failed_total = 0;
    int seen = 0;
    tail[0] = 0;
    if (A.lock_ready) {
        // Counters and output are copied under one lock, so they belong to the same moment, and
        // the formatting below runs without it.
        std::lock_guard<std::mutex> lock(A.out_lock);
        ready = A.ready_count, highwater = A.ready_highwater, preparing = A.preparing;
        count = A.prepare_count, fail = A.prepare_fail, again = A.prepare_retry;
        giveup = A.prepare_giveup, total = A.prepare_total_us, max = A.prepare_max_us;
        last = A.prepare_last_us;
        ok = A.shard_ok, failed = A.shard_fail, skipped = A.shard_skipped;
        failed_total = A.shard_fail_total, seen = A.shard_result_seen ? 1 : 0;
        // Only the newest 900 bytes go out. With every byte doubled by escaping that is 1800,
        // which fits in tail; heavier escaping cuts the end.
        const size_t from = A.out.size() > 900 ? A.out.size() - 900 : 0;
        json_escape_into(tail, sizeof tail, A.out.c_str() + from, A.out.size() - from);
    }
    const int state = A.state.load();
    return std::snprintf(
        buffer, size,
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\","
        "\"runs\":%u,\"fails\":%u,\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,"
        "\"retry_ms\":%llu,\"shard_ok\":%u,\"shard_fail\":%u,\"shard_skipped\":%u,"
        "\"shard_fail_total\":%u,\"shard_result_seen\":%d,\"publish_ready\":%u,"
        "\"publish_ready_highwater\":%u,\"publish_preparing\":%u,\"publish_prepare_count\":%u,"
        "\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,"
        "\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,"
        "\"publish_prepare_last_us\":%llu,\"output_tail\":\"%s\"}",
        A.degraded.empty() ? 0 : 1, reason, autocompile_configured(),
        kStates[state >= 0 && state <= 2 ? state : 0], A.runs, A.fails, A.rescans.load(),
        A.exit_code.load(), A.consecutive_fails, (unsigned long long)retry, ok, failed, skipped,
        failed_total, seen, ready, highwater, preparing, count, fail, again, giveup,
        (unsigned long long)total, (unsigned long long)max, (unsigned long long)last, tail);
}

// Null brings back the steady clock. A pending retry time was computed on the old clock, so
// switching in the middle of a delay changes how long it lasts.
void autocompile_set_clock(uint64_t (*now_ms)(void)) {
    A.now_ms = now_ms;
}

void autocompile_reset(void) {
    // Must come before lock_ready is cleared, because shutdown returns at once without that flag
    // and would leave the threads running. It also means nothing else is using the fields cleared
    // below.
    autocompile_shutdown();
    A.cmd.clear();
    A.cwd.clear();
    A.cache_dir.clear();
    A.captures.clear();
    A.lock_ready = false;
    A.exit_code = -1;
    A.runs = A.fails = A.consecutive_fails = 0;
    A.rescans = 0;
    A.retry_not_before_ms = 0;
    A.reported_broken = false;
    A.degraded.clear();
    std::lock_guard<std::mutex> lock(A.out_lock);
    A.out.clear();
    A.shard_ok = A.shard_fail = A.shard_skipped = A.shard_fail_total = 0;
    A.shard_result_seen = false;
    A.stop = A.input_done = false;
    A.ready_highwater = 0;
    // The toolchain probe and a clock set through autocompile_set_clock survive the reset.
    s_active_backend = 0;
}

} // extern "C"
