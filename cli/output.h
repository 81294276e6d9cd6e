#pragma once

// Where a run's results go: the CSV, the plot and the printed values. Paths that could never be
// written as asked are refused before the board is touched; a write that does not get every
// byte through is a failure, never a success.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace cli {

// Why `path`, given with `option` ("--spice"), cannot be written, as files::not_writable finds
// it, in a line that names the option: "--spice 'm/x.lib': the folder m does not exist". Empty
// when it can be; "-" (standard output) always can.
std::optional<std::string> refuse_unwritable(std::string_view option, const std::string& path);

// Why `--output` and `--plot` cannot be used as given (a plot of an unknown kind, a path that
// cannot be written, both naming the same file); empty when they can. "-" is standard
// output.
std::optional<std::string> refuse_output_paths(const std::optional<std::string>& output,
                                               const std::optional<std::string>& plot);

// Writes `text` to `out` and flushes it; what went wrong in plain words ("No space left on
// device") when not every byte got through, this time or before (a stream that failed earlier).
// The stream is left usable for later messages.
std::optional<std::string> write_stream(std::ostream& out, std::string_view text);

} // namespace cli
