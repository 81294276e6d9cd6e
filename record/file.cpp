#include "record/record.h"

#include "measure/measurements.h"

#include <ctime>
#include <filesystem>
#include <fstream>

namespace record {
namespace {

std::string mebibytes(std::uintmax_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

std::string too_big(std::uintmax_t bytes) {
    return "too large (" + mebibytes(bytes) + "; at most " + mebibytes(MAX_FILE_BYTES) + " are read)";
}

std::string file_name(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

} // namespace

std::string read_text_file(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) {
        throw ReadError(path + ": " + error.message());
    }
    if (std::filesystem::is_directory(status)) {
        throw ReadError(path + ": is a directory");
    }
    // A regular file's size is known before reading; anything else (a pipe) is read up to the
    // limit and refused when it goes on.
    if (std::filesystem::is_regular_file(status)) {
        const auto size = std::filesystem::file_size(path, error);
        if (!error && size > MAX_FILE_BYTES) {
            throw ReadError(path + ": " + too_big(size));
        }
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ReadError(path + ": cannot be opened");
    }
    std::string content;
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        content.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (content.size() > MAX_FILE_BYTES) {
            throw ReadError(path + ": " + too_big(content.size()));
        }
    }
    if (in.bad()) {
        throw ReadError(path + ": could not be read");
    }
    return content;
}

Record load_curves(const std::string& path, std::string_view measurement) {
    const std::string content = read_text_file(path);
    try {
        const auto first = content.find_first_not_of(" \t\r\n");
        if (first != std::string::npos && content[first] == '{') {
            return read_record(content, measurement);
        }
        Record r;
        r.measurement = std::string(measurement);
        const measure::Measurement* m = measure::find_measurement(measurement);
        const std::vector<measure::Curve> curves = read_csv(content);
        for (std::size_t i = 0; i < curves.size(); ++i) {
            r.curves.push_back({file_name(path) + " " + std::to_string(i + 1), curves[i],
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
