/*
 * Turns a measurement's family description into form fields and words the reasons why the curves
 * asked for cannot be measured. The functions share no state: each works from its arguments alone,
 * and an empty string means there is nothing to object to. family_refusal stops at the first
 * failed check, so the user is told one reason at a time.
 */
#include "gui/family_fields.h"

#include "record/record.h"

#include <QLocale>
#include <QRegularExpression>

namespace gui {
namespace {

QString text_of(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Gives the fewest digits that read back as the same double, so 0.1 appears as 0.1 and not with
// rounding noise.
QString shortest(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

std::vector<std::pair<const measure::FieldInfo*, QString>>
family_fields(const measure::Measurement& measurement) {
    if (!measurement.family) {
        return {};
    }
    const measure::FamilyInfo& family = *measurement.family;
    // The pointers lead to the measurement's own description, which must outlive the returned
    // list.
    return {{&family.count, text_of(family.count_text)}, {&family.increment, text_of(family.increment_text)}};
}

// Looks at the separators only, so "0,02" counts as a list here; decimal_comma_hint words that
// doubt.
bool lists_values(const QString& text) {
    return text.contains(',') || text.contains(':');
}

QString decimal_comma_hint(const QString& text) {
    // Takes unsigned whole digits on both sides, so "-2,5" and "1,2,3" get no hint. "2,5" yields
    // "2.5" or "2, 5", and neither suggestion matches again, because a point or an inner space
    // breaks the pattern.
    static const QRegularExpression two_numbers(R"(^\s*(\d+),(\d+)\s*$)");
    const QRegularExpressionMatch match = two_numbers.match(text);
    if (!match.hasMatch()) {
        return {};
    }
    return QString("'%1' could be one value with a decimal comma or a list of two: write %2 for the one, "
                   "or %3, %4 for the two")
        .arg(text.trimmed(), match.captured(1) + "." + match.captured(2), match.captured(1),
             match.captured(2));
}

QString family_refusal(const measure::Measurement& measurement, const measure::FormValues& values,
                       const FamilyAsked& asked, const QString& stepped_label, const QString& step_label,
                       const std::function<QString(const measure::Rule&)>& broken) {
    if (!measurement.family) {
        return {};
    }
    const measure::FamilyInfo& family = *measurement.family;
    if (!asked.listed) {
        // Only the rules tied to the count are tried here. The family's other rules wait until the
        // range check has passed, so a curve out of range is reported ahead of them.
        for (const measure::Rule& rule : family.rules) {
            if (rule.field == measure::CURVES_KEY && !rule.holds(values)) {
                return broken(rule);
            }
        }
    }
    // Curve indexes start at 0 and the message counts from 1: index 2 is shown as curve 3.
    if (const auto out = measure::first_out_of_range(family.range, asked.stepped)) {
        const QString unit =
            QString::fromUtf8(family.range.unit.data(), static_cast<qsizetype>(family.range.unit.size()));
        return QString("%1: curve %2 would be at %3%4 (%5 %6)")
            .arg(asked.listed ? stepped_label : step_label)
            .arg(out->curve + 1)
            .arg(shortest(out->value))
            .arg(unit.isEmpty() ? QString() : " " + unit)
            .arg(out->above ? "at most" : "at least")
            .arg(shortest(out->bound));
    }
    if (!asked.listed) {
        if (const measure::Rule* rule = measure::first_broken_rule(family.rules, values)) {
            return broken(*rule);
        }
    }
    // Every curve within the measurement's own rules, before any byte is sent.
    if (const auto curve = measure::first_broken_family_rule(measurement, values, asked.stepped)) {
        // With stepped values 0, 1 and 2 and a rule broken by the second, the text ends in "at
        // curve 2 of 3 (1)".
        return broken(*curve->rule) + QString(" at curve %1 of %2 (%3)")
                                          .arg(curve->curve + 1)
                                          .arg(asked.stepped.size())
                                          .arg(shortest(asked.stepped[curve->curve]));
    }
    return {};
}

} // namespace gui
