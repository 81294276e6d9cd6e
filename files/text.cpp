/*
 * Decides whether bytes are text, and turns any bytes into valid UTF-8. Both rest on one helper
 * that measures the sequence at the front of a view: the validity check stops at the first
 * failure, while the escaper writes the bad byte in hex and goes on. The text requirement adds a
 * pass of its own for control bytes.
 */
#include "files/text.h"

#include "files/errors.h"

#include <cstdio>

namespace files {
namespace {

// Length of the valid UTF-8 sequence at the start of `bytes`, 0 when there is none.
std::size_t sequence_length(std::string_view bytes) {
    // char may be signed: without the cast 0xe9 would compare below 0x80. The view must hold at
    // least one byte.
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;  // no overlong forms
        high = lead == 0xed ? 0x9f : 0xbf; // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;  // no overlong forms
        high = lead == 0xf4 ? 0x8f : 0xbf; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut short by the end is refused before byte(1) is
    // read.
    if (bytes.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xbf) {
            return 0;
        }
    }
    return length;
}

} // namespace

bool is_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t length = sequence_length(bytes);
        if (length == 0) {
            return false;
        }
        bytes.remove_prefix(length);
    }
    return true;
}

std::string utf8_escaped(std::string_view bytes) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        if (const std::size_t length = sequence_length(bytes); length > 0) {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
            continue;
        }
        // Only one byte is given up at a time, so a good sequence right after it is still found. A
        // cut-off e2 82 becomes \xe2\x82.
        const auto byte = static_cast<unsigned char>(bytes.front());
        out += "\\x";
        out += hex[byte >> 4];
        out += hex[byte & 15];
        bytes.remove_prefix(1);
    }
    return out;
}

void require_text(std::string_view bytes) {
    // Control bytes are valid UTF-8, so is_utf8 would let them pass. A zero byte after "ab" is
    // reported as 0x00 at offset 2.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if ((byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') || byte == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", byte);
            throw ReadError("binary content, not text (byte " + std::string(hex) + " at offset " +
                            std::to_string(i) + ")");
        }
    }
    if (!is_utf8(bytes)) {
        throw ReadError("binary content, not text (not valid UTF-8)");
    }
}

} // namespace files
