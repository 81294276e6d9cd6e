#pragma once

#include <stdexcept>
#include <string>

namespace files {

// Why a file the user handed us could not be used; the message is complete and meant for the
// user, on one line. Nothing of the file is ever returned alongside it.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file operation gave way to a stop request (a signal on the command line, the window
// closing). Nothing was returned, and a file being replaced was left as it was. The message says
// which file: "data.json was not read", "out.csv was not written".
class Stopped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace files
