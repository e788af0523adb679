/*
 * Reduces the collected items of a plan to a set without conflicts and hashes a text of the
 * result, or leaves the plan empty. Merging walks each list in order and compares an entry with
 * those already kept, so position in the list decides who wins. Writes and overlays are viewed as
 * runs of bytes, and two of them clash where a shared address would need different bytes. A clash
 * becomes an error in the plan, and one error is enough for the finishing step to discard all
 * items, so merging has to come before finishing.
 */
#include "mods/mod_plan_merge.h"
#include "mods/mod_manifest_text.h"
#include "mods/mod_plan_text.h"

#include <algorithm>
#include <optional>
#include <sstream>

namespace CorvaneV4 {

using Write = ModResolution::Write;
using Overlay = ModResolution::Overlay;

namespace {

// A run of bytes an item owns: its first address, its guard bytes and the bytes it writes.
struct OwnedRun {
    // The pointers borrow from the write or overlay the run was made from, so a run must not
    // outlive that item or a change to its vectors.
    uint64_t address;
    const uint8_t* guard; // null for an overlay
    const uint8_t* written;
    uint64_t size;
};

// Whole writes own their whole guard; sparse writes only their fields, in field order.
std::vector<OwnedRun> owned_runs(const Write& w) {
    // A whole write also owns bytes it leaves unchanged. With guard 01 02 and replacement 01 FF,
    // another write that changes the first byte still collides.
    if (w.fields.empty())
        return {{w.offset, w.expected.data(), w.replace.data(), w.replace.size()}};
    std::vector<OwnedRun> runs;
    // Field offsets count from the start of the guard, so the same offset gives both the address
    // and the matching guard byte. This relies on well_formed_write having passed, otherwise the
    // guard pointer could leave the vector.
    for (const Write::Field& f : w.fields)
        runs.push_back(
            {w.offset + f.offset, w.expected.data() + f.offset, f.bytes.data(), f.bytes.size()});
    return runs;
}

// With no guard bytes, an overlay run may only be compared through kWrittenDiffers, since the
// other comparisons read the guard.
OwnedRun overlay_run(const Overlay& o) {
    return {o.offset, nullptr, o.payload.data(), o.payload.size()};
}

// The first address of both runs (earlier run first, later inside it) at which `differs`
// holds for the offsets into each run.
template <typename Differs>
std::optional<uint64_t> first_difference(const std::vector<OwnedRun>& earlier,
                                         const std::vector<OwnedRun>& later, Differs differs) {
    for (const OwnedRun& k : earlier)
        for (const OwnedRun& w : later) {
            // The shared range is half-open and empty when the runs are apart. Runs of 4 bytes at
            // 0x100 and 0x102 share 0x102 to 0x104, so indexes 2 and 3 of the first meet 0 and 1
            // of the second.
            const uint64_t begin = std::max(k.address, w.address);
            const uint64_t end = std::min(k.address + k.size, w.address + w.size);
            for (uint64_t a = begin; a < end; ++a)
                if (differs(k, a - k.address, w, a - w.address)) return a;
        }
    return std::nullopt;
}

std::string owner(const std::string& package, const std::string& feature) {
    return package + "/" + feature;
}

// Holds references only, so the strings of the named item must stay in place while the claim is
// used.
struct Claim {
    const std::string& package;
    const std::string& feature;
};

// Records one conflict twice, as a plain error that makes the plan fail and as a diagnostic with
// both owners in separate fields. The caller still has to leave the later item out of its kept
// list.
void refuse(ModResolution& plan, Claim later, Claim earlier, const std::string& what,
            const std::string& subject) {
    ModResolution::Diagnostic d;
    d.subject = subject;
    d.message = owner(later.package, later.feature) + what + subject + " with " +
                owner(earlier.package, earlier.feature);
    d.package = later.package;
    d.feature = later.feature;
    d.other_package = earlier.package;
    d.other_feature = earlier.feature;
    plan.errors.push_back(d.message);
    plan.diagnostics.push_back(std::move(d));
}

// Ignores target and owner: the caller has already matched the targets, and the same write from
// two owners is meant to count as one.
bool same_write(const Write& a, const Write& b) {
    if (a.offset != b.offset || a.expected != b.expected || a.replace != b.replace ||
        a.fields.size() != b.fields.size())
        return false;
    for (size_t i = 0; i < a.fields.size(); ++i)
        if (a.fields[i].offset != b.fields[i].offset || a.fields[i].bytes != b.fields[i].bytes)
            return false;
    return true;
}

// False when `w` was refused or dropped against the kept write `k`.
bool write_agrees(ModResolution& plan, const Write& k, const Write& w, bool& duplicate) {
    // An exact repeat is dropped without an error, so the kept write remains under the first
    // owner's name.
    if (same_write(k, w)) {
        duplicate = true;
        return false;
    }
    const Claim later{w.package, w.feature}, earlier{k.package, k.feature};
    // The guards are compared over their full length, including bytes neither write changes,
    // because both describe the same original data and cannot both hold if they disagree. The
    // guard also fills the written slot, which this comparison does not read.
    const std::vector<OwnedRun> k_guard{
        {k.offset, k.expected.data(), k.expected.data(), k.expected.size()}},
        w_guard{{w.offset, w.expected.data(), w.expected.data(), w.expected.size()}};
    const auto guard_differs = [](const OwnedRun& a, uint64_t i, const OwnedRun& b, uint64_t j) {
        return a.guard[i] != b.guard[j];
    };
    if (const auto at = first_difference(k_guard, w_guard, guard_differs)) {
        refuse(plan, later, earlier, " has an incompatible guard at ",
               byte_resource(w.target, *at));
        return false;
    }
    const auto owned_differs = [](const OwnedRun& a, uint64_t i, const OwnedRun& b, uint64_t j) {
        return a.guard[i] != b.guard[j] || a.written[i] != b.written[j];
    };
    // Guards already match wherever both writes reach, so a difference here comes from the written
    // bytes. Two sparse writes with one common guard and fields at 0 and 4, two bytes each, share
    // no owned byte and both stay.
    if (const auto at = first_difference(owned_runs(k), owned_runs(w), owned_differs)) {
        refuse(plan, later, earlier, " collides at ", byte_resource(w.target, *at));
        return false;
    }
    return true;
}

const auto kWrittenDiffers = [](const OwnedRun& a, uint64_t i, const OwnedRun& b, uint64_t j) {
    return a.written[i] != b.written[j];
};

// A plugin id can have one owner. A repeat from the same package and feature is dropped silently,
// while one from any other owner is refused.
void merge_plugins(ModResolution& plan) {
    std::vector<ModResolution::Plugin> kept;
    for (ModResolution::Plugin& p : plan.plugins) {
        const auto first =
            std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.id == p.id; });
        if (first == kept.end())
            kept.push_back(std::move(p));
        else if (first->package != p.package || first->feature != p.feature)
            refuse(plan, {p.package, p.feature}, {first->package, first->feature}, " collides at ",
                   "plugin:" + p.id);
    }
    plan.plugins = std::move(kept);
}

