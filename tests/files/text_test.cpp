// Text in and out of the program's files: what counts as text, and bytes that are not UTF-8
// (a Latin-1 file name) made into UTF-8 that says which bytes they were.

#include "files/errors.h"
#include "files/output_file.h"
#include "files/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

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

TEST(Utf8, TextIsUtf8WithoutControlCharactersButTabCrAndLf) {
    EXPECT_NO_THROW(files::require_text("1.0,\t2.0\r\n\xc3\xa9\n"));
    for (const std::string& bytes : {std::string("1.0\0", 4), std::string("\x7f"), std::string("1.0\xe9")}) {
        EXPECT_THROW(files::require_text(bytes), files::ReadError);
    }
}

class SameFile : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vantrel-same-file-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "a.json") << "{}";
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(SameFile, HardLinksSymbolicLinksAndOtherSpellingsAreOneFile) {
    fs::create_hard_link(path("a.json"), path("hard.csv"));
    fs::create_symlink(path("a.json"), path("soft.csv"));
    for (const std::string& other : {path("hard.csv"), path("soft.csv"), dir_.string() + "/./a.json"}) {
        SCOPED_TRACE(other);
        EXPECT_TRUE(files::same_file(path("a.json"), other));
    }
    EXPECT_TRUE(files::same_file(path("new.csv"), dir_.string() + "/../" + dir_.filename().string() +
                                                      "/new.csv")); // neither exists yet
    EXPECT_FALSE(files::same_file(path("a.json"), path("new.csv")));
    std::ofstream(path("b.json")) << "{}";
    EXPECT_FALSE(files::same_file(path("a.json"), path("b.json")));
}

} // namespace
