// The manifest reader's first half: package identity, targets, dependencies, conflicts,
// features, options, resources and constraints. The first broken rule ends the reading.
#include "config/toml_text.h"
#include "mods/mod_manifest_reading.h"
#include "mods/mod_manifest_text.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_version.h"

#include <limits>
#include <set>

namespace CorvaneV4 {

namespace manifest {

const toml::value* member(const toml::value& table, const std::string& key) {
    const toml::table& members = table.as_table();
    const auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
}

std::string required_string(const toml::value& table, const std::string& key) {
    return toml::find<std::string>(table, key);
}

std::string optional_string(const toml::value& table, const std::string& key,
                            const std::string& fallback) {
    const toml::value* value = member(table, key);
    return value ? toml::get<std::string>(*value) : fallback;
}

std::string lenient_string(const toml::value& table, const std::string& key,
                           const std::string& fallback) {
    const toml::value* value = member(table, key);
    return value && value->is_string() ? value->as_string().str : fallback;
}

int64_t required_integer(const toml::value& table, const std::string& key) {
    return toml::find<toml::integer>(table, key);
}

int64_t lenient_integer(const toml::value& table, const std::string& key, int64_t fallback) {
    const toml::value* value = member(table, key);
    return value && value->is_integer() ? value->as_integer() : fallback;
}

bool required_bool(const toml::value& table, const std::string& key) {
    return toml::find<bool>(table, key);
}

bool lenient_bool(const toml::value& table, const std::string& key, bool fallback) {
    const toml::value* value = member(table, key);
    return value && value->is_boolean() ? value->as_boolean() : fallback;
}

const toml::array* optional_array(const toml::value& table, const std::string& key) {
    const toml::value* value = member(table, key);
    return value ? &value->as_array() : nullptr;
}

} // namespace manifest

namespace {

using namespace manifest;

void read_identity(const toml::value& root, ModPackage& p, int64_t& format_version) {
    format_version = required_integer(root, "format_version");
    if (format_version >= std::numeric_limits<int32_t>::min() &&
        format_version <= std::numeric_limits<int32_t>::max())
        p.format_version = static_cast<int32_t>(format_version);
    p.id = required_string(root, "id");
    p.version = required_string(root, "version");
    p.name = required_string(root, "name");
    p.author = optional_string(root, "author");
    if (const toml::array* links = optional_array(root, "author_link")) {
        std::set<std::string> seen;
        for (const toml::value& entry : *links) {
            ModAuthorLink link;
            link.name = required_string(entry, "name");
            link.url = required_string(entry, "url");
            if (link.name.empty() || !seen.insert(link.name).second)
                refuse("empty or duplicate author link name");
            if (!valid_web_url(link.url)) refuse("author link URL must use http or https");
            p.author_links.push_back(std::move(link));
        }
    }
    p.description = optional_string(root, "description");
    p.license = optional_string(root, "license");
    p.source_name = optional_string(root, "source_name");
    p.source_url = optional_string(root, "source_url");
    if (!p.source_url.empty()) {
        if (!valid_web_url(p.source_url)) refuse("source URL must use http or https");
        if (p.source_name.empty()) p.source_name = "Project page";
    }
    p.resolver = optional_string(root, "resolver", "declarative");
    p.save_compatibility = optional_string(root, "save_compatibility", "shared");
}

void check_identity(const ModPackage& p, int64_t format_version) {
    if (format_version < 1 || format_version > 5) refuse("unsupported format_version");
    if (!valid_mod_id(p.id)) refuse("invalid package id");
    if (!parse_semver(p.version).valid) refuse("invalid semantic version");
    if (p.name.empty()) refuse("package name is empty");
    if (p.resolver != "declarative" && p.resolver.rfind("builtin:", 0) != 0)
        refuse("resolver must be declarative or builtin:<id>");
    if (p.save_compatibility != "shared" && p.save_compatibility != "isolated")
        refuse("save_compatibility must be shared or isolated");
}

void read_targets_and_relations(const toml::value& root, ModPackage& p) {
    if (const toml::array* targets = optional_array(root, "target")) {
        for (const toml::value& entry : *targets) {
            ModTarget target;
            target.game_id = required_string(entry, "game_id");
            target.exe_sha256 = optional_string(entry, "exe_sha256");
            target.disc_sha256 = optional_string(entry, "disc_sha256");
            if (target.game_id.empty()) refuse("target game_id is empty");
            p.targets.push_back(std::move(target));
        }
    }
    if (p.targets.empty()) refuse("package has no [[target]] entries");
    if (const toml::array* dependencies = optional_array(root, "dependency")) {
        for (const toml::value& entry : *dependencies) {
            ModRequirement requirement;
            requirement.id = required_string(entry, "id");
            requirement.version = optional_string(entry, "version", "*");
            if (!valid_mod_id(requirement.id)) refuse("invalid dependency id");
            p.dependencies.push_back(std::move(requirement));
        }
    }
    if (const toml::array* conflicts = optional_array(root, "conflicts")) {
        for (const toml::value& entry : *conflicts) {
            std::string id = toml::get<std::string>(entry);
            if (!valid_mod_id(id)) refuse("invalid conflict id");
            p.conflicts.push_back(std::move(id));
        }
    }
}

// Returns whether the package is feature-style (has a top-level `feature` key).
bool read_features(const toml::value& root, ModPackage& p) {
    const toml::array* features = optional_array(root, "feature");
    if (!features) {
        ModFeature legacy;
        legacy.id = "legacy";
        legacy.name = p.name;
        legacy.author = p.author;
        legacy.description = p.description;
        legacy.legacy = true;
        p.features.push_back(std::move(legacy));
        return false;
    }
    for (const toml::value& entry : *features) {
        ModFeature feature;
        feature.id = required_string(entry, "id");
        feature.name = required_string(entry, "name");
        feature.author = optional_string(entry, "author");
        feature.description = optional_string(entry, "description");
        feature.group = optional_string(entry, "group", "General");
        feature.default_enabled = lenient_bool(entry, "default_enabled", false);
        if (!valid_mod_id(feature.id) || find_feature(p, feature.id))
            refuse("invalid or duplicate feature id");
        if (feature.name.empty()) refuse("feature name is empty");
        p.features.push_back(std::move(feature));
    }
    if (p.features.empty()) refuse("package has no [[feature]] entries");
    return true;
}

std::string owning_feature(const toml::value& entry, bool feature_style) {
    return feature_style ? required_string(entry, "feature") : std::string("legacy");
}

void read_option_values(const toml::value& entry, ModOption& option, const std::string& type) {
    if (type == "choice") {
        option.type = ModOptionType::choice;
        option.default_value = required_string(entry, "default");
        const toml::value& choices = toml::find(entry, "choice");
        for (const toml::value& choice_entry : choices.as_array()) {
            ModChoice choice;
            choice.value = required_string(choice_entry, "value");
            choice.label = required_string(choice_entry, "label");
            option.choices.push_back(std::move(choice));
        }
        if (!valid_option_value(option, option.default_value))
            refuse("choice default is not declared");
    } else if (type == "boolean") {
        option.type = ModOptionType::boolean;
        // A TOML boolean and its text are the same default.
        const toml::value* given = member(entry, "default");
        option.default_value = given && given->is_boolean()
                                   ? std::string(given->as_boolean() ? "true" : "false")
                                   : lenient_string(entry, "default", "false");
        if (option.default_value != "true" && option.default_value != "false")
            refuse("boolean default must be true or false");
    } else if (type == "integer") {
        option.type = ModOptionType::integer;
        option.min = required_integer(entry, "min");
        option.max = required_integer(entry, "max");
        option.step = lenient_integer(entry, "step", 1);
        const int64_t fallback = required_integer(entry, "default");
        if (option.min > option.max || option.step < 1 || fallback < option.min ||
            fallback > option.max || !integer_on_step(option, fallback))
            refuse("invalid integer bounds/default");
        option.default_value = std::to_string(fallback);
    } else {
        refuse("unknown option type");
    }
}

void read_options(const toml::value& root, ModPackage& p, bool feature_style) {
    const toml::array* options = optional_array(root, "option");
    if (!options) return;
    for (const toml::value& entry : *options) {
        ModOption option;
        option.feature = owning_feature(entry, feature_style);
        option.id = required_string(entry, "id");
        option.label = required_string(entry, "label");
        option.description = optional_string(entry, "description");
        option.group = optional_string(entry, "group", "General");
        option.disabled_by = optional_string(entry, "disabled_by");
        const std::string type = required_string(entry, "type");
        if (!find_feature(p, option.feature)) refuse("option references unknown feature");
        if (!valid_mod_id(option.id) || find_option(p, option.feature, option.id))
            refuse("invalid or duplicate option id");
        read_option_values(entry, option, type);
        p.options.push_back(std::move(option));
    }
    for (const ModOption& option : p.options) {
        if (option.disabled_by.empty()) continue;
        if (option.disabled_by == option.id) refuse("option disabled_by references itself");
        const ModOption* switch_option = find_option(p, option.feature, option.disabled_by);
        if (!switch_option || switch_option->type != ModOptionType::boolean)
            refuse("option disabled_by must name a boolean option in the same feature");
    }
}

void read_resources(const toml::value& root, ModPackage& p, bool feature_style) {
    const toml::array* resources = optional_array(root, "resource");
    if (!resources) return;
    if (p.format_version < 5) refuse("resources require format_version 5");
    for (const toml::value& entry : *resources) {
        ModResource resource;
        resource.feature = owning_feature(entry, feature_style);
        resource.id = required_string(entry, "id");
        resource.label = required_string(entry, "label");
        resource.description = lenient_string(entry, "description");
        resource.file_patterns = lenient_string(entry, "file_patterns");
        resource.file_description = lenient_string(entry, "file_description");
        resource.format = lenient_string(entry, "format", "file");
        resource.required = lenient_bool(entry, "required", false);
        if (!find_feature(p, resource.feature)) refuse("resource references unknown feature");
        bool repeated = false;
        for (const ModResource& earlier : p.resources)
            repeated |= earlier.feature == resource.feature && earlier.id == resource.id;
        if (!valid_mod_id(resource.id) || repeated) refuse("invalid or duplicate resource id");
        if (resource.label.empty()) refuse("resource label is empty");
        if (resource.format != "file" && resource.format != "directory" &&
            resource.format != "folder")
            refuse("resource format must be file or directory");
        p.resources.push_back(std::move(resource));
    }
}

void read_requires_feature(const toml::value& entry, const ModPackage& p, ModConstraint& c) {
    c.kind = ModConstraintKind::requires_feature;
    if (p.format_version < 4) refuse("requires_feature constraints require format_version 4");
    c.requires_feature = required_string(entry, "requires_feature");
    if (!find_feature(p, c.requires_feature)) refuse("requires_feature references unknown feature");
    c.requires_option = lenient_string(entry, "requires_option");
    c.requires_value = lenient_string(entry, "requires_value");
    if (c.requires_option.empty() != c.requires_value.empty())
        refuse("requires_feature option constraint requires both requires_option and "
               "requires_value");
    if (c.requires_option.empty()) return;
    const ModOption* option = find_option(p, c.requires_feature, c.requires_option);
    if (!option) refuse("requires_feature references unknown option");
    if (!valid_option_value(*option, c.requires_value))
        refuse("requires_feature references invalid option value");
}

void read_ordered_integer(const toml::value& entry, const ModPackage& p, ModConstraint& c) {
    c.kind = ModConstraintKind::ordered_integer;
    const std::string direction = required_string(entry, "direction");
    const toml::value& ids = toml::find(entry, "options");
    for (const toml::value& id : ids.as_array())
        c.options.push_back(toml::get<std::string>(id));
    if (direction == "nondecreasing")
        c.direction = ModConstraintDirection::nondecreasing;
    else if (direction == "nonincreasing")
        c.direction = ModConstraintDirection::nonincreasing;
    else
        refuse("ordered_integer direction must be nondecreasing or nonincreasing");
    if (c.options.size() < 2) refuse("ordered_integer requires at least two options");
    std::set<std::string> seen;
    for (const std::string& id : c.options) {
        const ModOption* option = find_option(p, c.feature, id);
        if (!option || option->type != ModOptionType::integer)
            refuse("ordered_integer must reference same-feature integer options");
        if (!seen.insert(id).second) refuse("ordered_integer contains a duplicate option");
    }
    std::string message;
    const auto defaults = [&](const std::string& id) {
        const ModOption* option = find_option(p, c.feature, id);
        return option ? option->default_value : std::string();
    };
    if (!constraint_satisfied(p, c, defaults, &message))
        refuse("constraint defaults are invalid: " + message);
}

void read_constraints(const toml::value& root, ModPackage& p) {
    const toml::array* constraints = optional_array(root, "constraint");
    if (!constraints) return;
    if (p.format_version < 3) refuse("constraints require format_version 3");
    for (const toml::value& entry : *constraints) {
        ModConstraint constraint;
        constraint.feature = required_string(entry, "feature");
        const std::string kind = required_string(entry, "kind");
        if (!find_feature(p, constraint.feature)) refuse("constraint references unknown feature");
        if (kind == "requires_feature")
            read_requires_feature(entry, p, constraint);
        else if (kind == "ordered_integer")
            read_ordered_integer(entry, p, constraint);
        else
            refuse("unknown constraint kind");
        p.constraints.push_back(std::move(constraint));
    }
}

} // namespace

bool ModPackageManager::read_manifest(const std::filesystem::path& manifest_path,
                                      ModPackage& package, std::string* error) {
    const auto fail = [&](const std::string& message) {
        if (error) *error = manifest_path.string() + ": " + message;
        return false;
    };
    try {
        const toml::value root = CorvaneV4::parse_toml_file(manifest_path, manifest_path.string());
        package = ModPackage{};
        int64_t format_version = 0;
        read_identity(root, package, format_version);
        package.directory = manifest_path.parent_path();
        check_identity(package, format_version);
        read_targets_and_relations(root, package);
        const bool feature_style = read_features(root, package);
        read_options(root, package, feature_style);
        read_resources(root, package, feature_style);
        read_constraints(root, package);
        manifest::read_changes(root, package, feature_style);
        return true;
    } catch (const manifest::Refusal& refusal) {
        return fail(refusal.message);
    } catch (const std::exception& e) {
        // The file's own readers name it already.
        const std::string what = e.what();
        if (error && what.rfind(manifest_path.string(), 0) == 0) {
            *error = what;
            return false;
        }
        return fail(what);
    }
}

} // namespace CorvaneV4
