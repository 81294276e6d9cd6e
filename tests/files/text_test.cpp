// Text in and out of the program's files: what counts as text, and bytes that are not UTF-8
// (a Latin-1 file name) made into UTF-8 that says which bytes they were.

#include "files/errors.h"
#include "files/read_file.h"
#include "files/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, ValidTextIsKeptAndEveryOtherByteIsEscaped) {
    const struct {
        std::string bytes;
        const char* escaped;
    } cases[] = {
        {"plain.csv", "plain.csv"},
        {"caf\xc3\xa9.csv", "caf\xc3\xa9.csv"},       // UTF-8 é
        {"caf\xe9.csv", "caf\\xe9.csv"},              // Latin-1 é
        {"\xf0\x9f\x94\x8c", "\xf0\x9f\x94\x8c"},     // four bytes
        {"\xc3", "\\xc3"},                            // cut short
        {"\xc0\xaf", "\\xc0\\xaf"},                   // overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}, // above U+10FFFF
        {"\xff\xfe", "\\xff\\xfe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(files::utf8_escaped(c.bytes), c.escaped);
        EXPECT_TRUE(files::is_utf8(files::utf8_escaped(c.bytes)));
        EXPECT_EQ(files::is_utf8(c.bytes), c.bytes == c.escaped);
    }
}

// Names and labels from files reach terminals and the window: what a terminal would obey (an
// escape sequence, a bell, a C1 control) is shown as the bytes it was, and nothing else changes.
TEST(Printable, ControlCharactersAndStrayBytesAreShownEscapedAndTheRestIsKept) {
    const struct {
        std::string bytes;
        const char* shown;
    } cases[] = {
        {"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
        {"del\x7f", "del\\x7f"},
        {"csi\xc2\x9b"
         "31m",
         "csi\\xc2\\x9b"
         "31m"},                          // U+009B, a terminal's one-byte CSI
        {"caf\xe9.csv", "caf\\xe9.csv"},  // Latin-1: not UTF-8
        {"caf\\xe9.csv", "caf\\xe9.csv"}, // already escaped: shown as it is
        {"U_g = 1800 mV \xc2\xb1 \xc3\xbc \xe2\x82\xac", "U_g = 1800 mV \xc2\xb1 \xc3\xbc \xe2\x82\xac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(files::printable(c.bytes), c.shown);
        EXPECT_EQ(files::printable(files::printable(c.bytes)), c.shown);
    }
    EXPECT_EQ(files::file_name("/tmp/data/\x1b[2Jx.csv"), "\\x1b[2Jx.csv");
}

TEST(Utf8, AByteOrderMarkIsPassedOver) {
    EXPECT_EQ(files::without_byte_order_mark("\xef\xbb\xbf{}"), "{}");
    EXPECT_EQ(files::without_byte_order_mark("{}\xef\xbb\xbf"), "{}\xef\xbb\xbf");
    EXPECT_EQ(files::without_byte_order_mark("\xef\xbb"), "\xef\xbb");
}

TEST(Utf8, TextIsUtf8WithoutControlCharactersButTabCrAndLf) {
    EXPECT_NO_THROW(files::require_text("1.0,\t2.0\r\n\xc3\xa9\n"));
    for (const std::string& bytes : {std::string("1.0\0", 4), std::string("\x7f"), std::string("1.0\xe9")}) {
        EXPECT_THROW(files::require_text(bytes), files::ReadError);
    }
}

} // namespace
