// The overlay pipeline's debug commands as a client reads them: one reply line each, parsed with
// Python's json module.
#include "capture_fixture.h"

#include "debug/autocompile_commands.h"
#include "debug/debug_server_reply.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

class AutocompileCommandsTest : public CaptureTest {
  protected:
    // Serves one command; Python prints `expression` of its reply `r`.
    std::string serve(void (*handler)(int, const char*), const std::string& expression) {
        // The handler's output is collected between begin and end, and the length comes back in
        // `n`, so the copy below does not depend on a terminator.
        debug_server_reply_begin();
        handler(5, "{}");
        size_t n = 0;
        const char* text = debug_server_reply_end(&n);
        write_text(dir() / "reply.json", std::string(text, n));
        // Splitting a single line that ends in a newline gives two parts, the second empty. A
        // second line or a missing newline fails the assert, so nothing is printed and the
        // comparison in the test fails.
        return python("import json, sys\nlines = open(sys.argv[1]).read().split('\\n')\n"
                      "assert len(lines) == 2 and lines[1] == ''\nr = json.loads(lines[0])\n"
                      "print(" +
                          expression + ")\n",
                      "'" + (dir() / "reply.json").string() + "'");
    }
};

TEST_F(AutocompileCommandsTest, StatusAndRunReplies) {
    EXPECT_EQ(
        serve(handle_autocompile_status,
              "r['id'], r['autocapture_enabled'], r['backoff_mult'], r['autocapture']['gate'], "
              "r['autocapture']['wedged'], r['compile']['configured'], r['compile']['state']"),
        "5 0 1 none 0 0 idle\n");
    // No command is configured yet, so the run is refused, though the reply still names a backend.
    EXPECT_EQ(serve(handle_autocompile_run, "r['started'], r['backend']"), "0 gcc\n");

    // The child only prints a successful result line; its ok=1 is the shard_ok of 1 expected at
    // the end.
    autocompile_configure(
        (std::string(CORVANE_PYTHON) + " -c \"print('PSX_SHARD_RESULT ok=1 failed=0 skipped=0')\"")
            .c_str(),
        nullptr);
    overlay_autocapture_set_enabled(1);
    EXPECT_EQ(serve(handle_autocompile_run, "r['started'], r['backend']"), "1 gcc\n");
    // Waits at least 60 seconds (12000 times 5 ms) before giving up.
    for (int i = 0; i < 12000 && autocompile_busy(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        autocompile_poll_main();
    }
    EXPECT_EQ(serve(handle_autocompile_status,
                    "r['autocapture_enabled'], r['autocapture']['gate'], r['compile']['runs'], "
                    "r['compile']['fails'], r['compile']['shard_ok'], r['compile']['state']"),
              "1 none 1 0 1 idle\n");
}

} // namespace
