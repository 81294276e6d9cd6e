#include "files/output_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using files::write_output_file;

class OutputFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vantrel-output-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Files in the folder other than the ones a test made: a temporary left behind.
    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
};

TEST_F(OutputFile, CreatesANewFileAndReplacesAnOldOneKeepingItsPermissions) {
    const fs::path file = dir_ / "curve.csv";
    EXPECT_EQ(write_output_file(file.string(), "first\r\n"), std::nullopt);
    EXPECT_EQ(read(file), "first\r\n");

    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(write_output_file(file.string(), "second\r\n"), std::nullopt);
    EXPECT_EQ(read(file), "second\r\n");
    EXPECT_EQ(fs::status(file).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFile, AFailedWriteLeavesThePreviousFileIntactAndNoTemporaryBehind) {
    const fs::path file = dir_ / "curve.csv";
    ASSERT_EQ(write_output_file(file.string(), "kept\r\n"), std::nullopt);

    // A file-size limit fails the write part-way, as a full disk would.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto error = write_output_file(file.string(), std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, "File too large");
    EXPECT_EQ(read(file), "kept\r\n");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFile, AFifoIsWrittenIntoAndStaysAFifo) {
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // The reader opens the FIFO from a child so the writer's open does not block for ever.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ifstream in(fifo, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::_Exit(text.str() == "1.0,2.0\r\n" ? 0 : 1);
    }
    EXPECT_EQ(write_output_file(fifo.string(), "1.0,2.0\r\n"), std::nullopt);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(OutputFile, ALinkIsFollowedAndKept) {
    const fs::path target = dir_ / "target.csv";
    const fs::path link = dir_ / "link.csv";
    ASSERT_EQ(write_output_file(target.string(), "old"), std::nullopt);
    fs::create_symlink(target, link);
    EXPECT_EQ(write_output_file(link.string(), "new"), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(target), "new");
}

TEST_F(OutputFile, RefusesWhatCannotHoldTheFileInPlainWords) {
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {dir_.string(), "is a directory"},
        {(dir_ / "missing" / "curve.csv").string(), "No such file or directory"},
        {"/dev/full", "No space left on device"},
        {"", "no file name given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(write_output_file(c.path, "data"), c.error);
    }
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

} // namespace
