#pragma once

// Writing a file the user pointed at, so that it is never destroyed half-written and a failure
// is never reported as success.

#include <optional>
#include <string>
#include <string_view>

namespace files {

// Writes `content` to `path`:
// - a new name, or an existing regular file: written to a temporary file beside it, flushed to
//   the disk and renamed over it, so a failure (a full disk) leaves the previous file intact;
// - an existing FIFO, terminal or device: written straight into it, the node kept as it is;
// - a directory: refused.
// Returns nothing on success, otherwise what went wrong in plain words, e.g.
// "No space left on device" or "is a directory".
std::optional<std::string> write_output_file(const std::string& path, std::string_view content);

// Whether two names lead to one file: the same path spelled differently, a symbolic link and its
// target, or two hard links. Writing one would replace what the other names.
bool same_file(const std::string& a, const std::string& b);

} // namespace files
