#pragma once
// Package versions (MAJOR.MINOR.PATCH with an optional "-" pre-release) and version ranges.
#include <cstdint>
#include <string>

namespace CorvaneV4 {

struct SemanticVersion {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t patch = 0;
    std::string prerelease; // what follows the first "-"; may be empty
    bool valid = false;
};

// A version names a folder of the package store, so a valid one is always a single safe path
// element: the pre-release holds only ASCII letters, digits, "." and "-".
SemanticVersion parse_semver(const std::string& text);

// Negative when a ranks before b, 0 when equal, positive after. A pre-release ranks before its
// release; pre-releases compare byte-wise. Invalid texts compare byte-wise as whole texts.
int compare_semver(const std::string& a, const std::string& b);

// Ranges: empty or "*" (any), ">=V", "<=V", ">V", "<V", "^V" (same major, at least V), or an
// exact version text. Blanks between an operator and its version are ignored; an operator
// whose operand is not a valid version matches nothing.
bool version_satisfies(const std::string& version, const std::string& range);

} // namespace CorvaneV4