void merge_writes(ModResolution& plan) {
    std::vector<Write> kept;
    for (const Write& w : plan.writes) {
        // Has to come before any comparison, because the runs index into the guard and replacement
        // without further bounds checks.
        if (!well_formed_write(w)) {
            plan.errors.push_back(owner(w.package, w.feature) + ": resolver emitted invalid write");
            continue;
        }
        bool keep = true, duplicate = false;
        // Only kept writes are compared, so a refused write cannot cause further conflicts, and
        // the break limits each write to one reported collision.
        for (const Write& k : kept)
            if (k.target == w.target && !write_agrees(plan, k, w, duplicate)) {
                keep = false;
                break;
            }
        if (keep) kept.push_back(w);
    }
    plan.writes = std::move(kept);
}

// Expects merge_writes to have run, since it builds runs from plan.writes and treats those writes
// as settled. A write therefore wins over an overlay that disagrees with it, whatever order they
// were collected in.
void merge_overlays(ModResolution& plan) {
    std::vector<Overlay> kept;
    for (Overlay& o : plan.overlays) {
        const Claim later{o.package, o.feature};
        const std::vector<OwnedRun> o_run{overlay_run(o)};
        bool keep = true;
        for (const Write& k : plan.writes) {
            if (k.target != o.target) continue;
            // An overlay that puts the same bytes at the shared addresses as the write does is no
            // conflict, and both stay.
            if (const auto at = first_difference(owned_runs(k), o_run, kWrittenDiffers)) {
                refuse(plan, later, {k.package, k.feature}, " collides at ",
                       byte_resource(o.target, *at));
                keep = false;
                break;
            }
        }
        for (size_t i = 0; keep && i < kept.size(); ++i) {
            const Overlay& k = kept[i];
            if (k.target != o.target) continue;
            // Equal offset and payload with a different expected_sha256 is not a repeat: it falls
            // through to the byte comparison, finds no difference there, and both overlays stay.
            if (k.offset == o.offset && k.payload == o.payload &&
                k.expected_sha256 == o.expected_sha256) {
                keep = false; // the same payload asked for twice
            } else if (const auto at = first_difference({overlay_run(k)}, o_run, kWrittenDiffers)) {
                refuse(plan, later, {k.package, k.feature}, " collides at ",
                       byte_resource(o.target, *at));
                keep = false;
            }
        }
        // The move has to wait until here because o_run points into this overlay's payload.
        if (keep) kept.push_back(std::move(o));
    }
    plan.overlays = std::move(kept);
}

