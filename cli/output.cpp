/*
 * Checks the paths of a run's results before anything is written to them, and writes text to a
 * stream. Apart from the helper that looks at a plot's suffix, the functions share one convention:
 * an empty optional means success, and a string is the reason to show the user.
 * refuse_output_paths builds on refuse_unwritable and returns the first problem it meets.
 */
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
    // The suffix is compared in lower case, so "Curve.PNG" is accepted; a name without an
    // extension gives an empty suffix and is not.
    std::string suffix = fs::path(path).extension().string();
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return suffix == ".png" || suffix == ".jpg" || suffix == ".jpeg" || suffix == ".pdf";
}

} // namespace

std::optional<std::string> refuse_unwritable(std::string_view option, const std::string& path) {
    if (path == "-") {
        return std::nullopt;
    }
    const std::optional<std::string> why = files::not_writable(path);
    if (!why) {
        return std::nullopt;
    }
    // "is a directory" reads on from the path as one sentence, while other reasons follow a colon.
    return std::string(option) + " '" + path + "'" + (*why == "is a directory" ? " " : ": ") + *why;
}

std::optional<std::string> refuse_output_paths(const std::optional<std::string>& output,
                                               const std::optional<std::string>& plot) {
    if (output) {
        if (auto refused = refuse_unwritable("--output", *output)) {
            return refused;
        }
    }
    // The kind is checked before the path, so "-" is refused here for a plot: it has no suffix.
    if (plot && !is_plot_kind(*plot)) {
        return "--plot '" + *plot + "' does not end in .png, .jpg, .jpeg or .pdf";
    }
    if (plot) {
        if (auto refused = refuse_unwritable("--plot", *plot)) {
            return refused;
        }
    }
    if (output && plot && *output != "-" && files::same_file(*output, *plot)) {
        return "--output and --plot both name '" + *plot + "'; the plot would overwrite the CSV";
    }
    return std::nullopt;
}

std::optional<std::string> write_stream(std::ostream& out, std::string_view text) {
    // A stream that failed before has lost bytes already, whatever this write does.
    const bool failed_before = !out;
    // Cleared first, so that an error number left by some earlier call is not reported as the
    // cause of this failure.
    errno = 0;
    if (!failed_before) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (out) {
            return std::nullopt;
        }
    }
    int error = errno;
    // Standard output's buffer remembers why it failed, and says so again when asked to sync.
    if (error == 0 && out.rdbuf() != nullptr && out.rdbuf()->pubsync() != 0) {
        error = errno;
    }
    // Clearing comes after the failure has been noted; without it the stream would drop the
    // messages that follow.
    out.clear();
    return error != 0 ? std::strerror(error) : "not every byte could be written";
}

} // namespace cli
