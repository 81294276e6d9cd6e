/*
 * Streams curves row by row through one lambda; csv_text collects the same output in a string.
 */
#include "files/csv.h"

#include "files/numbers.h"

#include <sstream>

namespace files {

void write_csv(std::ostream& out, const std::vector<std::vector<double>>& X,
               const std::vector<std::vector<double>>& Y) {
    auto row = [&out](const std::vector<double>& values) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) {
                out << ',';
            }
            out << format_number(values[i]);
        }
        // An empty row still gets its line end, which read_csv counts as a row without values.
        out << "\r\n";
    };
    // Curves past the shorter store are left out, keeping the row count even.
    for (std::size_t j = 0; j < X.size() && j < Y.size(); ++j) {
        row(X[j]);
        row(Y[j]);
    }
}

std::string csv_text(const std::vector<std::vector<double>>& X, const std::vector<std::vector<double>>& Y) {
    std::ostringstream out;
    write_csv(out, X, Y);
    return out.str();
}

} // namespace files
