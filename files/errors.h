#pragma once

#include <stdexcept>

namespace files {

// Why a file the user handed us could not be used; the message is complete and meant for the
// user, on one line. Nothing of the file is ever returned alongside it.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace files
