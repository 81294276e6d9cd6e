#include "record/record.h"

#include "files/csv.h"
#include "files/read_file.h"
#include "measure/measurements.h"

#include <ctime>

namespace record {

Record load_curves(const std::string& path, std::string_view measurement) {
    const std::string content = files::read_text_file(path);
    try {
        const auto first = content.find_first_not_of(" \t\r\n");
        if (first != std::string::npos && content[first] == '{') {
            return read_record(content, measurement);
        }
        Record r;
        r.measurement = std::string(measurement);
        const measure::Measurement* m = measure::find_measurement(measurement);
        const std::vector<measure::Curve> curves = files::read_csv(content);
        for (std::size_t i = 0; i < curves.size(); ++i) {
            r.curves.push_back({files::file_name(path) + " " + std::to_string(i + 1), curves[i],
                                m ? unit_of(m->x_label) : "", m ? unit_of(m->y_label) : ""});
        }
        return r;
    } catch (const ReadError& error) {
        throw ReadError(path + ": " + error.what());
    }
}

std::string unit_of(std::string_view axis_label) {
    const auto open = axis_label.rfind('[');
    const auto close = axis_label.rfind(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return {};
    }
    return std::string(axis_label.substr(open + 1, close - open - 1));
}

std::string program_version() {
    return VANTREL_VERSION;
}

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace record
