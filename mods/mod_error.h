#pragma once
// How mod operations fail: false, with the message put where the caller asked for it.
#include <string>

namespace CorvaneV4 {

inline bool mod_fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

} // namespace CorvaneV4
