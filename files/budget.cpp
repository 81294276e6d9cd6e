/*
 * Refuses a file by throwing ReadError when a charge or a curve count would pass its limit. Since
 * used_ never exceeds limit_, limit_ - used_ cannot wrap.
 */
#include "files/budget.h"

#include "files/errors.h"

#include <string>

namespace files {
namespace {

// Rounded up: 67108865 bytes, one past 64 MiB, reads as 65 MiB.
std::string mebibytes(std::size_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

} // namespace

void ReadBudget::charge(std::size_t bytes) {
    if (bytes > limit_ - used_) {
        throw ReadError("holds too much to read: what it holds would take more than " + mebibytes(limit_) +
                        " of memory (four times the file's size and 64 MiB)");
    }
    used_ += bytes;
}

void ReadBudget::charge(std::size_t count, std::size_t each) {
    // Dividing what is left avoids a product that could wrap to a small number and pass.
    if (each != 0 && count > (limit_ - used_) / each) {
        charge(limit_ - used_ + 1); // refused with the one message
    }
    charge(count * each);
}

void check_curve_count(std::size_t curves) {
    if (curves > MAX_CURVES) {
        throw ReadError("holds " + std::to_string(curves) + " curves; at most " + std::to_string(MAX_CURVES) +
                        " are read");
    }
}

} // namespace files
