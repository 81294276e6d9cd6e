/*
 * Reads a whole file into memory as bytes, turning each refusal into a ReadError that starts with
 * the path. Checks on the path come first; the size limit is then applied again to the bytes as
 * they arrive.
 */
#include "files/read_file.h"

#include "files/errors.h"

#include <filesystem>
#include <fstream>

namespace files {
namespace {

// Rounds up, so a size just over the limit does not read as the limit: 64 MiB and one byte gives
// "65 MiB".
std::string mebibytes(std::uintmax_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

std::string too_big(std::uintmax_t bytes) {
    return "too large (" + mebibytes(bytes) + "; at most " + mebibytes(MAX_FILE_BYTES) + " are read)";
}

} // namespace

std::string read_text_file(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) {
        throw ReadError(path + ": " + error.message());
    }
    if (std::filesystem::is_directory(status)) {
        throw ReadError(path + ": is a directory");
    }
    // A regular file's size is known before reading; anything else (a pipe) is read up to the
    // limit and refused when it goes on.
    if (std::filesystem::is_regular_file(status)) {
        const auto size = std::filesystem::file_size(path, error);
        if (!error && size > MAX_FILE_BYTES) {
            throw ReadError(path + ": " + too_big(size));
        }
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ReadError(path + ": cannot be opened");
    }
    std::string content;
    char chunk[1 << 16];
    // A short last chunk makes read() fail yet leaves its bytes counted: 100000 bytes arrive as
    // 65536, then 34464.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        content.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (content.size() > MAX_FILE_BYTES) {
            throw ReadError(path + ": " + too_big(content.size()));
        }
    }
    // Reaching the end sets only the eof and fail bits, so bad() means a real read error.
    if (in.bad()) {
        throw ReadError(path + ": could not be read");
    }
    return content;
}

std::string file_name(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

} // namespace files
