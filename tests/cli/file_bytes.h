#pragma once

// A file's whole contents, byte for byte (empty when it cannot be read), as the command-line
// tests compare what the programs wrote.

#include <fstream>
#include <sstream>
#include <string>

namespace cli_testing {

inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace cli_testing
