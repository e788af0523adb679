#include "mods/mod_plan_items.h"
#include "mods/mod_manifest_text.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_selection_rules.h"
#include "mods/mod_store_files.h"
#include "mods/mod_value_encoding.h"

#include <algorithm>

namespace CorvaneV4 {

namespace {

using Write = ModResolution::Write;

bool feature_on(const ModPackage& package, const ModSelection& selection,
                const std::string& feature_id) {
    const ModFeature* feature = find_feature(package, feature_id);
    return feature && effective_feature_enabled(*feature, selection);
}

// The option's effective value plus the addend, when it is canonical decimal and the sum fits.
std::optional<int64_t> option_number(const ModPackage& package, const ModSelection& selection,
                                     const std::string& feature_id, const std::string& option_id,
                                     int64_t addend) {
    int64_t value = 0, sum = 0;
    if (!parse_canonical_int64(effective_option_value(package, selection, feature_id, option_id),
                               &value) ||
        __builtin_add_overflow(value, addend, &sum))
        return std::nullopt;
    return sum;
}

bool integer_condition_holds(int64_t v, ModIntegerPredicateOp op, int64_t c) {
    switch (op) {
    case ModIntegerPredicateOp::eq:
        return v == c;
    case ModIntegerPredicateOp::ne:
        return v != c;
    case ModIntegerPredicateOp::lt:
        return v < c;
    case ModIntegerPredicateOp::le:
        return v <= c;
    case ModIntegerPredicateOp::gt:
        return v > c;
    case ModIntegerPredicateOp::ge:
        return v >= c;
    }
    return false;
}

bool patch_selected(const ModPackage& package, const ModSelection& selection,
                    const ModPatch& patch) {
    if (!feature_on(package, selection, patch.feature) ||
        !conditions_match(package, selection, patch.feature, patch.conditions))
        return false;
    if (!patch.has_when_integer) return true;
    const auto v = option_number(package, selection, patch.feature, patch.when_integer_option, 0);
    return v && integer_condition_holds(*v, patch.when_integer_op, patch.when_integer_value);
}

// The pieces one option-driven field writes, relative to the write's offset.
bool field_pieces(const ModPackage& package, const ModSelection& selection,
                  const std::string& feature_id, const ModPatchField& field,
                  std::vector<Write::Field>& pieces) {
    const uint64_t at = static_cast<uint64_t>(field.offset);
    if (!field.replace.empty()) {
        pieces.push_back({at, field.replace});
        return true;
    }
    const auto x = option_number(package, selection, feature_id, field.option, field.addend);
    if (!x || *x < 0 || static_cast<uint64_t>(*x) > mod_encoding_largest(field.encoding))
        return false;
    const uint64_t value = static_cast<uint64_t>(*x);
    const auto le = [&](uint64_t v, size_t width) {
        std::vector<uint8_t> bytes(width);
        for (size_t i = 0; i < width; ++i)
            bytes[i] = static_cast<uint8_t>(v >> (8 * i));
        return bytes;
    };
    if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
        pieces.push_back({at, le(value >> 16, 2)});
        pieces.push_back({at + 4, le(value & 0xFFFF, 2)});
    } else {
        pieces.push_back({at, le(value, mod_encoding_width(field.encoding))});
    }
    return true;
}

// A piece that reaches past the guard is kept, so that the merge refuses the write as malformed.
bool piece_changes_bytes(const std::vector<uint8_t>& expected, const Write::Field& piece) {
    if (piece.offset > expected.size() || piece.bytes.size() > expected.size() - piece.offset)
        return true;
    return !std::equal(piece.bytes.begin(), piece.bytes.end(), expected.begin() + piece.offset);
}

std::string owner(const ModPackage& package, const std::string& feature) {
    return package.id + "/" + feature;
}

// Items of one kind that take part, sorted by `order` (manifest order among equals).
template <typename Item, typename Selected>
std::vector<const Item*> selected_in_order(const std::vector<Item>& items, Selected selected) {
    std::vector<const Item*> chosen;
    for (const Item& item : items)
        if (selected(item)) chosen.push_back(&item);
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const Item* a, const Item* b) { return a->order < b->order; });
    return chosen;
}

bool overlay_selected(const ModPackage& package, const ModSelection& selection,
                      const ModOverlay& overlay, const ModEnabledPackages& enabled,
                      const std::map<std::string, ModSelection>& selections) {
    if (!feature_on(package, selection, overlay.feature) ||
        !conditions_match(package, selection, overlay.feature, overlay.conditions))
        return false;
    if (!overlay.has_when_feature) return true;
    bool state = false;
    const auto other = enabled.find(overlay.when_feature_package);
    if (other != enabled.end()) {
        const auto stored = selections.find(overlay.when_feature_package);
        state =
            feature_on(*other->second, stored == selections.end() ? ModSelection{} : stored->second,
                       overlay.when_feature_feature);
    }
    return state == overlay.when_feature_enabled;
}

