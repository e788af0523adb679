// Program entry. The session start-up grows here; for now it explains itself.
#include "core/util/log.h"
#include "platform/exe_path.h"

#include <cstdio>
#include <cstring>

namespace {

void print_usage() {
    std::printf("usage: corvane [options] [bios]\n"
                "  --bios PATH          BIOS image (a first bare argument means the same)\n"
                "  --game PATH          the game's project file (game.toml)\n"
                "  --disc PATH          disc image (cue/bin, iso, chd)\n"
                "  --debug-port N       debug server port\n"
                "  --memcard-dir DIR    folder of the memory-card files\n"
                "  --renderer NAME      software, opengl or vulkan\n"
                "  --window-title TEXT  title of the game window\n"
                "  --launcher           always show the launcher\n"
                "  --no-launcher        skip the launcher\n"
                "  --headless           run without a window\n"
                "  --help               show this text\n");
}

} // namespace

int main(int argc, char** argv) {
    psx_log_init();
    platform::set_argv0(argc > 0 ? argv[0] : nullptr);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            print_usage();
            return 0;
        }
    }
    print_usage();
    psx_log_warn("no session can start yet: the machine is still being assembled\n");
    return 1;
}
