#include "files/csv.h"

#include "files/errors.h"
#include "files/numbers.h"
#include "files/text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace files {
namespace {

// One value as the CSV file writes it: a decimal, or "inf", "-inf", "nan".
double value(std::string_view text, std::size_t line, std::size_t column) {
    if (const auto spelled = spelled_value(text)) {
        return *spelled;
    }
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars takes "infinity", "nan(...)" and hexadecimal-free forms; only digits get here.
    const bool plain = !text.empty() && text.find_first_not_of("0123456789+-.eE") == std::string_view::npos;
    if (!plain || error != std::errc() || end != text.data() + text.size()) {
        throw ReadError("line " + std::to_string(line) + ", value " + std::to_string(column) + ": '" +
                        std::string(text.substr(0, 40)) + "' is not a number");
    }
    return number;
}

std::vector<double> row(std::string_view line, std::size_t number) {
    std::vector<double> values;
    if (line.empty()) {
        return values; // a curve with no points
    }
    std::size_t column = 1;
    for (;;) {
        const std::size_t comma = line.find(',');
        values.push_back(value(line.substr(0, comma), number, column++));
        if (comma == std::string_view::npos) {
            return values;
        }
        line.remove_prefix(comma + 1);
    }
}

} // namespace

std::vector<measure::Curve> read_csv(std::string_view bytes) {
    require_text(bytes);
    std::vector<std::vector<double>> rows;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            throw ReadError("line " + std::to_string(rows.size() + 1) +
                            " has no line break at its end (the file is truncated)");
        }
        std::string_view line = bytes.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        rows.push_back(row(line, rows.size() + 1));
        bytes.remove_prefix(end + 1);
    }
    if (rows.size() % 2 != 0) {
        throw ReadError("an odd number of rows (" + std::to_string(rows.size()) +
                        "): every curve is a row of x and a row of y");
    }
    std::vector<measure::Curve> curves;
    for (std::size_t i = 0; i < rows.size(); i += 2) {
        if (rows[i].size() != rows[i + 1].size()) {
            throw ReadError("lines " + std::to_string(i + 1) + " and " + std::to_string(i + 2) + " (curve " +
                            std::to_string(i / 2 + 1) + ") hold " + std::to_string(rows[i].size()) +
                            " x and " + std::to_string(rows[i + 1].size()) + " y values");
        }
        curves.push_back({std::move(rows[i]), std::move(rows[i + 1])});
    }
    return curves;
}

} // namespace files
