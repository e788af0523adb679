#pragma once
// Double-quoted text for the files this program writes by hand. TOML basic strings and JSON
// strings share the escapes used here, so one routine serves settings.toml and the debug JSON.
#include <string>
#include <string_view>

namespace CorvaneV4 {

// `text` with every double quote, backslash and control character (including DEL) escaped;
// every other byte is kept as it is. No surrounding quotes.
std::string escape_quoted_text(std::string_view text);

// The same between double quotes.
std::string quoted_text(std::string_view text);

} // namespace CorvaneV4
