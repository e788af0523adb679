#pragma once
// The mod plan: everything the runtime applies for one launch, each item tagged with the
// package and feature that own it, what went wrong, and a fingerprint of the whole plan.
// Plain values throughout: a plan never points into the package store, so it survives any
// rescan, install or removal of the store that made it.
#include "mods/mod_package.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvaneV4 {

struct ModResolution {
    // A taking-part package version, named rather than pointed at: a rescan rebuilds the
    // store's records, so the runtime finds the package again (find_plan_package) and learns
    // when it is gone.
    struct PackageRef {
        std::string id;
        std::string version;
    };

    // One guarded write. Whole: `replace` as long as `expected`, no fields. Sparse: no
    // `replace`, sorted non-overlapping fields inside the guard.
    struct Write {
        struct Field {
            uint64_t offset = 0; // relative to the write's offset
            std::vector<uint8_t> bytes;
        };
        ModPatchTarget target = ModPatchTarget::main_exe;
        uint64_t offset = 0; // guest address for main_exe, image byte offset for the discs
        std::vector<uint8_t> expected;
        std::vector<uint8_t> replace;
        std::vector<Field> fields;
        std::string package;
        std::string feature;
    };

    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw;
        uint64_t offset = 0;
        std::vector<uint8_t> payload; // read and checked against sha256 at resolve time
        std::string sha256;
        std::string expected_sha256; // may be empty
        std::string package;
        std::string feature;
    };

    struct DerivedDisc {
        std::string kind;
        std::filesystem::path patch;
        std::string patch_sha256;
        uint64_t output_size = 0;
        std::string output_sha256;
        std::string package;
    };

    struct Plugin {
        std::string id;
        std::string package;
        std::string feature;
    };

    struct Resource {
        std::string package;
        std::string feature;
        std::string id;
        std::filesystem::path path;
    };

    // A refused claim: the later item (package, feature) against the accepted one.
    struct Diagnostic {
        std::string message; // also in `errors`
        std::string subject; // "plugin:<id>" or the byte_resource text of the first byte
        std::string package;
        std::string feature;
        std::string other_package;
        std::string other_feature;
    };

    bool ok = false;                  // exactly when `errors` is empty after a resolve
    std::string fingerprint;          // SHA-256 of the fingerprint text; empty unless ok
    std::vector<PackageRef> packages; // dependencies before their dependants
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;
    std::vector<Plugin> plugins;
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<std::string> errors;
    // Packages the player switched on that target another game or disc image, left out of a
    // launch's plan: one line each.
    std::vector<std::string> left_out;
};

} // namespace CorvaneV4
