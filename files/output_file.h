#pragma once

// Writing a file the user pointed at, so that it is never destroyed half-written and a failure
// is never reported as success.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace files {

// Writes `content` to `path`:
// - a new name, or an existing regular file: written to a temporary file beside it, flushed to
//   the disk and renamed over it, so a failure (a full disk) leaves the previous file intact;
// - a symbolic link: the same, to the file it points at, which is created when it does not exist
//   yet; the link stays;
// - an existing FIFO, terminal or device: written straight into it, the node kept as it is. A
//   FIFO that no program reads yet is waited for; one whose reader went away is "Broken pipe";
// - a directory: refused.
// Returns nothing on success, otherwise what went wrong in plain words, e.g.
// "No space left on device" or "is a directory". A stop request ends the waiting, not the
// writing: once `stop` is requested, a FIFO that has no reader, or no room for the rest, is no
// longer waited for (Stopped is thrown), while bytes that can go out still do, so a file that a
// stopped run kept is still written.
std::optional<std::string> write_output_file(const std::string& path, std::string_view content,
                                             const std::stop_token& stop = {});

// Where a name leads in the end: an absolute path with every symbolic link on the way followed,
// the last name's too, whether what it names exists yet or not ("/data/new.csv" for a link to
// "../data/new.csv" that points at nothing yet). Empty, with errno set, for a chain of links
// that does not end.
std::optional<std::string> final_target(const std::string& path);

// Whether two names lead to one file: the same path spelled differently, a symbolic link and its
// target (also one that does not exist yet), or two hard links. Writing one would replace what
// the other names.
bool same_file(const std::string& a, const std::string& b);

// What keeps write_output_file from writing `path`, found before anything is written or measured:
// "is a directory", "the folder /x/y does not exist", "/x/y is not a folder", "the folder /x/y
// cannot be written to (Permission denied)" (a new file, and the temporary file that replaces an
// existing one, are made in it), or the reason a FIFO or device cannot be opened for writing.
// Links are followed to their final target first. Empty when nothing is in the way.
std::optional<std::string> not_writable(const std::string& path);

} // namespace files
