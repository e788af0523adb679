#include "mods/mod_package.h"

#include <charconv>

namespace CorvaneV4 {

const ModFeature* find_feature(const ModPackage& package, const std::string& feature_id) {
    for (const ModFeature& feature : package.features)
        if (feature.id == feature_id) return &feature;
    return nullptr;
}

const ModOption* find_option(const ModPackage& package, const std::string& feature_id,
                             const std::string& option_id) {
    for (const ModOption& option : package.options)
        if (option.feature == feature_id && option.id == option_id) return &option;
    return nullptr;
}

bool parse_canonical_int64(const std::string& text, int64_t* value) {
    int64_t v = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, v);
    if (text.empty() || error != std::errc() || stop != end) return false;
    if (std::to_string(v) != text) return false;
    if (value) *value = v;
    return true;
}

bool integer_on_step(const ModOption& option, int64_t value) {
    if (option.step < 1 || value < option.min) return false;
    // value >= min, so the unsigned difference is exact even where value - min overflows.
    const uint64_t distance = static_cast<uint64_t>(value) - static_cast<uint64_t>(option.min);
    return distance % static_cast<uint64_t>(option.step) == 0;
}

bool valid_option_value(const ModOption& option, const std::string& value) {
    switch (option.type) {
    case ModOptionType::choice:
        for (const ModChoice& choice : option.choices)
            if (choice.value == value) return true;
        return false;
    case ModOptionType::boolean:
        return value == "true" || value == "false";
    case ModOptionType::integer: {
        int64_t v = 0;
        if (!parse_canonical_int64(value, &v)) return false;
        return v >= option.min && v <= option.max && integer_on_step(option, v);
    }
    }
    return false;
}

namespace {

std::string label_of(const ModPackage& package, const std::string& feature,
                     const std::string& option_id) {
    const ModOption* option = find_option(package, feature, option_id);
    return option ? option->label : option_id;
}

} // namespace

bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const ModValueSource& value_of, std::string* message) {
    if (constraint.kind != ModConstraintKind::ordered_integer) return false;
    const bool rising = constraint.direction == ModConstraintDirection::nondecreasing;
    for (size_t i = 1; i < constraint.options.size(); ++i) {
        const std::string& previous = constraint.options[i - 1];
        const std::string& next = constraint.options[i];
        int64_t a = 0, b = 0;
        if (!parse_canonical_int64(value_of(previous), &a) ||
            !parse_canonical_int64(value_of(next), &b)) {
            if (message) *message = "constraint references a non-integer value";
            return false;
        }
        if (rising ? a > b : a < b) {
            if (message)
                *message = label_of(package, constraint.feature, previous) +
                           (rising ? " must be less than or equal to "
                                   : " must be greater than or equal to ") +
                           label_of(package, constraint.feature, next);
            return false;
        }
    }
    return true;
}

} // namespace CorvaneV4
