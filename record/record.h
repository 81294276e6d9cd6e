#pragma once

// The record: one JSON document holding a user's work on one measurement — the stored curves,
// each with everything that made it (settings, port, start time) and its comparison with a
// reference, the families they were measured in, and the parameters read off them. Both front
// ends read and write records only through these functions; the layout is described in
// docs/record-format.md.

#include "analysis/analysis.h"
#include "files/errors.h"
#include "measure/curve.h"

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace record {

using files::ReadError;

// Written at the top of every record; a record of a higher version is refused, one without a
// version is read as version 0 (the layout before per-curve settings). Version 2 keeps each
// curve in its measurement's own units, with the readings it was formed from.
inline constexpr std::string_view FORMAT_NAME = "vantrel-record";
inline constexpr int FORMAT_VERSION = 2;

// A number (field values, divider, averaging, multipliers, seed), a switch (buffer, simulate)
// or a name (a choice field such as the custom sweep's "U_0").
using Setting = std::variant<double, bool, std::string>;
// Settings by their public names, the command line's options without the dashes:
// "drain-resistor", "gate-voltage", "clock", "average", "buffer", "x-multiplier", "seed", ...
using Settings = std::map<std::string, Setting, std::less<>>;

struct ComparisonRecord {
    std::string reference;   // the reference's file name
    int reference_curve = 0; // the curve of that file compared with; -1: none was its match
    std::string unit;        // of the deviations: the curve's y unit
    analysis::Comparison comparison;
    std::optional<double> tolerance_percent; // empty: compared without a verdict
    std::optional<bool> pass;
    std::string reference_label = {}; // the reference curve's label, where the file has several curves
};

// A stored curve and what made it. A curve read from a CSV file knows none of it.
struct LabelledCurve {
    std::string label;
    // In the units of x_unit and y_unit, as the measurement formed it: the multipliers in
    // `settings` say how it is shown, and are not applied here. A measured curve keeps its readings.
    measure::Curve curve;
    std::string x_unit, y_unit;
    Settings settings = {}; // every setting its run was made with, the family's value for this curve
    std::string port = {};
    std::string date = {}; // when its run started: "2026-12-16T04:45:00Z"
    std::optional<ComparisonRecord> comparison = {};
    // Who the board was, where the system said: the port's stable name (/dev/serial/by-id/...)
    // and its USB-serial bridge's serial number. Empty when not known; written only when known.
    std::string port_stable_name = {};
    std::string board_serial = {};
};

// Curves measured in one run at several values of one setting.
struct FamilyRecord {
    std::string stepped;        // the setting's public name: "gate-voltage"
    std::vector<double> values; // what the family was to be measured at, in order
    std::vector<int> curves;    // the record's curves it measured, in order: fewer once stopped
};

struct Record {
    int format_version = FORMAT_VERSION; // as read; written always as FORMAT_VERSION
    std::string measurement;             // "va", "npn-output", ...
    std::string program_name = "vantrel";
    std::string program_version;
    std::string date; // when the record was written, UTC
    std::vector<LabelledCurve> curves;
    std::vector<FamilyRecord> families;
    std::vector<analysis::Parameter> parameters;
};

// The document, ending in a line break. Every string is valid UTF-8: bytes that are not are
// written escaped ("caf\xe9.csv"). Numbers are written in their shortest form that reads back to
// the same double; infinities and NaN, which JSON cannot hold, and negative zero, whose sign JSON
// readers drop, as the strings "inf", "-inf", "nan" and "-0.0" (the spelling of the CSV file),
// so a record reads back bit for bit.
std::string write_record(const Record& record);

// Parses a document of format version 0, 1 or 2, taking an older one through one upgrade step per
// version: a version-0 record's settings are renamed to their public names and given to each of
// its curves; a version-1 record's curves are divided by their multipliers. `measurement`, when given, is the
// only measurement accepted. A UTF-8 byte-order mark before the document is passed over. ReadError for
// anything that is not a whole, well-typed record of a measurement this program knows, and for a record that
// holds more than the reading's limits allow (files/budget.h): more than 100 000 curves, or contents that
// would take more than four times the document's size and 64 MiB of memory. Members it does not know are
// passed over without being kept. Once `stop` is requested, files::Stopped before the next curve.
Record read_record(std::string_view bytes, std::string_view measurement = {},
                   const std::stop_token& stop = {});

// A record or a CSV file, told apart by content (a record starts with "{", and so does any JSON
// document this program could write, "[" included, after a byte-order mark and spaces). A CSV's
// curves are labelled "<file name> 1", "... 2" (the name as files::file_name shows it) and
// carry the units of `measurement`'s axes when it is known. ReadError names the file; reading
// gives way to `stop` as files::read_text_file and read_record do (files::Stopped).
Record load_curves(const std::string& path, std::string_view measurement = {},
                   const std::stop_token& stop = {});

// "vantrel"'s version, and the current time as "YYYY-MM-DDThh:mm:ssZ".
std::string program_version();
std::string utc_now();

} // namespace record
