/*
 * Turns the stepped option's text into the values of a family of curves and checks those values
 * against the measurement's rules. The parsing and the rules themselves sit in measure; the code
 * here rewords their failures as InvalidInput that names the option. stepped_field finds that
 * option for both the rule message and the help text.
 */
#include "cli/family.h"

#include "cli/options.h"
#include "measure/family.h"

#include <charconv>

namespace cli {
namespace {

std::string number_text(double value) {
    // to_chars writes the shortest digits that read back as the same double, at most 24
    // characters, and no terminating zero, hence the string built from the returned end.
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

} // namespace

std::vector<double> parse_stepped(const std::string& option, const std::string& text,
                                  const ParseOne& parse_one) {
    try {
        return measure::parse_stepped(text, parse_one);
    } catch (const measure::SteppedTextError& error) {
        throw InvalidInput("--" + option + " '" + shown(text) + "' " + error.what());
    }
}

void check_family(const measure::Measurement& m, const measure::FormValues& values,
                  const std::vector<double>& stepped, const std::string& text) {
    const auto broken = measure::first_broken_family_rule(m, values, stepped);
    if (!broken) {
        return;
    }
    // Needs a measurement with a family, as stepped_field is dereferenced unchecked. broken->curve
    // counts from 0, so index 1 of three values reads "curve 2 of 3".
    throw InvalidInput("--" + std::string(stepped_field(m)->option) + " " + shown(text) +
                       " breaks the rule " + std::string(broken->rule->text) + " at curve " +
                       std::to_string(broken->curve + 1) + " of " + std::to_string(stepped.size()) + " (" +
                       number_text(stepped[broken->curve]) + ")");
}

const measure::FieldInfo* stepped_field(const measure::Measurement& m) {
    if (!m.family) {
        return nullptr;
    }
    for (const measure::FieldInfo& field : m.fields) {
        if (field.key == m.family->stepped) {
            return &field;
        }
    }
    return nullptr;
}

std::string family_help(const measure::Measurement& m) {
    const measure::FieldInfo* field = stepped_field(m);
    if (field == nullptr) {
        return {};
    }
    return "\nFamily of curves:\n  --" + std::string(field->option) +
           " also takes a list A,B,C or a range START:STOP:STEP (STOP included when\n"
           "  it falls on a step): one curve per value, up to " +
           std::to_string(measure::MAX_FAMILY_CURVES) +
           ", measured in one run. The CSV holds the curves in order;\n"
           "  standard error names each with the value it was measured at.\n";
}

} // namespace cli
