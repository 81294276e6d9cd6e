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

// `bytes` as text that is safe to show in a terminal or a window: valid UTF-8 without control
// characters. Control characters (C0, DEL and U+0080 to U+009F, which terminals obey as
// commands) and bytes that are not UTF-8 are written as "\xHH", byte by byte: ESC is "\x1b",
// NUL "\x00", U+009B "\xc2\x9b". Backslashes are left as they are, so a name already escaped
// ("caf\xe9.csv") shows as it is.
std::string printable(std::string_view bytes);

// `bytes` without the UTF-8 byte-order mark some programs (spreadsheets) write at its start.
std::string_view without_byte_order_mark(std::string_view bytes);

} // namespace files
