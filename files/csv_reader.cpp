#include "files/csv.h"

#include "files/budget.h"
#include "files/errors.h"
#include "files/numbers.h"
#include "files/text.h"

#include <algorithm>

namespace files {
namespace {

// The file's lines, each without its end: CR LF, LF alone, or CR alone (as older spreadsheets
// on some systems write them).
class Lines {
public:
    explicit Lines(std::string_view bytes)
        : rest_(bytes) {}

    // The next line; false at the end of the file. `ended` tells whether the line had its end.
    bool next(std::string_view& line, bool& ended) {
        if (rest_.empty()) {
            return false;
        }
        std::size_t end = 0;
        while (end < rest_.size() && rest_[end] != '\n' && rest_[end] != '\r') {
            ++end;
        }
        ended = end < rest_.size();
        line = rest_.substr(0, end);
        if (!ended) {
            rest_ = {};
            return true;
        }
        const bool crlf = rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n';
        rest_.remove_prefix(end + (crlf ? 2 : 1));
        return true;
    }

private:
    std::string_view rest_;
};

// How many lines `bytes` holds, counted as Lines splits them, without looking at them.
std::size_t count_lines(std::string_view bytes) {
    std::size_t lines = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))) {
            ++lines;
        }
    }
    return lines + (!bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r' ? 1 : 0);
}

// Values in a line: none in an empty line (a curve with no points), else one more than commas.
std::size_t count_values(std::string_view line) {
    return line.empty() ? 0 : static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// One value as the CSV file writes it: a decimal, or "inf", "-inf", "nan".
double value(std::string_view text, std::size_t line, std::size_t column) {
    // A decimal starts with a digit or a point, after its sign; the reader would also take
    // "infinity" and "nan(...)", which are not the file's.
    const std::size_t first = !text.empty() && text.front() == '-' ? 1 : 0;
    if (first < text.size() && (is_digit(text[first]) || text[first] == '.')) {
        if (const auto number = read_decimal(text)) {
            return *number;
        }
    } else if (const auto spelled = spelled_value(text)) {
        return *spelled;
    }
    throw ReadError("line " + std::to_string(line) + ", value " + std::to_string(column) + ": '" +
                    printable(text.substr(0, 40)) + "' is not a number");
}

void read_row(std::string_view line, std::size_t number, std::vector<double>& values) {
    values.reserve(count_values(line));
    if (line.empty()) {
        return;
    }
    std::size_t column = 1;
    for (;;) {
        const std::size_t comma = line.find(',');
        values.push_back(value(line.substr(0, comma), number, column++));
        if (comma == std::string_view::npos) {
            return;
        }
        line.remove_prefix(comma + 1);
    }
}

} // namespace

std::vector<measure::Curve> read_csv(std::string_view bytes) {
    bytes = without_byte_order_mark(bytes);
    require_text(bytes);
    // First the shape: how many rows, whether each curve's rows match, how many values. Nothing
    // is kept for an empty row, and a file of too many curves is refused before any is made.
    const std::size_t rows = count_lines(bytes);
    check_curve_count(rows / 2 + rows % 2);
    std::vector<std::size_t> sizes;
    sizes.reserve(rows);
    ReadBudget budget(bytes.size());
    {
        Lines lines(bytes);
        std::string_view line;
        bool ended = false;
        while (lines.next(line, ended)) {
            if (!ended) {
                throw ReadError("line " + std::to_string(sizes.size() + 1) +
                                " has no line break at its end (the file is truncated)");
            }
            sizes.push_back(count_values(line));
            budget.charge(sizes.back(), sizeof(double));
        }
    }
    if (rows % 2 != 0) {
        throw ReadError("an odd number of rows (" + std::to_string(rows) +
                        "): every curve is a row of x and a row of y");
    }
    for (std::size_t i = 0; i < rows; i += 2) {
        if (sizes[i] != sizes[i + 1]) {
            throw ReadError("lines " + std::to_string(i + 1) + " and " + std::to_string(i + 2) + " (curve " +
                            std::to_string(i / 2 + 1) + ") hold " + std::to_string(sizes[i]) + " x and " +
                            std::to_string(sizes[i + 1]) + " y values");
        }
    }
    // Then the values, each row into a vector of its own exact size.
    std::vector<measure::Curve> curves(rows / 2);
    Lines lines(bytes);
    std::string_view line;
    bool ended = false;
    for (std::size_t i = 0; lines.next(line, ended); ++i) {
        measure::Curve& curve = curves[i / 2];
        read_row(line, i + 1, i % 2 == 0 ? curve.x : curve.y);
    }
    return curves;
}

} // namespace files
