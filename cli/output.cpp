#include "cli/output.h"

#include "files/output_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace cli {
namespace {

namespace fs = std::filesystem;

// The kinds of file the plot writer can draw.
bool is_plot_kind(const std::string& path) {
    std::string suffix = fs::path(path).extension().string();
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return suffix == ".png" || suffix == ".jpg" || suffix == ".jpeg" || suffix == ".pdf";
}

bool is_directory(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

} // namespace

std::optional<std::string> refuse_output_paths(const std::optional<std::string>& output,
                                               const std::optional<std::string>& plot) {
    if (output && *output != "-" && is_directory(*output)) {
        return "--output '" + *output + "' is a directory";
    }
    if (plot && !is_plot_kind(*plot)) {
        return "--plot '" + *plot + "' does not end in .png, .jpg, .jpeg or .pdf";
    }
    if (plot && is_directory(*plot)) {
        return "--plot '" + *plot + "' is a directory";
    }
    if (output && plot && *output != "-" && files::same_file(*output, *plot)) {
        return "--output and --plot both name '" + *plot + "'; the plot would overwrite the CSV";
    }
    return std::nullopt;
}

std::optional<std::string> write_stream(std::ostream& out, std::string_view text) {
    errno = 0;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (out) {
        return std::nullopt;
    }
    const int error = errno;
    out.clear();
    return error != 0 ? std::strerror(error) : "not every byte could be written";
}

} // namespace cli
