#pragma once
// How an integer option value becomes patch bytes, and the names manifests use for encodings
// and integer predicates.
#include "mods/mod_package.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace CorvaneV4 {

// Bytes an encoding covers (8 for the LUI/ORI pair) and the largest value it can hold.
size_t mod_encoding_width(ModValueEncoding encoding);
uint64_t mod_encoding_largest(ModValueEncoding encoding);

// Exactly "u8", "u16le", "u32le" or "mips_lui_ori_u32".
bool parse_value_encoding(const std::string& text, ModValueEncoding* encoding);
// Exactly "eq", "ne", "lt", "le", "gt" or "ge".
bool parse_integer_predicate_op(const std::string& text, ModIntegerPredicateOp* op);

// Every value min..max plus `addend` is encodable: no signed overflow, at least 0, at most the
// encoding's largest value.
bool encoded_range_fits(int64_t min, int64_t max, int64_t addend, ModValueEncoding encoding);

// The 8 bytes are a LUI of a register other than $zero followed by an ORI whose source and
// target are that same register (little-endian words): the only shape a 32-bit constant may be
// patched into without changing which register the code loads.
bool linked_lui_ori_guard(const uint8_t guard[8]);

// Writes `value` into `bytes` at `offset` by `encoding`; the LUI/ORI pair keeps its opcode and
// register fields. False, with `bytes` unchanged, when the value or the width does not fit.
bool encode_option_value(ModValueEncoding encoding, uint64_t value, std::vector<uint8_t>& bytes,
                         size_t offset);

} // namespace CorvaneV4
