// The manifest reader's second half: the entries that change the game (patches, overlays,
// plugins, derived discs). Every check is made here, once, so that the resolution and the
// runtime can trust the records.
#include "mods/mod_manifest_reading.h"
#include "mods/mod_manifest_text.h"
#include "mods/mod_store_files.h"
#include "mods/mod_value_encoding.h"

#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>

namespace CorvaneV4::manifest {

namespace {

// One past the highest 32-bit value; check_position uses it as the limit for guest addresses and
// for sector numbers.
constexpr uint64_t kGuestSpace = 0x100000000ull;

uint64_t sector_size(ModPatchTarget target) {
    // Everything but disc_user gets the full raw sector. check_position returns early for
    // main_exe, which has no sectors.
    return target == ModPatchTarget::disc_user ? 2048 : 2352;
}

// The first key of `table` (in byte order, so the message does not depend on the parser's
// hashing) that is not one of `allowed`, or empty.
std::string unknown_key(const toml::value& table, std::initializer_list<const char*> allowed) {
    std::set<std::string> unknown;
    for (const auto& [key, value] : table.as_table()) {
        bool known = false;
        for (const char* name : allowed)
            known |= key == name;
        if (!known) unknown.insert(key);
    }
    return unknown.empty() ? std::string() : *unknown.begin();
}

bool has(const toml::value& table, const char* key) {
    return member(table, key) != nullptr;
}

// `width` bytes at `offset` lie inside `size` bytes.
bool inside(int64_t offset, uint64_t width, uint64_t size) {
    // Subtracting from size avoids an addition that could wrap, and testing width first keeps size
    // - width from going below zero. With size 8 and width 4, offset 4 passes and offset 5 does
    // not.
    return offset >= 0 && width <= size && static_cast<uint64_t>(offset) <= size - width;
}

const ModOption* integer_option(const ModPackage& p, const std::string& feature,
                                const std::string& id) {
    const ModOption* option = find_option(p, feature, id);
    // An unknown option and one of another type both give null, so callers need just one refusal
    // for the two.
    return option && option->type == ModOptionType::integer ? option : nullptr;
}

// Merges the when_option/when_value pair and the `when` table into one map, then checks the merged
// result, so both spellings obey the same rules. The package's features and options must already
// be read.
void read_conditions(const toml::value& entry, const ModPackage& p, const std::string& feature,
                     ModConditions& conditions, const std::string& kind) {
    const std::string when_option = optional_string(entry, "when_option");
    const std::string when_value = optional_string(entry, "when_value");
    if (when_option.empty() != when_value.empty())
        refuse(kind + " condition requires both when_option and when_value");
    if (!when_option.empty()) conditions[when_option] = when_value;
    if (const toml::value* when = member(entry, "when")) {
        // Copying into a sorted map makes the first conflict reported the same whatever order the
        // parser's table has.
        std::map<std::string, std::string> pairs;
        for (const auto& [key, value] : when->as_table())
            pairs[key] = toml::get<std::string>(value);
        for (const auto& [key, value] : pairs) {
            // emplace leaves an existing entry alone, so naming the same option twice is accepted
            // when the values agree and refused when they differ.
            const auto [at, added] = conditions.emplace(key, value);
            if (!added && at->second != value)
                refuse(kind + " has conflicting conditions for " + key);
        }
    }
    for (const auto& [key, value] : conditions) {
        const ModOption* option = find_option(p, feature, key);
        // refuse must not return: the next check dereferences option. The readers below rely on
        // this in the same way.
        if (!option) refuse(kind + " references unknown option");
        if (!valid_option_value(*option, value))
            refuse(kind + " condition has invalid option value");
    }
}

// Reads a replacement whose bytes come from an integer option. It checks against the patch's
// feature, target, offset and expected bytes, so read_patch must fill those in first.
void read_replace_from(const toml::value& value, const ModPackage& p, ModPatch& patch) {
    if (p.format_version < 2) refuse("replace_from requires format_version 2");
    const std::string stray =
        unknown_key(value, {"option", "encoding", "offset", "addend", "omit_when_default"});
    if (!stray.empty()) refuse("replace_from has unknown field: " + stray);
    patch.replace_from_option = required_string(value, "option");
    const std::string encoding = required_string(value, "encoding");
    patch.replace_from_offset = lenient_integer(value, "offset", 0);
    if (patch.replace_from_offset < 0) refuse("replace_from offset must not be negative");
    patch.replace_from_addend = lenient_integer(value, "addend", 0);
    patch.omit_when_default = lenient_bool(value, "omit_when_default", false);
    if (!parse_value_encoding(encoding, &patch.replace_from_encoding))
        refuse("replace_from encoding is unsupported");
    // The gates build on each other: replace_from needs version 2, while this encoding and
    // omit_when_default need version 3.
    const bool mips = patch.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32;
    if ((mips || patch.omit_when_default) && p.format_version < 3)
        refuse("typed MIPS encodings and omit_when_default require format_version 3");
    const ModOption* option = integer_option(p, patch.feature, patch.replace_from_option);
    if (!option) refuse("replace_from must reference a same-feature integer option");
    if (!inside(patch.replace_from_offset, mod_encoding_width(patch.replace_from_encoding),
                patch.expected.size()))
        refuse("replace_from value exceeds expected byte range");
    // The option's whole range is checked with the addend, not just one setting, so a later choice
    // within min and max cannot overflow the encoding.
    if (!encoded_range_fits(option->min, option->max, patch.replace_from_addend,
                            patch.replace_from_encoding))
        refuse("replace_from option range/addend does not fit encoding");
    if (!mips) return;
    // The pair is two four-byte instructions, hence exactly 8 expected bytes on a four-byte
    // boundary. Offset zero makes the encoding cover the whole patch.
    if (patch.target != ModPatchTarget::main_exe || patch.expected.size() != 8 ||
        patch.replace_from_offset != 0 || patch.replace_from_addend != 0 || patch.offset % 4 != 0)
        refuse("typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction "
               "pair at offset zero without an addend");
    if (!linked_lui_ori_guard(patch.expected.data()))
        refuse("typed MIPS encoding guard is not a linked LUI/ORI register pair");
}

using ByteRange = std::pair<uint64_t, uint64_t>; // [first, end)

// Reads one field of a sparse patch, either literal bytes or an encoded option, and claims the
// bytes it writes. `taken` carries the claims of the earlier fields, so a new field is tested
// against all of them.
ModPatchField read_field(const toml::value& entry, const ModPackage& p, const ModPatch& patch,
                         std::vector<ByteRange>& taken) {
    const std::string stray =
        unknown_key(entry, {"offset", "replace", "option", "encoding", "addend"});
    if (!stray.empty()) refuse("sparse patch field has unknown field: " + stray);
    ModPatchField field;
    field.offset = lenient_integer(entry, "offset", 0);
    if (field.offset < 0) refuse("sparse patch field offset must not be negative");
    const bool literal = has(entry, "replace");
    const bool dynamic = has(entry, "option") || has(entry, "encoding") || has(entry, "addend");
    // Equal flags mean both forms or neither. A lone addend counts as dynamic: it passes here and
    // is refused below for lacking an option, while replace with an addend is refused here.
    if (literal == dynamic)
        refuse("sparse patch field requires exactly one of literal replace or option encoding");
    uint64_t width = 0;
    std::vector<ByteRange> ranges;
    const uint64_t start = static_cast<uint64_t>(field.offset);
    if (dynamic) {
        if (!has(entry, "option") || !has(entry, "encoding"))
            refuse("sparse dynamic field requires option and encoding");
        field.option = required_string(entry, "option");
        if (!parse_value_encoding(required_string(entry, "encoding"), &field.encoding))
            refuse("sparse dynamic field encoding is unsupported");
        field.addend = lenient_integer(entry, "addend", 0);
        const ModOption* option = integer_option(p, patch.feature, field.option);
        if (!option) refuse("sparse dynamic field must reference a same-feature integer option");
        if (!encoded_range_fits(option->min, option->max, field.addend, field.encoding))
            refuse("sparse dynamic field option range/addend does not fit encoding");
        width = mod_encoding_width(field.encoding);
        if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
            // Alignment is judged on the final address, not on the field offset alone: a patch at
            // 0x80010002 with a field at offset 2 lands on 0x80010004 and is aligned.
            const bool aligned = patch.target == ModPatchTarget::main_exe && field.addend == 0 &&
                                 (static_cast<uint64_t>(patch.offset) + start) % 4 == 0;
            // The bounds test must come before the guard test, which is handed a bare pointer to
            // the instruction pair and no length.
            if (!aligned || !inside(field.offset, 8, patch.expected.size()) ||
                !linked_lui_ori_guard(patch.expected.data() + start))
                refuse("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI "
                       "guard without an addend");
            // Only the 16-bit immediates are claimed; in little-endian code they are the low two
            // bytes of each instruction. A field at offset 8 claims [8, 10) and [12, 14), leaving
            // the opcode and register bytes free for another field.
            ranges = {{start, start + 2}, {start + 4, start + 6}};
        }
    } else {
        if (!parse_hex_bytes(optional_string(entry, "replace"), field.replace) ||
            field.replace.empty())
            refuse("sparse patch literal field must be non-empty hex");
        width = field.replace.size();
    }
    // Catches literals and the other encodings that run past the guard: with 8 expected bytes, a
    // 4-byte field at offset 6 is refused.
    if (!inside(field.offset, width, patch.expected.size()))
        refuse("sparse patch field exceeds expected guard");
    if (ranges.empty()) ranges = {{start, start + width}};
    // The ranges exclude their end, so [0, 2) and [2, 4) may touch, while [0, 4) and [2, 6)
    // collide because 0 < 6 and 2 < 4.
    for (const ByteRange& mine : ranges)
        for (const ByteRange& earlier : taken)
            if (mine.first < earlier.second && earlier.first < mine.second)
                refuse("sparse patch fields overlap");
    // Claims are added only after the test, so a field's own two ranges are not compared with each
    // other.
    taken.insert(taken.end(), ranges.begin(), ranges.end());
    return field;
}

void read_fields(const toml::value& value, const ModPackage& p, ModPatch& patch) {
    if (p.format_version < 4) refuse("sparse patch fields require format_version 4");
    const toml::array& entries = value.as_array();
    if (entries.empty()) refuse("sparse patch fields must not be empty");
    // One list serves the whole patch; a fresh one per entry would miss overlaps between fields.
    std::vector<ByteRange> taken;
    for (const toml::value& entry : entries)
        patch.fields.push_back(read_field(entry, p, patch, taken));
}

void check_position(const ModPatch& patch) {
    const uint64_t offset = static_cast<uint64_t>(patch.offset);
    const uint64_t length = patch.expected.size();
    if (patch.target == ModPatchTarget::main_exe) {
        // The first test keeps the subtraction from wrapping. Four bytes at 0xFFFFFFFC just fit; a
        // fifth would pass the end of the address space.
        if (offset >= kGuestSpace || length > kGuestSpace - offset)
            refuse("main_exe patch exceeds 32-bit guest address space");
        return;
    }
    const uint64_t sector = sector_size(patch.target);
    // The remainder is the position within the sector. For disc_user, offset 4090 is byte 2042 of
    // sector 1, so 6 bytes reach the end at 2048 and 7 are refused.
    if (offset % sector + length > sector) refuse("disc patch may not cross a sector boundary");
    // The sector number, not the byte offset, has to fit in 32 bits, so offsets themselves may be
    // far larger.
    if (offset / sector >= kGuestSpace) refuse("disc patch LBA exceeds runtime index range");
}

void read_when_integer(const toml::value& value, const ModPackage& p, ModPatch& patch) {
    if (p.format_version < 4) refuse("when_integer requires format_version 4");
    const std::string stray = unknown_key(value, {"option", "op", "value"});
    if (!stray.empty()) refuse("when_integer has unknown field: " + stray);
    patch.when_integer_option = required_string(value, "option");
    if (!parse_integer_predicate_op(required_string(value, "op"), &patch.when_integer_op))
        refuse("when_integer op must be eq, ne, lt, le, gt, or ge");
    patch.when_integer_value = required_integer(value, "value");
    const ModOption* option = integer_option(p, patch.feature, patch.when_integer_option);
    if (!option) refuse("when_integer must reference a same-feature integer option");
    const int64_t v = patch.when_integer_value;
    // Bounds apply to each operator, so the number compared with is always one between the
    // option's min and max.
    if (v < option->min || v > option->max) refuse("when_integer value is outside option bounds");
    const bool equality = patch.when_integer_op == ModIntegerPredicateOp::eq ||
                          patch.when_integer_op == ModIntegerPredicateOp::ne;
    // A value off the option's steps still divides the choices for lt, le, gt and ge. With eq or
    // ne it would give the same answer for each selectable value, so those two are refused.
    const bool selectable = integer_on_step(*option, v);
    if (equality && !selectable) refuse("when_integer equality value is not selectable");
    patch.has_when_integer = true;
}

// Builds one patch record in a fixed order: feature, target, offset and expected bytes first,
// because the replacement readers and check_position use them. `position` is the number of patches
// already read and serves as the default order.
ModPatch read_patch(const toml::value& entry, const ModPackage& p, bool feature_style,
                    int64_t position) {
    ModPatch patch;
    // Packages without explicit features put their patches under "legacy", which must exist in the
    // package like any named feature.
    patch.feature = feature_style ? required_string(entry, "feature") : std::string("legacy");
    if (!find_feature(p, patch.feature)) refuse("patch references unknown feature");
    const std::string target = required_string(entry, "target");
    if (target == "main_exe") {
        patch.target = ModPatchTarget::main_exe;
        patch.offset = required_integer(entry, "address");
        if (patch.offset < 0) refuse("patch address is negative");
    } else if (target == "disc_raw" || target == "disc" || target == "disc_user") {
        // "disc" is another spelling of disc_raw; only disc_user counts its offsets in 2048-byte
        // sectors.
        patch.target = target == "disc_user" ? ModPatchTarget::disc_user : ModPatchTarget::disc_raw;
        patch.offset = required_integer(entry, "offset");
        if (patch.offset < 0) refuse("patch offset is negative");
    } else {
        refuse("patch target must be main_exe, disc_raw, or disc_user");
    }
    if (!parse_hex_bytes(required_string(entry, "expected"), patch.expected) ||
        patch.expected.empty())
        refuse("patch expected must be non-empty hex");
    const toml::value* replace = member(entry, "replace");
    const toml::value* replace_from = member(entry, "replace_from");
    const toml::value* fields = member(entry, "fields");
    // Each comparison adds 0 or 1, so the sum is the number of forms present; none and several are
    // refused alike.
    if ((replace != nullptr) + (replace_from != nullptr) + (fields != nullptr) != 1)
        refuse("patch requires exactly one of replace, replace_from, or fields");
    if (replace) {
        // A plain replacement must be as long as the guard. The other two forms may be shorter and
        // are held inside it by their own bounds checks.
        if (!parse_hex_bytes(toml::get<std::string>(*replace), patch.replace) ||
            patch.replace.size() != patch.expected.size())
            refuse("patch expected/replace must be equal-length non-empty hex");
    } else if (replace_from) {
        read_replace_from(*replace_from, p, patch);
    } else {
        read_fields(*fields, p, patch);
    }
    check_position(patch);
    patch.order = lenient_integer(entry, "order", position);
    read_conditions(entry, p, patch.feature, patch.conditions, "patch");
    // The single pair holds only the first condition in key order: for conditions on "b" and "a"
    // it names "a". The full set stays in `conditions`.
    if (!patch.conditions.empty()) {
        patch.when_option = patch.conditions.begin()->first;
        patch.when_value = patch.conditions.begin()->second;
    }
    if (const toml::value* when_integer = member(entry, "when_integer"))
        read_when_integer(*when_integer, p, patch);
    return patch;
}

// A package-relative payload name: "\" is taken as "/", and the name must stay inside the
// package folder.
std::string payload_name(const std::string& written, const char* unsafe_message) {
    // The slashes are turned before the check, so the name tested is the very one joined to the
    // package folder.
    std::string name = with_forward_slashes(written);
    if (!safe_archive_name(name)) refuse(unsafe_message);
    return name;
}

// Reads one overlay and proves its payload while loading. The file is read whole to check its hash
// and learn its size, then the bytes are dropped; the record keeps the path, size and hash.
ModOverlay read_overlay(const toml::value& entry, const ModPackage& p, int64_t position) {
    ModOverlay overlay;
    overlay.feature = required_string(entry, "feature");
    if (!find_feature(p, overlay.feature)) refuse("overlay references unknown feature");
    const std::string target = required_string(entry, "target");
    if (target == "disc_raw")
        overlay.target = ModPatchTarget::disc_raw;
    else if (target == "disc_user")
        overlay.target = ModPatchTarget::disc_user;
    else
        refuse("overlay target must be disc_raw or disc_user");
    overlay.offset = required_integer(entry, "offset");
    if (overlay.offset < 0) refuse("overlay offset is negative");
    overlay.file =
        p.directory / payload_name(required_string(entry, "file"), "overlay file path is unsafe");
    overlay.sha256 = required_string(entry, "sha256");
    overlay.expected_sha256 = optional_string(entry, "expected_sha256");
    // expected_sha256 may be left out and then stays empty; the payload's own hash may not.
    if (!is_lower_sha256(overlay.sha256) ||
        !(overlay.expected_sha256.empty() || is_lower_sha256(overlay.expected_sha256)))
        refuse("overlay hashes must be lowercase SHA-256");
    std::vector<uint8_t> payload;
    std::string error;
    if (!read_file(overlay.file, payload, &error)) refuse(error);
    if (payload.empty()) refuse("overlay payload is empty");
    if (fingerprint_text(payload.data(), payload.size()) != overlay.sha256)
        refuse("overlay payload checksum failed");
    overlay.size = static_cast<int64_t>(payload.size());
    // Later code adds the two as signed 64-bit numbers.
    if (overlay.size > INT64_MAX - overlay.offset) refuse("overlay range overflows");
    overlay.order = lenient_integer(entry, "order", position);
    read_conditions(entry, p, overlay.feature, overlay.conditions, "overlay");
    if (const toml::value* when_feature = member(entry, "when_feature")) {
        if (p.format_version < 4) refuse("overlay when_feature requires format_version 4");
        const std::string stray = unknown_key(*when_feature, {"package", "feature", "enabled"});
        if (!stray.empty()) refuse("overlay when_feature has unknown field: " + stray);
        overlay.when_feature_package = required_string(*when_feature, "package");
        overlay.when_feature_feature = required_string(*when_feature, "feature");
        overlay.when_feature_enabled = required_bool(*when_feature, "enabled");
        // Only the form of the two ids is checked. The pair can name a different package, so
        // nothing is looked up in this one.
        if (!valid_mod_id(overlay.when_feature_package) ||
            !valid_mod_id(overlay.when_feature_feature))
            refuse("overlay when_feature references an invalid id");
        overlay.has_when_feature = true;
    }
    return overlay;
}

// Reads one derived disc. The hashes, the output size and the patch's presence are checked, but
// the patch itself is not hashed at this point.
ModDerivedDisc read_derived_disc(const toml::value& entry, const ModPackage& p) {
    ModDerivedDisc disc;
    disc.kind = lenient_string(entry, "kind", "vcdiff");
    const std::string written = required_string(entry, "patch");
    disc.patch_sha256 = required_string(entry, "patch_sha256");
    disc.output_size = required_integer(entry, "output_size");
    disc.output_sha256 = required_string(entry, "output_sha256");
    if (disc.kind != "vcdiff") refuse("derived_disc kind must be vcdiff");
    disc.patch = p.directory / payload_name(written, "derived_disc patch path is unsafe");
    if (!is_lower_sha256(disc.patch_sha256) || !is_lower_sha256(disc.output_sha256))
        refuse("derived_disc hashes must be lowercase SHA-256");
    if (disc.output_size < 1) refuse("derived_disc output_size must be positive");
    // Options are looked up under "legacy" because read_changes refuses derived discs in
    // feature-style packages.
    read_conditions(entry, p, "legacy", disc.conditions, "derived_disc");
    if (!disc.conditions.empty()) {
        disc.when_option = disc.conditions.begin()->first;
        disc.when_value = disc.conditions.begin()->second;
    }
    std::error_code ignored;
    // With the error code overload a file system error does not throw; it counts as a missing
    // patch.
    if (!std::filesystem::is_regular_file(disc.patch, ignored))
        refuse("derived_disc patch asset is missing: " + written);
    return disc;
}

} // namespace

