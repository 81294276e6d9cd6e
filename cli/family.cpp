#include "cli/family.h"

#include "cli/options.h"
#include "measure/family.h"

#include <charconv>
#include <cmath>

namespace cli {
namespace {

using measure::MAX_FAMILY_CURVES;

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find(separator, at)) != std::string::npos; at = end + 1) {
        items.push_back(text.substr(at, end - at));
    }
    items.push_back(text.substr(at));
    return items;
}

std::string number_text(double value) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

InvalidInput too_many(const std::string& option, const std::string& text) {
    return InvalidInput("--" + option + " '" + shown(text) + "' has more than " +
                        std::to_string(MAX_FAMILY_CURVES) + " values");
}

} // namespace

std::vector<double> parse_stepped(const std::string& option, const std::string& text,
                                  const ParseOne& parse_one) {
    const std::vector<std::string> range = split(text, ':');
    if (range.size() == 1) {
        const std::vector<std::string> items = split(text, ',');
        if (items.size() > static_cast<std::size_t>(MAX_FAMILY_CURVES)) {
            throw too_many(option, text);
        }
        std::vector<double> values;
        for (const std::string& item : items) {
            values.push_back(parse_one(item));
        }
        return values;
    }
    if (range.size() != 3) {
        throw InvalidInput("--" + option + " '" + shown(text) + "' is not a range START:STOP:STEP");
    }
    const double start = parse_one(range[0]), stop = parse_one(range[1]), step = parse_one(range[2]);
    if (step == 0) {
        throw InvalidInput("--" + option + " '" + shown(text) + "' has a step of 0");
    }
    // A decimal step rarely divides the span exactly in binary; a stop within a millionth of a step
    // of the last one counts as reached.
    constexpr double tolerance = 1e-6;
    const double steps = (stop - start) / step;
    if (steps < -tolerance) {
        throw InvalidInput("--" + option + " '" + shown(text) + "' steps away from its stop");
    }
    if (!(steps + 1 <= MAX_FAMILY_CURVES + tolerance)) {
        throw too_many(option, text);
    }
    return measure::stepped_values(start, step, static_cast<int>(std::floor(steps + tolerance)) + 1);
}

void check_family(const measure::Measurement& m, const measure::FormValues& values,
                  const std::vector<double>& stepped, const std::string& text) {
    const auto broken = measure::first_broken_family_rule(m, values, stepped);
    if (!broken) {
        return;
    }
    throw InvalidInput("--" + std::string(stepped_field(m)->option) + " " + shown(text) +
                       " breaks the rule " + std::string(broken->rule->text) + " at curve " +
                       std::to_string(broken->curve + 1) + " of " + std::to_string(stepped.size()) + " (" +
                       number_text(stepped[broken->curve]) + ")");
}

const measure::FieldSpec* stepped_field(const measure::Measurement& m) {
    if (!m.family) {
        return nullptr;
    }
    for (const measure::FieldSpec& field : m.fields) {
        if (field.key == m.family->stepped) {
            return &field;
        }
    }
    return nullptr;
}

std::string family_help(const measure::Measurement& m) {
    const measure::FieldSpec* field = stepped_field(m);
    if (field == nullptr) {
        return {};
    }
    return "\nFamily of curves:\n  --" + std::string(field->option) +
           " also takes a list A,B,C or a range START:STOP:STEP (STOP included when\n"
           "  it falls on a step): one curve per value, up to " +
           std::to_string(MAX_FAMILY_CURVES) +
           ", measured in one run. The CSV holds the curves in order;\n"
           "  standard error names each with the value it was measured at.\n";
}

} // namespace cli
