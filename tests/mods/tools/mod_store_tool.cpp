// Drives the mod package store for the Python checks:
//   mod_store_tool install ROOT ARCHIVE   prints "ok ID VERSION", or the message (exit 1)
//   mod_store_tool save-sample ROOT       writes the sample selections below to ROOT/state.toml
//   mod_store_tool load ROOT              prints ROOT/state.toml's selections as JSON
#include "mods/mod_package_manager.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace CorvaneV4;

namespace {

// Bytes from 0x80 up pass through unchanged, so UTF-8 text stays readable. The loop variable must
// be unsigned: as a negative char, 0xC3 would count as below 0x20 and be escaped.
std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Keys come out in the map's sorted order, so equal maps print equal text. A length above 1 means
// an entry already follows the brace and a comma is due.
std::string json_map(const std::map<std::string, std::string>& map) {
    std::string out = "{";
    for (const auto& [key, value] : map)
        out += (out.size() > 1 ? "," : "") + json_text(key) + ":" + json_text(value);
    return out + "}";
}

// Builds a package in memory only, with no manifest behind it. A legacy one gets the single
// feature "legacy", the other kind gets "hd" and "music".
ModPackage package(const std::string& id, const std::string& version, bool legacy) {
    ModPackage p;
    p.id = id;
    p.version = version;
    ModFeature f;
    f.id = legacy ? "legacy" : "hd";
    f.legacy = legacy;
    p.features.push_back(f);
    if (!legacy) {
        // push_back stored a copy, so reusing f leaves the "hd" entry as it was.
        f.id = "music";
        f.default_enabled = true;
        p.features.push_back(f);
    }
    return p;
}

// One legacy and one feature-style package installed, selections with every kind of hard text.
void save_sample(ModPackageManager& store) {
    // The packages go straight into the store's map because what is kept of a selection depends on
    // the kind of package it belongs to.
    store.packages["old.mod"]["1.0.0"] = package("old.mod", "1.0.0", true);
    store.packages["new_mod"]["2.0.0-rc.1"] = package("new_mod", "2.0.0-rc.1", false);
    ModSelection& old_mod = store.selections["old.mod"];
    old_mod.enabled = true;
    // The ctl text is written in two pieces because a hex escape swallows every hex digit after
    // it, and the b would join \x7f. Its length of 6 counts a, 0x01, 0x1f, 0x7f, b and the
    // carriage return.
    old_mod.values = {{"audio.mode", "line\nbreak \"quoted\" back\\slash"},
                      {"level", "12"},
                      {"ctl", std::string("a\x01\x1f\x7f"
                                          "b\r",
                                          6)},
                      {"uni", "\xc3\xa9t\xc3\xa9"}};
    ModSelection& new_mod = store.selections["new_mod"];
    new_mod.version = "2.0.0-rc.1";
    new_mod.enabled = true;              // not kept for a feature-style package
    new_mod.values = {{"ignored", "x"}}; // neither
    new_mod.features["hd"] = {true,
                              true,
                              {{"scale", "4"}, {"filter.kind", "nearest"}},
                              {{"textures", "/home/p/hd \"pack\""}}};
    new_mod.features["music"] = {false, false, {}, {}}; // saved with its default: on
    // This id has no entry in packages, so the sample also covers a selection whose package the
    // store does not know.
    ModSelection& gone = store.selections["not-installed"];
    gone.enabled = true;
    gone.features["x"] = {false, true, {}, {}};
}

} // namespace

// Exit code 2 means a wrong call, explained on standard error; 1 means the store refused, with its
// message on standard output, where the results go too.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s install|save-sample|load ROOT [ARCHIVE]\n", argv[0]);
        return 2;
    }
    ModPackageManager store(argv[2]);
    std::string error;
    if (std::strcmp(argv[1], "install") == 0 && argc == 4) {
        std::string id, version;
        if (!store.install_archive(argv[3], &id, &version, &error)) {
            // Whole: a hostile entry name may hold a NUL.
            std::fwrite(error.data(), 1, error.size(), stdout);
            std::fputc('\n', stdout);
            return 1;
        }
        std::printf("ok %s %s\n", id.c_str(), version.c_str());
        return 0;
    }
    if (std::strcmp(argv[1], "save-sample") == 0) {
        save_sample(store);
        // A failed save falls through to the shared error print at the end, as a failed load does.
        if (store.save_state(&error)) return 0;
    } else if (std::strcmp(argv[1], "load") == 0) {
        if (store.load_state(&error)) {
            // The whole object is built first and printed as one line, so a failed load never
            // leaves half an object on standard output.
            std::string out = "{";
            for (const auto& [id, s] : store.selections) {
                out += (out.size() > 1 ? "," : "") + json_text(id) +
                       ":{\"enabled\":" + (s.enabled ? "true" : "false") +
                       ",\"version\":" + json_text(s.version) +
                       ",\"values\":" + json_map(s.values) + ",\"features\":{";
                // The length test used for the outer list cannot serve here, because out already
                // holds the text of this selection.
                bool first = true;
                for (const auto& [fid, f] : s.features) {
                    out += (first ? "" : ",") + json_text(fid) +
                           ":{\"enabled\":" + (f.enabled ? "true" : "false") +
                           ",\"enabled_set\":" + (f.enabled_set ? "true" : "false") +
                           ",\"values\":" + json_map(f.values) +
                           ",\"resources\":" + json_map(f.resources) + "}";
                    first = false;
                }
                out += "}}";
            }
            std::printf("%s}\n", out.c_str());
            return 0;
        }
    } else {
        std::fprintf(stderr, "unknown command %s\n", argv[1]);
        return 2;
    }
    // Reached only when save_state or load_state returned false; the other paths have returned by
    // now.
    std::printf("%s\n", error.c_str());
    return 1;
}
