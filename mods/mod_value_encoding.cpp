#include "mods/mod_value_encoding.h"

namespace CorvaneV4 {

size_t mod_encoding_width(ModValueEncoding encoding) {
    switch (encoding) {
    case ModValueEncoding::u8:
        return 1;
    case ModValueEncoding::u16le:
        return 2;
    case ModValueEncoding::u32le:
        return 4;
    case ModValueEncoding::mips_lui_ori_u32:
        return 8;
    }
    return 0;
}

uint64_t mod_encoding_largest(ModValueEncoding encoding) {
    switch (encoding) {
    case ModValueEncoding::u8:
        return 0xFF;
    case ModValueEncoding::u16le:
        return 0xFFFF;
    case ModValueEncoding::u32le:
    case ModValueEncoding::mips_lui_ori_u32:
        return 0xFFFFFFFF;
    }
    return 0;
}

bool parse_value_encoding(const std::string& text, ModValueEncoding* encoding) {
    static const struct {
        const char* name;
        ModValueEncoding value;
    } kNames[] = {{"u8", ModValueEncoding::u8},
                  {"u16le", ModValueEncoding::u16le},
                  {"u32le", ModValueEncoding::u32le},
                  {"mips_lui_ori_u32", ModValueEncoding::mips_lui_ori_u32}};
    for (const auto& entry : kNames) {
        if (text != entry.name) continue;
        *encoding = entry.value;
        return true;
    }
    return false;
}

bool parse_integer_predicate_op(const std::string& text, ModIntegerPredicateOp* op) {
    static const char* const kNames[] = {"eq", "ne", "lt", "le", "gt", "ge"};
    for (int i = 0; i < 6; ++i) {
        if (text != kNames[i]) continue;
        *op = static_cast<ModIntegerPredicateOp>(i);
        return true;
    }
    return false;
}

bool encoded_range_fits(int64_t min, int64_t max, int64_t addend, ModValueEncoding encoding) {
    int64_t low = 0, high = 0;
    if (__builtin_add_overflow(min, addend, &low) || __builtin_add_overflow(max, addend, &high))
        return false;
    return low >= 0 && high >= 0 && static_cast<uint64_t>(high) <= mod_encoding_largest(encoding);
}

bool linked_lui_ori_guard(const uint8_t g[8]) {
    const bool lui = g[3] >= 0x3C && g[3] <= 0x3F && (g[3] & 0x03) == 0 && g[2] < 0x20;
    const unsigned reg = g[2] & 0x1F;
    const bool ori = g[7] >= 0x34 && g[7] <= 0x37;
    const unsigned ori_source = ((g[7] & 0x03u) << 3) | (g[6] >> 5);
    const unsigned ori_target = g[6] & 0x1F;
    return lui && reg != 0 && ori && ori_source == reg && ori_target == reg;
}

bool encode_option_value(ModValueEncoding encoding, uint64_t value, std::vector<uint8_t>& bytes,
                         size_t offset) {
    const size_t width = mod_encoding_width(encoding);
    if (value > mod_encoding_largest(encoding) || offset > bytes.size() ||
        bytes.size() - offset < width)
        return false;
    uint8_t* out = bytes.data() + offset;
    if (encoding == ModValueEncoding::mips_lui_ori_u32) {
        out[0] = static_cast<uint8_t>(value >> 16);
        out[1] = static_cast<uint8_t>(value >> 24);
        out[4] = static_cast<uint8_t>(value);
        out[5] = static_cast<uint8_t>(value >> 8);
        return true;
    }
    for (size_t i = 0; i < width; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    return true;
}

} // namespace CorvaneV4
