#include "files/errors.h"
#include "files/output_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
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

// A link that points at nothing yet is written through: the file it names is created, the link
// stays a link (also through a chain of links, and a relative one).
TEST_F(OutputFile, ADanglingLinkIsWrittenThroughAndKept) {
    fs::create_directories(dir_ / "data");
    fs::create_symlink("data/new.csv", dir_ / "link.csv");
    fs::create_symlink(dir_ / "link.csv", dir_ / "chain.csv");
    EXPECT_EQ(write_output_file((dir_ / "chain.csv").string(), "1.0\r\n"), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.csv"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "chain.csv"));
    EXPECT_EQ(read(dir_ / "data" / "new.csv"), "1.0\r\n");
    EXPECT_TRUE(files::same_file((dir_ / "link.csv").string(), (dir_ / "data/../data/new.csv").string()));

    fs::create_symlink("nowhere/new.csv", dir_ / "lost.csv");
    EXPECT_EQ(write_output_file((dir_ / "lost.csv").string(), "x"), "No such file or directory");
    EXPECT_EQ(files::missing_folder((dir_ / "lost.csv").string()),
              "the folder " + (dir_ / "nowhere").string() + " does not exist");
    EXPECT_EQ(files::missing_folder((dir_ / "chain.csv").string()), std::nullopt);
    EXPECT_EQ(files::missing_folder((dir_ / "link.csv" / "x.csv").string()),
              (dir_ / "link.csv").string() + " is not a folder");
}

// Nobody reads the FIFO: the writer waits for a reader only until the stop, and then no file
// is left behind, the FIFO kept.
TEST_F(OutputFile, AFifoWithoutAReaderIsWaitedForUntilAStop) {
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::stop_source stop;
    std::chrono::steady_clock::time_point requested;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        requested = std::chrono::steady_clock::now();
        stop.request_stop();
    });
    EXPECT_THROW(
        {
            try {
                write_output_file(fifo.string(), "1.0\r\n", stop.get_token());
            } catch (const files::Stopped& stopped) {
                EXPECT_STREQ(stopped.what(), "pipe was not written");
                throw;
            }
        },
        files::Stopped);
    stopper.join();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - requested).count(), 1.0);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(entries(), 1u);

    // A stop asked for before a write that does not have to wait changes nothing: what a stopped
    // run kept is still written.
    EXPECT_EQ(write_output_file((dir_ / "kept.csv").string(), "kept", stop.get_token()), std::nullopt);
    EXPECT_EQ(read(dir_ / "kept.csv"), "kept");
}

// The reader went away before the end: an error in words, not the end of the program.
TEST_F(OutputFile, AFifoWhoseReaderLeavesIsABrokenPipe) {
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::jthread reader([&fifo] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char first[16];
        (void)!::read(fd, first, sizeof first);
        ::close(fd);
    });
    EXPECT_EQ(write_output_file(fifo.string(), std::string(4u << 20, 'x')), "Broken pipe");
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
