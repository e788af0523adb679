// This game's project description for the setup host: the project holds its game.toml and the
// SDK (this source tree) as its "corvane" folder, whose generator answers the SDK's command line;
// the generated game unit is the one the project's out_stem names.
#include "setup/setup_host.h"

extern "C" const CodegenHostConfig kCodegenConfig = {
    "Corvane",
    "TESSIKRECOMP_PROJECT_ROOT",
    "TESSIKRECOMP_BUILD_DIR",
    "TESSIKRECOMP_FORCE_SETUP",
    "corvane/tools/gen_game_unit.py",
    "game.toml",
    "game.toml",
    "generated/guest_game_unit.cpp",
    "build-release",
    "corvane",
    "corvane",
    "Uses your legal disc with the local corvane SDK to generate BIOS + game C, then cmake "
    "--build. The product lives under build-release/; reopening this setup exe forwards there.",
    "Uses your legal disc with the local corvane SDK to generate BIOS + game C, then quits and "
    "rebuilds via a helper. Afterward, this setup exe forwards to build-release/ (bios, mods, "
    "settings).",
    "Uses your legal disc with the local corvane SDK to generate BIOS + game C. Rebuild into "
    "build-release/, then relaunch this setup exe (it forwards to the product build).",
};
