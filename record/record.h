#pragma once

// The record: one JSON document per measurement, holding what was measured, with what, the curves
// with their units, the parameters read off them and, when asked for, the comparison with a
// reference. The command line writes it with --report and reads it back with `analyse`; the
// window saves and opens its work and loads references through the same functions.

#include "analysis/analysis.h"
#include "files/errors.h"
#include "measure/curve.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace record {

using files::ReadError;

struct LabelledCurve {
    std::string label;
    measure::Curve curve; // as stored: already multiplied by the multipliers in force
    std::string x_unit, y_unit;
};

// A number (field values, divider, averaging, multipliers, seed), a switch (buffer, simulate)
// or a name (a choice field such as the custom sweep's "U_0").
using Setting = std::variant<double, bool, std::string>;
using Settings = std::map<std::string, Setting, std::less<>>;

struct ComparisonRecord {
    std::string reference; // the reference file as the user named it
    int reference_curve = 0;
    std::string unit; // of the deviations: the curve's y unit
    analysis::Comparison comparison;
    std::optional<double> tolerance_percent; // empty: compared without a verdict
    std::optional<bool> pass;
};

struct Record {
    std::string measurement; // "va", "npn-output", ...
    std::string program_name = "vantrel";
    std::string program_version;
    std::string date; // ISO 8601, UTC: "2026-12-16T04:45:00Z"
    std::string port;
    Settings settings;
    std::vector<LabelledCurve> curves;
    std::vector<analysis::Parameter> parameters;
    std::optional<ComparisonRecord> comparison;
};

// The document, ending in a line break. Numbers are written in their shortest form that reads
// back to the same double; infinities and NaN, which JSON cannot hold, and negative zero, whose
// sign JSON readers drop, as the strings "inf", "-inf", "nan" and "-0.0" (the spelling of the
// CSV file), so a record reads back bit for bit.
std::string write_record(const Record& record);

// Parses a document. `measurement`, when given, is the only measurement accepted. ReadError for
// anything that is not a whole, well-typed record.
Record read_record(std::string_view bytes, std::string_view measurement = {});

// A record or a CSV file, told apart by content (a record starts with "{"). A CSV's curves are
// labelled "<file name> 1", "... 2" and carry the units of `measurement`'s axes when it is known.
Record load_curves(const std::string& path, std::string_view measurement = {});

// "U [mV]" -> "mV"; "" when the label carries no unit.
std::string unit_of(std::string_view axis_label);

// "vantrel"'s version, and the current time as "YYYY-MM-DDThh:mm:ssZ".
std::string program_version();
std::string utc_now();

} // namespace record
