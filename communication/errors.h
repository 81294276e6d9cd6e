#pragma once

#include <stdexcept>

namespace communication {

// A failed range or argument check. Raised before anything is sent to the board.
class ValidationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The port cannot be opened, read or written, or the board stopped answering.
class LinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace communication
