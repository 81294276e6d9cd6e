/*
 * Loads a file of curves, as a JSON record or as CSV, and gives the program's version and the
 * current UTC time as text. Parsing errors are thrown again with the file named; those from
 * reading it pass through unchanged.
 */
#include "record/record.h"

#include "files/csv.h"
#include "files/errors.h"
#include "files/read_file.h"
#include "files/text.h"
#include "measure/measurements.h"

#include <ctime>

namespace record {

Record load_curves(const std::string& path, std::string_view measurement, const std::stop_token& stop) {
    const std::string content = files::read_text_file(path, stop);
    try {
        const std::string_view text = files::without_byte_order_mark(content);
        const auto first = text.find_first_not_of(" \t\r\n");
        // Anything else, an empty file included, goes to the CSV reader. The byte order mark has
        // to go first, or it would be taken for the first character.
        if (first != std::string::npos && (text[first] == '{' || text[first] == '[')) {
            return read_record(content, measurement, stop);
        }
        Record r;
        r.measurement = std::string(measurement);
        // Null for an unknown measurement; its curves then get empty units.
        const measure::Measurement* m = measure::find_measurement(measurement);
        std::vector<measure::Curve> curves = files::read_csv(content);
        const std::string name = files::file_name(path);
        r.curves.reserve(curves.size());
        for (std::size_t i = 0; i < curves.size(); ++i) {
            r.curves.push_back({name + " " + std::to_string(i + 1), std::move(curves[i]),
                                std::string(m ? measure::x_unit(*m) : ""),
                                std::string(m ? measure::y_unit(*m) : "")});
        }
        return r;
    } catch (const ReadError& error) {
        throw ReadError(path + ": " + error.what());
    } catch (const files::Stopped&) {
        throw files::Stopped(files::file_name(path) + " was not read");
    }
}

std::string program_version() {
    return VANTREL_VERSION;
}

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    // Gives the 20-character form that is_date in record/calibration.cpp accepts.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace record