void collect_overlays(const ModPackage& package, const ModSelection& selection,
                      const ModEnabledPackages& enabled,
                      const std::map<std::string, ModSelection>& selections, ModResolution& plan) {
    const auto chosen = selected_in_order(package.overlays, [&](const ModOverlay& o) {
        return overlay_selected(package, selection, o, enabled, selections);
    });
    for (const ModOverlay* o : chosen) {
        ModResolution::Overlay overlay;
        std::string message;
        if (!read_file(o->file, overlay.payload, &message)) {
            plan.errors.push_back(owner(package, o->feature) + ": " + message);
            continue;
        }
        // Read anew at every resolve: a payload replaced after installation is caught here.
        if (overlay.payload.size() != static_cast<uint64_t>(o->size) ||
            fingerprint_text(overlay.payload.data(), overlay.payload.size()) != o->sha256) {
            plan.errors.push_back(owner(package, o->feature) +
                                  ": overlay payload changed after installation");
            continue;
        }
        overlay.target = o->target;
        overlay.offset = static_cast<uint64_t>(o->offset);
        overlay.sha256 = o->sha256;
        overlay.expected_sha256 = o->expected_sha256;
        overlay.package = package.id;
        overlay.feature = o->feature;
        plan.overlays.push_back(std::move(overlay));
    }
}

} // namespace

std::optional<Write> build_patch_write(const ModPackage& package, const ModSelection& selection,
                                       const ModPatch& patch, std::vector<std::string>& errors) {
    Write w;
    w.target = patch.target;
    w.offset = static_cast<uint64_t>(patch.offset);
    w.expected = patch.expected;
    w.package = package.id;
    w.feature = patch.feature;
    if (patch.fields.empty() && patch.replace_from_option.empty()) {
        w.replace = patch.replace;
        return w;
    }
    if (patch.fields.empty()) {
        const std::string& option_id = patch.replace_from_option;
        const ModOption* option = find_option(package, patch.feature, option_id);
        if (option && patch.omit_when_default &&
            effective_option_value(package, selection, patch.feature, option_id) ==
                option->default_value)
            return std::nullopt;
        const auto x =
            option_number(package, selection, patch.feature, option_id, patch.replace_from_addend);
        w.replace = w.expected;
        if (!x || *x < 0 ||
            !encode_option_value(patch.replace_from_encoding, static_cast<uint64_t>(*x), w.replace,
                                 static_cast<size_t>(patch.replace_from_offset))) {
            errors.push_back(owner(package, patch.feature) +
                             ": could not encode replace_from option " + option_id);
            return std::nullopt;
        }
        if (w.replace == w.expected && !patch.omit_when_default) return std::nullopt;
        return w;
    }
    for (const ModPatchField& field : patch.fields) {
        std::vector<Write::Field> pieces;
        if (!field_pieces(package, selection, patch.feature, field, pieces)) {
            errors.push_back(owner(package, patch.feature) +
                             ": could not encode sparse field option " + field.option);
            return std::nullopt;
        }
        for (Write::Field& piece : pieces)
            if (piece_changes_bytes(w.expected, piece)) w.fields.push_back(std::move(piece));
    }
    if (w.fields.empty()) return std::nullopt;
    std::stable_sort(
        w.fields.begin(), w.fields.end(),
        [](const Write::Field& a, const Write::Field& b) { return a.offset < b.offset; });
    return w;
}

void collect_declarative_items(const ModPackage& package, const ModSelection& selection,
                               ModResolution& plan) {
    // Derived discs belong to legacy packages only.
    if (!package.features.empty() && package.features[0].legacy && selection.enabled)
        for (const ModDerivedDisc& disc : package.derived_discs)
            if (conditions_match(package, selection, "legacy", disc.conditions))
                plan.derived_discs.push_back({disc.kind, disc.patch, disc.patch_sha256,
                                              static_cast<uint64_t>(disc.output_size),
                                              disc.output_sha256, package.id});
    const auto chosen = selected_in_order(
        package.patches, [&](const ModPatch& p) { return patch_selected(package, selection, p); });
    for (const ModPatch* patch : chosen)
        if (auto w = build_patch_write(package, selection, *patch, plan.errors))
            plan.writes.push_back(std::move(*w));
}

void collect_shared_items(const ModPackage& package, const ModSelection& selection,
                          const ModEnabledPackages& enabled,
                          const std::map<std::string, ModSelection>& selections,
                          ModResolution& plan) {
    collect_overlays(package, selection, enabled, selections, plan);
    const auto plugins = selected_in_order(package.plugins, [&](const ModPlugin& p) {
        return feature_on(package, selection, p.feature) &&
               conditions_match(package, selection, p.feature, p.conditions);
    });
    for (const ModPlugin* p : plugins) {
        if (mod_plugin_registered(p->id))
            plan.plugins.push_back({p->id, package.id, p->feature});
        else
            plan.errors.push_back(owner(package, p->feature) +
                                  ": trusted plugin is unavailable: " + p->id);
    }
    for (const ModResource& r : package.resources) {
        if (!feature_on(package, selection, r.feature)) continue;
        std::filesystem::path path = effective_resource_path(package, selection, r.feature, r.id);
        if (!path.empty())
            plan.resources.push_back({package.id, r.feature, r.id, std::move(path)});
        else if (r.required)
            plan.errors.push_back(owner(package, r.feature) +
                                  ": required resource not selected: " + r.id);
    }
}

} // namespace CorvaneV4
