/*
 * Refuses bytes that are not text in two passes: control characters first, where the error can
 * name the byte and its offset, then UTF-8 validity over the whole.
 */
#include "record/text.h"

#include "record/record.h"

#include <QStringDecoder>

#include <cstdio>

namespace record {

void require_text(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up are not taken for negative values below 0x20.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if ((byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') || byte == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", byte);
            throw ReadError("binary content, not text (byte " + std::string(hex) + " at offset " +
                            std::to_string(i) + ")");
        }
    }
    // Stateless makes a sequence cut off at the end an error too. The conversion runs when its
    // result becomes the QString, so that has to come before hasError.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded =
        decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError()) {
        throw ReadError("binary content, not text (not valid UTF-8)");
    }
}

} // namespace record
