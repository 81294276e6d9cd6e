#pragma once

// Reading a file the user hands us: refused whole, with a message naming it, when it is not a
// file we can take; given up, with nothing returned, when a stop is requested meanwhile.

#include "files/budget.h"

#include <stop_token>
#include <string>

namespace files {

// The whole file. ReadError ("<path>: <why>") when it cannot be opened or read, is a directory,
// or is larger than MAX_FILE_BYTES (a regular file before a byte of it is read; a pipe or
// device as soon as it sends more). A FIFO that no program writes into, or a device that sends
// nothing, is waited for until `stop` is requested: then Stopped. A regular file's bytes are
// held once, in a string of its exact size.
std::string read_text_file(const std::string& path, const std::stop_token& stop = {});

// The last part of a path, as text to show or to label curves with: "data/diode.csv" ->
// "diode.csv", its control characters and bytes that are not UTF-8 escaped (see printable).
std::string file_name(const std::string& path);

} // namespace files
