// This game's project description for the setup host.
#include "setup/setup_host.h"

extern "C" const CodegenHostConfig kCodegenConfig = {
    "Corvane",
    "TESSIKRECOMP_PROJECT_ROOT",
    "TESSIKRECOMP_BUILD_DIR",
    "TESSIKRECOMP_FORCE_SETUP",
    "corvane/corvane_cli.py",
    "game.toml",
    "game.toml",
    "generated/SLUS_970.11_dispatch.c",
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
