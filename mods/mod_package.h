#pragma once
// The in-memory form of one installed mod package version (as its manifest.toml describes it)
// and of the player's choices for it. Plain value types: a package refers to its own parts only
// by id text, so copies are deep and independent.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace CorvaneV4 {

enum class ModPatchTarget : int32_t { main_exe = 0, disc_raw = 1, disc_user = 2 };
enum class ModValueEncoding : int32_t { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };
enum class ModIntegerPredicateOp : int32_t { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };
enum class ModOptionType : int32_t { boolean = 0, choice = 1, integer = 2 };
enum class ModConstraintKind : int32_t { ordered_integer = 0, requires_feature = 1 };
enum class ModConstraintDirection : int32_t { nondecreasing = 0, nonincreasing = 1 };

// Option id -> required value text, in byte order of the ids. Empty: unconditional.
using ModConditions = std::map<std::string, std::string>;

struct ModAuthorLink {
    std::string name;
    std::string url;
};

struct ModTarget {
    std::string game_id; // "*" stands for every game
    std::string exe_sha256;
    std::string disc_sha256;
};

struct ModRequirement {
    std::string id;
    std::string version = "*"; // a version range
};

struct ModFeature {
    std::string id;
    std::string name;
    std::string author;
    std::string description;
    std::string group = "General";
    bool default_enabled = false;
    bool legacy = false; // the one feature synthesized for a manifest without [[feature]]
};

struct ModChoice {
    std::string value;
    std::string label;
};

struct ModOption {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group = "General";
    ModOptionType type = ModOptionType::boolean;
    std::string default_value; // always text: "true"/"false", canonical decimal or a choice
    int64_t min = 0;
    int64_t max = 0;
    int64_t step = 1;
    std::vector<ModChoice> choices;
    std::string disabled_by; // boolean option of the same feature that switches this one off
};

struct ModResource {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string file_patterns;
    std::string file_description;
    std::string format = "file"; // "file", "directory" or "folder"
    bool required = false;
};

struct ModConstraint {
    std::string feature;
    ModConstraintKind kind = ModConstraintKind::ordered_integer;
    ModConstraintDirection direction = ModConstraintDirection::nondecreasing;
    std::vector<std::string> options;
    std::string requires_feature;
    std::string requires_option;
    std::string requires_value;
};

struct ModPatchField {
    int64_t offset = 0;
    std::vector<uint8_t> replace; // literal piece; empty for an option-driven one
    std::string option;
    ModValueEncoding encoding = ModValueEncoding::u8;
    int64_t addend = 0;
};

// A guarded byte patch: `expected` must be found before anything is written.
struct ModPatch {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::main_exe;
    int64_t offset = 0; // guest address for main_exe, byte offset in the image otherwise
    std::vector<uint8_t> expected;
    std::vector<uint8_t> replace;
    std::string replace_from_option;
    ModValueEncoding replace_from_encoding = ModValueEncoding::u8;
    int64_t replace_from_offset = 0;
    int64_t replace_from_addend = 0;
    bool omit_when_default = false;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
    bool has_when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
    int64_t when_integer_value = 0;
    std::vector<ModPatchField> fields;
    int64_t order = 0;
};

// A payload file laid over the disc image.
struct ModOverlay {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::disc_raw;
    int64_t offset = 0;
    std::filesystem::path file;
    std::string sha256;
    std::string expected_sha256;
    int64_t size = 0;
    ModConditions conditions;
    bool has_when_feature = false;
    std::string when_feature_package;
    std::string when_feature_feature;
    bool when_feature_enabled = true;
    int64_t order = 0;
};

struct ModPlugin {
    std::string feature;
    std::string id;
    ModConditions conditions;
    int64_t order = 0;
};

// A legacy VCDIFF patch that derives a new disc image from the player's.
struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;
    std::string patch_sha256;
    int64_t output_size = 0;
    std::string output_sha256;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
};

struct ModPackage {
    int32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_links;
    std::string description;
    std::string license;
    std::string source_name;
    std::string source_url;
    std::string resolver = "declarative";
    std::string save_compatibility = "shared";
    std::filesystem::path directory; // holds manifest.toml; payload paths are relative to it
    std::vector<ModTarget> targets;
    std::vector<ModRequirement> dependencies;
    std::vector<std::string> conflicts;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModConstraint> constraints;
    std::vector<ModPatch> patches;
    std::vector<ModOverlay> overlays;
    std::vector<ModPlugin> plugins;
    std::vector<ModResource> resources;
    std::vector<ModDerivedDisc> derived_discs;
};

struct ModFeatureSelection {
    bool enabled = false;
    bool enabled_set = false; // while false the feature's default_enabled applies
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> resources;
};

struct ModSelection {
    bool enabled = false;                      // legacy packages only
    std::string version;                       // empty: the highest installed version
    std::map<std::string, std::string> values; // the legacy feature's option values
    std::map<std::string, ModFeatureSelection> features;
};

// Maps an option id of the constraint's feature to that option's current value text.
using ModValueSource = std::function<std::string(const std::string& option_id)>;

const ModFeature* find_feature(const ModPackage& package, const std::string& feature_id);
// Options of other features never match: two features may use the same option id.
const ModOption* find_option(const ModPackage& package, const std::string& feature_id,
                             const std::string& option_id);
bool valid_option_value(const ModOption& option, const std::string& value);
// An integer option's step reaches `value` (at least `min`) from `min`; false while step < 1.
bool integer_on_step(const ModOption& option, int64_t value);
// Canonical decimal int64 text: what the number prints as, so no sign "+", no leading zero,
// no blanks and no "-0".
bool parse_canonical_int64(const std::string& text, int64_t* value);
// Only ordered_integer constraints are evaluated here; any other kind yields false.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const ModValueSource& value_of, std::string* message = nullptr);

} // namespace CorvaneV4
