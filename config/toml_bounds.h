#pragma once
// Bounds TOML text must keep before the TOML library reads it. The library recurses once per
// level of nesting (thousands of nested arrays overflow the stack), and its time grows with the
// square of a line's values and of a key's parts; files far inside these bounds read at once.
#include <cstddef>
#include <string>
#include <string_view>

namespace CorvaneV4 {

constexpr size_t kTomlMaxBytes = 1 << 20;
// Arrays, inline tables, table headers' and dotted keys' parts, counted together.
constexpr int kTomlMaxDepth = 32;
constexpr int kTomlMaxValuesPerLine = 1024;

// Empty when `text` keeps the bounds; else what breaks them: "<n> bytes, more than ...", or
// "line <n>: ..." naming the first line that goes too deep or holds too many values. Strings
// and comments are read as TOML reads them, so brackets, dots and commas inside do not count.
std::string toml_bounds_problem(std::string_view text);
// The size part alone, for a file whose size is known before it is read.
std::string toml_size_problem(size_t bytes);

} // namespace CorvaneV4
