#pragma once

// Text as the program's files hold it: UTF-8, checked on the way in and made so on the way out.

#include <string>
#include <string_view>

namespace files {

// ReadError unless `bytes` is text: valid UTF-8 with no control characters but tab, CR and LF.
void require_text(std::string_view bytes);

// Whether `bytes` is valid UTF-8 (shortest forms only, no surrogates, nothing above U+10FFFF).
bool is_utf8(std::string_view bytes);

// `bytes` as valid UTF-8: every byte that does not belong to a valid UTF-8 sequence is written as
// the four characters "\xHH" (lower-case hex), so a Latin-1 file name "caf\xe9.csv" becomes the
// text `caf\xe9.csv`. Valid UTF-8 comes back unchanged.
std::string utf8_escaped(std::string_view bytes);

} // namespace files
