// Source generation through the SDK's command line: the project's Python tool runs
// "generate", prints its progress as one JSON object per line, and its exit code says whether
// the sources were made (0) or the disc is not the expected dump (3).
#include "setup/setup_host_internal.h"

#include "platform/process_env.h"
#include "platform/spawn.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr size_t kLineCap = 16383;

void report(RecompLauncherCProgressFn progress, void* user, float fraction, const char* text) {
    if (progress != nullptr) progress(user, fraction, text);
}

int fail(char* error, size_t error_size, const char* format, const char* value = "") {
    if (error != nullptr && error_size > 0) std::snprintf(error, error_size, format, value);
    return 0;
}

// The value of "key":"..." (no blanks around the colon), backslashes taking the next
// character as it is; cut at `limit` characters. Empty when the key is absent.
std::string string_field(const std::string& line, const char* key, size_t limit) {
    const std::string needle = std::string("\"") + key + "\":\"";
    const size_t at = line.find(needle);
    if (at == std::string::npos) return {};
    std::string value;
    for (size_t i = at + needle.size(); i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        if (value.size() >= limit) break;
        value.push_back(line[i]);
    }
    return value;
}

float number_field(const std::string& line, const char* key) {
    const std::string needle = std::string("\"") + key + "\":";
    const size_t at = line.find(needle);
    if (at == std::string::npos) return -1.0f;
    const char* start = line.c_str() + at + needle.size();
    while (*start == ' ')
        ++start;
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    return end == start ? -1.0f : static_cast<float>(value);
}

} // namespace

void handle_progress_line(const char* line_text, RecompLauncherCProgressFn progress, void* user) {
    if (line_text == nullptr || line_text[0] != '{') return;
    const std::string line = line_text;
    const std::string event = string_field(line, "event", 63);
    if (event == "result") {
        const std::string bin = string_field(line, "toolchain_bin", 1399);
        std::string dir;
        if (bin.empty() || !resolve_existing_dir(bin, &dir) || !path_list_safe(dir)) return;
        host_store(g_cli_toolchain_bin, dir);
        // The job thread reads the tool's output: its change waits for the main thread, while
        // later children get it at once.
        platform::env_set("CORVANE_TOOLCHAIN_DIR", path_parent(dir));
        return;
    }
    if (progress == nullptr) return;
    const std::string message = string_field(line, "message", 239);
    if (event == "phase") {
        const std::string phase = string_field(line, "phase", 63);
        const std::string& text = !message.empty() ? message : phase;
        progress(user, number_field(line, "pct"), text.empty() ? nullptr : text.c_str());
    } else if ((event == "log" || event == "error") && !message.empty()) {
        progress(user, -1.0f, message.c_str());
    }
}

// Reads the tool's output to its end, line by line: carriage returns dropped, a line kept to
// its first 16,383 characters, a last line without line feed still handled.
void read_progress_lines(int fd, RecompLauncherCProgressFn progress, void* user) {
    std::string line;
    bool overflow = false;
    char chunk[512];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = chunk[i];
            if (c == '\r') continue;
            if (c == '\n') {
                handle_progress_line(line.c_str(), progress, user);
                line.clear();
                overflow = false;
            } else if (line.size() < kLineCap && !overflow) {
                line.push_back(c);
            } else {
                overflow = true;
            }
        }
    }
    if (!line.empty()) handle_progress_line(line.c_str(), progress, user);
}

int host_prepare_generate(const char* input_path, char* output_path, size_t output_size,
                          char* error, size_t error_size, RecompLauncherCProgressFn progress,
                          void* user) {
    if (output_path != nullptr && output_size > 0) output_path[0] = '\0';
    if (!g_ready) return fail(error, error_size, "Local codegen tools are not available.");
    if (input_path == nullptr || input_path[0] == '\0')
        return fail(error, error_size, "No disc selected.");
    if (!activate_and_find_python(nullptr, 0) &&
        (!host_ensure_toolchain_with_progress(1, nullptr, error, error_size, progress, user) ||
         !activate_and_find_python(error, error_size)))
        return 0;
    report(progress, user, 0.02f, "Starting corvane generate…");

    char bios[kHostPathCap] = {};
    if (g_wizard_bios[0] != '\0') {
        if (!absolutize_existing_file(bios, sizeof bios, g_wizard_bios))
            return fail(error, error_size, "Staged BIOS not found: %s", g_wizard_bios);
        host_store(g_wizard_bios, bios);
    } else if (!g_wizard_bios_explicit) {
        resolve_bios_arg(bios, sizeof bios);
    }
    const std::string staged = g_wizard_bios; // persisting rewrites the field it reads
    host_persist_setup(nullptr, input_path, staged.c_str());
    codegen_log("generate disc=%s bios=%s", input_path, bios[0] != '\0' ? bios : "(Corvane BIOS)");

    // The disc goes absolute, so a name beginning with "-" is never read as an option.
    std::string disc = path_absolute(input_path);
    if (disc.empty()) disc = input_path;
    std::vector<std::string> argv = {g_python,         g_cli_path,     "generate",
                                     "--project-root", g_project_root, "--config",
                                     g_game_toml,      "--disc",       disc};
    if (bios[0] != '\0') {
        argv.push_back("--bios");
        argv.push_back(bios);
    }
    argv.push_back("--json-progress");

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(error, error_size, "CreatePipe failed.");
    platform::SpawnOptions options;
    options.cwd = g_project_root;
    options.stdout_fd = fds[1];
    const pid_t pid = platform::spawn_process(argv, options);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return fail(error, error_size, "Failed to spawn %s.", "corvane generate");
    }
    read_progress_lines(fds[0], progress, user);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    if (code == 0) {
        if (output_path != nullptr && output_size > 0)
            std::snprintf(output_path, output_size, "%s", input_path);
        report(progress, user, 1.0f, "Generate complete");
        return 1;
    }
    if (code == 3) return fail(error, error_size, "Disc verification failed (wrong dump).");
    if (error != nullptr && error_size > 0)
        std::snprintf(error, error_size, "%s failed (exit %d).", "corvane generate", code);
    return 0;
}
