#include "mods/mod_resolution_dump.h"
#include "mods/mod_json_writer.h"
#include "mods/mod_plan_text.h"

namespace CorvaneV4 {

namespace {

void member(JsonWriter& w, const char* name, uint64_t value) {
    member(w, name, static_cast<int64_t>(value));
}

void strings(JsonWriter& w, const char* name, const std::vector<std::string>& items) {
    w.key(name);
    w.open('[');
    for (const std::string& item : items)
        w.string(item);
    w.close(']');
}

} // namespace

std::string mod_resolution_json(const ModResolution& plan) {
    using R = ModResolution;
    JsonWriter w;
    w.open('{');
    member(w, "ok", plan.ok);
    member(w, "fingerprint", plan.fingerprint);
    objects(w, "packages", plan.packages, [&](const R::PackageRef& p) {
        member(w, "id", p.id);
        member(w, "version", p.version);
    });
    objects(w, "writes", plan.writes, [&](const R::Write& x) {
        member(w, "target", mod_patch_target_name(x.target));
        member(w, "offset", x.offset);
        member(w, "expected", x.expected);
        member(w, "replace", x.replace);
        objects(w, "fields", x.fields, [&](const R::Write::Field& f) {
            member(w, "offset", f.offset);
            member(w, "bytes", f.bytes);
        });
        member(w, "package", x.package);
        member(w, "feature", x.feature);
    });
    objects(w, "overlays", plan.overlays, [&](const R::Overlay& o) {
        member(w, "target", mod_patch_target_name(o.target));
        member(w, "offset", o.offset);
        member(w, "payload_size", uint64_t{o.payload.size()});
        member(w, "sha256", o.sha256);
        member(w, "expected_sha256", o.expected_sha256);
        member(w, "package", o.package);
        member(w, "feature", o.feature);
    });
    objects(w, "derived_discs", plan.derived_discs, [&](const R::DerivedDisc& d) {
        member(w, "kind", d.kind);
        member(w, "patch", d.patch.string());
        member(w, "patch_sha256", d.patch_sha256);
        member(w, "output_size", d.output_size);
        member(w, "output_sha256", d.output_sha256);
        member(w, "package", d.package);
    });
    objects(w, "plugins", plan.plugins, [&](const R::Plugin& p) {
        member(w, "id", p.id);
        member(w, "package", p.package);
        member(w, "feature", p.feature);
    });
    objects(w, "resources", plan.resources, [&](const R::Resource& r) {
        member(w, "package", r.package);
        member(w, "feature", r.feature);
        member(w, "id", r.id);
        member(w, "path", r.path.string());
    });
    objects(w, "diagnostics", plan.diagnostics, [&](const R::Diagnostic& d) {
        member(w, "message", d.message);
        member(w, "subject", d.subject);
        member(w, "package", d.package);
        member(w, "feature", d.feature);
        member(w, "other_package", d.other_package);
        member(w, "other_feature", d.other_feature);
    });
    strings(w, "errors", plan.errors);
    w.close('}');
    return w.text + "\n";
}

} // namespace CorvaneV4