// Lower-case hex without prefix or padding, so 255 becomes "ff".
std::string hex_number(uint64_t value) {
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

// The states a package's features and options are stored with (defaults when not stored).
void write_package_lines(std::ostringstream& out, const ModPackage& package,
                         const std::map<std::string, ModSelection>& selections) {
    out << package.id << "@" << package.version << "\n";
    const auto stored = selections.find(package.id);
    const ModSelection* selection = stored == selections.end() ? nullptr : &stored->second;
    for (const ModFeature& feature : package.features) {
        bool enabled = feature.default_enabled;
        const std::map<std::string, std::string>* values = nullptr;
        // A legacy feature takes its state and values from the top level of the selection; other
        // features look themselves up by id in its feature map.
        if (selection && feature.legacy) {
            enabled = selection->enabled;
            values = &selection->values;
        } else if (selection) {
            const auto chosen = selection->features.find(feature.id);
            if (chosen != selection->features.end()) {
                // Values count even when the on/off state was never set. A feature that is on by
                // default, with enabled_set false and a stored option value, is written as enabled
                // with that stored value.
                if (chosen->second.enabled_set) enabled = chosen->second.enabled;
                values = &chosen->second.values;
            }
        }
        out << "feature:" << feature.id << "=" << (enabled ? "enabled" : "disabled") << "\n";
        for (const ModOption& option : package.options) {
            if (option.feature != feature.id) continue;
            std::string value = option.default_value;
            if (values) {
                const auto chosen = values->find(option.id);
                if (chosen != values->end()) value = chosen->second;
            }
            out << "feature:" << feature.id << ":" << option.id << "=" << value << "\n";
        }
    }
}

} // namespace

bool well_formed_write(const Write& w) {
    // The sum wraps when the range leaves the 64-bit space. Even a one-byte guard at the very last
    // address is rejected, since its end becomes 0.
    if (w.expected.empty() || w.offset + w.expected.size() < w.offset) return false;
    if (w.fields.empty()) return w.replace.size() == w.expected.size();
    if (!w.replace.empty()) return false;
    uint64_t end_of_previous = 0;
    for (const Write::Field& f : w.fields) {
        // Testing the offset first keeps the subtraction from going below zero. In an 8-byte
        // guard, a 2-byte field at 0 and a 6-byte field at 2 pass: they touch without overlapping,
        // and 6 does not exceed 8 - 2.
        if (f.bytes.empty() || f.offset < end_of_previous || f.offset >= w.expected.size() ||
            f.bytes.size() > w.expected.size() - f.offset)
            return false;
        end_of_previous = f.offset + f.bytes.size();
    }
    return true;
}