// Appends each entry to the package in manifest order. The format version, folder, features,
// options and targets must already be in `p`, because the readers check against them. Entries
// added before a refusal stay in `p`.
void read_changes(const toml::value& root, ModPackage& p, bool feature_style) {
    if (const toml::array* patches = optional_array(root, "patch")) {
        for (const toml::value& entry : *patches)
            p.patches.push_back(
                read_patch(entry, p, feature_style, static_cast<int64_t>(p.patches.size())));
    }
    if (const toml::array* overlays = optional_array(root, "overlay")) {
        if (!feature_style) refuse("disc overlays require explicit [[feature]] ownership");
        for (const toml::value& entry : *overlays)
            p.overlays.push_back(read_overlay(entry, p, static_cast<int64_t>(p.overlays.size())));
        // Overlays demand an exact disc hash on each target, a rule that plain disc patches do not
        // trigger. An empty overlay list does not trigger it either.
        if (!p.overlays.empty())
            for (const ModTarget& target : p.targets)
                if (!is_lower_sha256(target.disc_sha256))
                    refuse("feature disc overlays require an exact disc_sha256 on every "
                           "[[target]]");
    }
    if (const toml::array* plugins = optional_array(root, "plugin")) {
        if (!feature_style) refuse("plugins require explicit [[feature]] ownership");
        if (p.format_version < 5) refuse("plugins require format_version 5");
        for (const toml::value& entry : *plugins) {
            ModPlugin plugin;
            plugin.feature = required_string(entry, "feature");
            if (!find_feature(p, plugin.feature)) refuse("plugin references unknown feature");
            plugin.id = required_string(entry, "id");
            if (!valid_mod_id(plugin.id)) refuse("invalid plugin id");
            // The default order is the count of plugins already read, so the first gets 0 and the
            // second 1, keeping manifest order unless an entry sets its own.
            plugin.order = lenient_integer(entry, "order", static_cast<int64_t>(p.plugins.size()));
            read_conditions(entry, p, plugin.feature, plugin.conditions, "plugin");
            p.plugins.push_back(std::move(plugin));
        }
    }
    if (const toml::array* discs = optional_array(root, "derived_disc")) {
        // The rule is the reverse of that for overlays and plugins: these entries belong only to
        // packages without explicit features.
        if (feature_style)
            refuse("derived_disc is a legacy conversion artifact and may not be used by "
                   "feature-style packages");
        for (const toml::value& entry : *discs)
            p.derived_discs.push_back(read_derived_disc(entry, p));
    }
}

} // namespace CorvaneV4::manifest
