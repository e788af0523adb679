#pragma once
// The manifest of a widescreen mod package whose built-in plugin selects `aspect`, for the
// games the target names (any game id, and with a non-empty `disc_sha` that disc only).
#include <string>

inline const char* const kWidescreenModId = "psx.enhancement.widescreen";

inline std::string widescreen_mod_manifest(const std::string& aspect, const std::string& disc_sha) {
    return std::string("format_version = 5\nid = \"") + kWidescreenModId +
           "\"\nversion = \"1.0.0\"\nname = \"Wide\"\n\n[[target]]\ngame_id = \"*\"\n" +
           (disc_sha.empty() ? "" : "disc_sha256 = \"" + disc_sha + "\"\n") +
           "\n[[feature]]\nid = \"widescreen\"\nname = \"W\"\ndefault_enabled = true\n\n"
           "[[option]]\nfeature = \"widescreen\"\nid = \"aspect\"\nlabel = \"Aspect\"\n"
           "type = \"choice\"\ndefault = \"" +
           aspect + "\"\nchoice = [{ value = \"" + aspect +
           "\", label = \"A\" }]\n\n[[plugin]]\nfeature = \"widescreen\"\nid = "
           "\"psx.widescreen\"\n";
}
