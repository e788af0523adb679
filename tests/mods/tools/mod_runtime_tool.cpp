// Drives the mod runtime's start and commit for the Python checks:
//   mod_runtime_tool ROOT GAME DISC [PACKAGE...]
// starts the runtime on ROOT for GAME, switches each legacy PACKAGE on through the launcher's
// provider, commits DISC and prints "ok EFFECTIVE_DISC" (empty when the plan has none) or
// "error MESSAGE" (exit 1). The runtime's own lines go to standard output before it.
#include "mods/launcher_mod_provider.h"
#include "mods/mod_runtime_session.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: mod_runtime_tool ROOT GAME DISC [PACKAGE...]\n");
        return 2;
    }
    std::string error;
    if (!CorvaneV4::mod_runtime_initialize(argv[1], argv[2], 0x80010000u, "", error)) {
        std::printf("error %s\n", error.c_str());
        return 1;
    }
    const RecompLauncherCModProvider* provider = CorvaneV4::mod_runtime_launcher_provider();
    for (int i = 4; i < argc; ++i)
        if (!provider->enable(provider->user, argv[i], 1)) {
            std::printf("error %s\n", provider->error(provider->user));
            return 1;
        }
    if (!CorvaneV4::mod_runtime_commit(argv[3], error)) {
        std::printf("error %s\n", error.c_str());
        return 1;
    }
    std::printf("ok %s\n", CorvaneV4::mod_runtime_effective_disc_path().string().c_str());
    return 0;
}