void merge_plan_items(ModResolution& plan) {
    // No disc is dropped here; the error alone makes finish_plan empty the plan.
    if (plan.derived_discs.size() > 1) {
        std::string providers;
        for (const ModResolution::DerivedDisc& disc : plan.derived_discs)
            providers += (providers.empty() ? "" : ", ") + disc.package;
        plan.errors.push_back("more than one derived-disc provider is active: " + providers);
    }
    merge_plugins(plan);
    merge_writes(plan);
    merge_overlays(plan);
}

// Order, separators and prefixes are all part of the hashed text, so changing any of them changes
// the fingerprint of an otherwise equal plan.
std::string mod_plan_fingerprint_text(const ModResolution& plan, const std::string& disc_sha256,
                                      const std::vector<const ModPackage*>& packages,
                                      const std::map<std::string, ModSelection>& selections) {
    std::ostringstream out;
    out << "source_disc=" << disc_sha256 << "\n";
    for (const ModPackage* package : packages)
        write_package_lines(out, *package, selections);
    for (const Write& w : plan.writes) {
        const char* target = mod_patch_target_name(w.target);
        // A whole write at 0x10 of main_exe that turns 01 into 02 gives "main_exe@10:01>02" before
        // its owner. The sparse form has its own prefix and lists guard and fields separately, so
        // the two kinds cannot read alike.
        if (w.fields.empty()) {
            out << target << "@" << hex_number(w.offset) << ":" << hex_bytes(w.expected) << ">"
                << hex_bytes(w.replace);
        } else {
            out << "sparse_" << target << "@" << hex_number(w.offset)
                << ":guard=" << hex_bytes(w.expected) << ":owned=";
            for (const Write::Field& f : w.fields)
                out << hex_number(f.offset) << "=" << hex_bytes(f.bytes) << ",";
        }
        out << ":" << w.package << ":" << w.feature << "\n";
    }
    // Payload bytes are not written out; the overlay's sha256 text stands in for them.
    for (const Overlay& o : plan.overlays)
        out << (o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay" : "disc_user_overlay")
            << "@" << hex_number(o.offset) << ":" << o.sha256 << ":" << o.expected_sha256 << ":"
            << o.package << ":" << o.feature << "\n";
    for (const ModResolution::DerivedDisc& d : plan.derived_discs)
        out << "derived_disc:" << d.kind << ":" << d.patch_sha256 << ":" << d.output_size << ":"
            << d.output_sha256 << ":" << d.package << "\n";
    for (const ModResolution::Plugin& p : plan.plugins)
        out << "plugin:" << p.id << ":" << p.package << ":" << p.feature << "\n";
    for (const ModResolution::Resource& r : plan.resources)
        out << "resource:" << r.package << ":" << r.feature << ":" << r.id << "=" << r.path.string()
            << "\n";
    return out.str();
}

void finish_plan(ModResolution& plan, const std::string& disc_sha256,
                 const std::vector<const ModPackage*>& packages,
                 const std::map<std::string, ModSelection>& selections) {
    // Only errors decide the outcome. Diagnostics need no check of their own, because refuse adds
    // an error with each one.
    if (plan.errors.empty()) {
        plan.fingerprint =
            fingerprint_text(mod_plan_fingerprint_text(plan, disc_sha256, packages, selections));
        plan.ok = true;
        return;
    }
    plan.fingerprint.clear();
    plan.ok = false;
    plan.packages.clear();
    plan.writes.clear();
    plan.overlays.clear();
    plan.derived_discs.clear();
    plan.plugins.clear();
    plan.resources.clear();
}

} // namespace CorvaneV4
