#include "mods/mod_package_dump.h"
#include "mods/mod_json_writer.h"
#include "mods/mod_plan_text.h"

namespace CorvaneV4 {

namespace {

const char* encoding_name(ModValueEncoding e) {
    switch (e) {
    case ModValueEncoding::u8:
        return "u8";
    case ModValueEncoding::u16le:
        return "u16le";
    case ModValueEncoding::u32le:
        return "u32le";
    case ModValueEncoding::mips_lui_ori_u32:
        return "mips_lui_ori_u32";
    }
    return "?";
}

const char* op_name(ModIntegerPredicateOp op) {
    static const char* const kNames[] = {"eq", "ne", "lt", "le", "gt", "ge"};
    const int i = static_cast<int>(op);
    return i >= 0 && i < 6 ? kNames[i] : "?";
}

const char* type_name(ModOptionType t) {
    switch (t) {
    case ModOptionType::boolean:
        return "boolean";
    case ModOptionType::choice:
        return "choice";
    case ModOptionType::integer:
        return "integer";
    }
    return "?";
}

} // namespace

std::string mod_package_json(const ModPackage& p) {
    JsonWriter w;
    w.open('{');
    member(w, "format_version", int64_t{p.format_version});
    member(w, "id", p.id);
    member(w, "version", p.version);
    member(w, "name", p.name);
    member(w, "author", p.author);
    objects(w, "author_links", p.author_links, [&](const ModAuthorLink& l) {
        member(w, "name", l.name);
        member(w, "url", l.url);
    });
    member(w, "description", p.description);
    member(w, "license", p.license);
    member(w, "source_name", p.source_name);
    member(w, "source_url", p.source_url);
    member(w, "resolver", p.resolver);
    member(w, "save_compatibility", p.save_compatibility);
    member(w, "directory", p.directory.string());
    objects(w, "targets", p.targets, [&](const ModTarget& t) {
        member(w, "game_id", t.game_id);
        member(w, "exe_sha256", t.exe_sha256);
        member(w, "disc_sha256", t.disc_sha256);
    });
    objects(w, "dependencies", p.dependencies, [&](const ModRequirement& r) {
        member(w, "id", r.id);
        member(w, "version", r.version);
    });
    w.key("conflicts");
    w.open('[');
    for (const std::string& id : p.conflicts)
        w.string(id);
    w.close(']');
    objects(w, "features", p.features, [&](const ModFeature& f) {
        member(w, "id", f.id);
        member(w, "name", f.name);
        member(w, "author", f.author);
        member(w, "description", f.description);
        member(w, "group", f.group);
        member(w, "default_enabled", f.default_enabled);
        member(w, "legacy", f.legacy);
    });
    objects(w, "options", p.options, [&](const ModOption& o) {
        member(w, "feature", o.feature);
        member(w, "id", o.id);
        member(w, "label", o.label);
        member(w, "description", o.description);
        member(w, "group", o.group);
        member(w, "type", type_name(o.type));
        member(w, "default_value", o.default_value);
        member(w, "min", o.min);
        member(w, "max", o.max);
        member(w, "step", o.step);
        objects(w, "choices", o.choices, [&](const ModChoice& c) {
            member(w, "value", c.value);
            member(w, "label", c.label);
        });
        member(w, "disabled_by", o.disabled_by);
    });
    objects(w, "constraints", p.constraints, [&](const ModConstraint& c) {
        member(w, "feature", c.feature);
        const bool ordered = c.kind == ModConstraintKind::ordered_integer;
        member(w, "kind", ordered ? "ordered_integer" : "requires_feature");
        member(w, "direction",
               c.direction == ModConstraintDirection::nondecreasing ? "nondecreasing"
                                                                    : "nonincreasing");
        w.key("options");
        w.open('[');
        for (const std::string& id : c.options)
            w.string(id);
        w.close(']');
        member(w, "requires_feature", c.requires_feature);
        member(w, "requires_option", c.requires_option);
        member(w, "requires_value", c.requires_value);
    });
    objects(w, "patches", p.patches, [&](const ModPatch& x) {
        member(w, "feature", x.feature);
        member(w, "target", mod_patch_target_name(x.target));
        member(w, "offset", x.offset);
        member(w, "expected", x.expected);
        member(w, "replace", x.replace);
        member(w, "replace_from_option", x.replace_from_option);
        member(w, "replace_from_encoding", encoding_name(x.replace_from_encoding));
        member(w, "replace_from_offset", x.replace_from_offset);
        member(w, "replace_from_addend", x.replace_from_addend);
        member(w, "omit_when_default", x.omit_when_default);
        member(w, "when_option", x.when_option);
        member(w, "when_value", x.when_value);
        member(w, "conditions", x.conditions);
        member(w, "has_when_integer", x.has_when_integer);
        member(w, "when_integer_option", x.when_integer_option);
        member(w, "when_integer_op", op_name(x.when_integer_op));
        member(w, "when_integer_value", x.when_integer_value);
        objects(w, "fields", x.fields, [&](const ModPatchField& f) {
            member(w, "offset", f.offset);
            member(w, "replace", f.replace);
            member(w, "option", f.option);
            member(w, "encoding", encoding_name(f.encoding));
            member(w, "addend", f.addend);
        });
        member(w, "order", x.order);
    });
    objects(w, "overlays", p.overlays, [&](const ModOverlay& o) {
        member(w, "feature", o.feature);
        member(w, "target", mod_patch_target_name(o.target));
        member(w, "offset", o.offset);
        member(w, "file", o.file.string());
        member(w, "sha256", o.sha256);
        member(w, "expected_sha256", o.expected_sha256);
        member(w, "size", o.size);
        member(w, "conditions", o.conditions);
        member(w, "has_when_feature", o.has_when_feature);
        member(w, "when_feature_package", o.when_feature_package);
        member(w, "when_feature_feature", o.when_feature_feature);
        member(w, "when_feature_enabled", o.when_feature_enabled);
        member(w, "order", o.order);
    });
    objects(w, "plugins", p.plugins, [&](const ModPlugin& x) {
        member(w, "feature", x.feature);
        member(w, "id", x.id);
        member(w, "conditions", x.conditions);
        member(w, "order", x.order);
    });
    objects(w, "resources", p.resources, [&](const ModResource& r) {
        member(w, "feature", r.feature);
        member(w, "id", r.id);
        member(w, "label", r.label);
        member(w, "description", r.description);
        member(w, "file_patterns", r.file_patterns);
        member(w, "file_description", r.file_description);
        member(w, "format", r.format);
        member(w, "required", r.required);
    });
    objects(w, "derived_discs", p.derived_discs, [&](const ModDerivedDisc& d) {
        member(w, "kind", d.kind);
        member(w, "patch", d.patch.string());
        member(w, "patch_sha256", d.patch_sha256);
        member(w, "output_size", d.output_size);
        member(w, "output_sha256", d.output_sha256);
        member(w, "when_option", d.when_option);
        member(w, "when_value", d.when_value);
        member(w, "conditions", d.conditions);
    });
    w.close('}');
    return w.text + "\n";
}

} // namespace CorvaneV4
