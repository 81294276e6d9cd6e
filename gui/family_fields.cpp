#include "gui/family_fields.h"

namespace gui {
namespace {

QString text_of(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::vector<std::pair<const measure::FieldSpec*, QString>>
family_fields(const measure::Measurement& measurement) {
    if (!measurement.family) {
        return {};
    }
    const measure::FamilySpec& family = *measurement.family;
    return {{&family.count, text_of(family.count_text)}, {&family.increment, text_of(family.increment_text)}};
}

QString family_refusal(const measure::Measurement& measurement, const measure::FormValues& values,
                       const std::function<QString(const measure::Rule&)>& broken) {
    if (!measurement.family) {
        return {};
    }
    if (const measure::Rule* rule = measure::first_broken_rule(measurement.family->rules, values)) {
        return broken(*rule);
    }
    // Every curve within the measurement's own rules, before any byte is sent.
    const std::vector<double> stepped = measure::family_values(*measurement.family, values);
    if (const auto curve = measure::first_broken_family_rule(measurement, values, stepped)) {
        return broken(*curve->rule) + QString(" at curve %1 of %2 (%3)")
                                          .arg(curve->curve + 1)
                                          .arg(stepped.size())
                                          .arg(stepped[curve->curve]);
    }
    return {};
}

} // namespace gui
