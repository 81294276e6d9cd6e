#pragma once

// Reading a file the user hands us: refused whole, with a message naming it, when it is not a
// file we can take.

#include <cstdint>
#include <string>

namespace files {

// A file we are handed is refused above this size before a byte of it is read.
inline constexpr std::uintmax_t MAX_FILE_BYTES = 64u << 20;

// The whole file. ReadError ("<path>: <why>") when it cannot be opened or read, is a directory,
// or is larger than MAX_FILE_BYTES; a pipe is read up to the limit and refused when it goes on.
std::string read_text_file(const std::string& path);

// The last part of a path: "data/diode.csv" -> "diode.csv".
std::string file_name(const std::string& path);

} // namespace files
