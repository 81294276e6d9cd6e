#pragma once

// How much a file the user hands us may cost once read. Its bytes are at most MAX_FILE_BYTES;
// what is made of them — numbers, settings, parameters — may take at most four times the file's
// size and 64 MiB more, and it may hold at most MAX_CURVES curves, whose fixed share (a label,
// units, what made it) is what the 64 MiB are for. A file past either limit is refused as soon as
// that is known, before the memory is taken.

#include <cstddef>
#include <cstdint>

namespace files {

// A file we are handed is refused above this size before a byte of it is read.
inline constexpr std::uintmax_t MAX_FILE_BYTES = 64u << 20;
inline constexpr std::size_t MAX_CURVES = 100'000;

class ReadBudget {
public:
    explicit ReadBudget(std::size_t file_bytes)
        : limit_(4 * file_bytes + (64u << 20)) {}

    // Counts `bytes` more; ReadError once the total would pass the limit.
    void charge(std::size_t bytes);
    // `count` items of `each` bytes, checked before they are multiplied.
    void charge(std::size_t count, std::size_t each);

private:
    std::size_t limit_;
    std::size_t used_ = 0;
};

// ReadError when a file holds more than MAX_CURVES curves.
void check_curve_count(std::size_t curves);

} // namespace files
