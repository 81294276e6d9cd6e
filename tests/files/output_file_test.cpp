#include "files/errors.h"
#include "files/output_file.h"
#include "support/file_bytes.h"
#include "support/waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using files::write_output_file;
using testing_support::file_bytes;

class OutputFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vantrel-output-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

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
    EXPECT_EQ(file_bytes(file), "first\r\n");

    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(write_output_file(file.string(), "second\r\n"), std::nullopt);
    EXPECT_EQ(file_bytes(file), "second\r\n");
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
    EXPECT_EQ(file_bytes(file), "kept\r\n");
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
    EXPECT_EQ(file_bytes(target), "new");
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
    EXPECT_EQ(file_bytes(dir_ / "data" / "new.csv"), "1.0\r\n");
    EXPECT_TRUE(files::same_file((dir_ / "link.csv").string(), (dir_ / "data/../data/new.csv").string()));

    fs::create_symlink("nowhere/new.csv", dir_ / "lost.csv");
    EXPECT_EQ(write_output_file((dir_ / "lost.csv").string(), "x"), "No such file or directory");
}

// Two outputs that name one file are told apart from two that do not, whether the file exists
// yet or not: a link that points at nothing yet is the name it points at (relative names
// included, from the working folder), as are a folder reached through a link, a chain of links
// and hard links.
TEST_F(OutputFile, TwoNamesOfOneFileAreOneFileWhetherItExistsYetOrNot) {
    fs::create_directories(dir_ / "data");
    std::ofstream(dir_ / "data" / "kept.csv") << "1.0\r\n";
    std::ofstream(dir_ / "data" / "other.csv") << "1.0\r\n";
    fs::create_hard_link(dir_ / "data" / "kept.csv", dir_ / "hard.csv");
    fs::create_symlink(dir_ / "data" / "kept.csv", dir_ / "soft.csv");
    fs::create_symlink("r4.json", dir_ / "l4.csv");
    fs::create_symlink("l4.csv", dir_ / "chain.csv");
    fs::create_symlink(dir_ / "r4.json", dir_ / "absolute.csv");
    fs::create_symlink("data", dir_ / "folder");
    fs::create_symlink("loop2", dir_ / "loop1");
    fs::create_symlink("loop1", dir_ / "loop2");
    const fs::path was = fs::current_path();
    fs::current_path(dir_);
    const struct {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"l4.csv", "r4.json", true},
        {"r4.json", "./l4.csv", true},
        {"chain.csv", "r4.json", true},
        {"absolute.csv", "l4.csv", true},
        {"data/../r4.json", "r4.json", true},
        {"folder/new.csv", "data/new.csv", true},
        {"hard.csv", "folder/kept.csv", true},
        {"soft.csv", "./data/kept.csv", true},
        {"data/kept.csv", "data/other.csv", false},
        {"data/kept.csv", "data/new.csv", false},
        {"l4.csv", "l4.json", false},
        {"data/new.csv", "new.csv", false},
        {"loop1", "loop2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " and " + c.b);
        EXPECT_EQ(files::same_file(c.a, c.b), c.same);
        EXPECT_EQ(files::same_file(c.b, c.a), c.same);
    }
    fs::current_path(was);
}

// Whatever keeps a file from being written is found before anything is: a folder that is not
// there (also at the end of a link), a file where a folder should be, a directory, a folder the
// user may not write in.
TEST_F(OutputFile, WhatCannotBeWrittenIsFoundBeforeWriting) {
    fs::create_directories(dir_ / "data");
    std::ofstream(dir_ / "data" / "kept.csv") << "1.0\r\n";
    fs::create_symlink("nowhere/new.lib", dir_ / "lost.lib");
    fs::create_symlink("data/new.lib", dir_ / "fine.lib");
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    const std::string d = dir_.string();
    const struct {
        std::string path;
        std::optional<std::string> why;
    } cases[] = {
        {d + "/data/new.csv", std::nullopt},
        {d + "/data/kept.csv", std::nullopt},
        {d + "/fine.lib", std::nullopt},
        {d + "/pipe", std::nullopt},
        {"/dev/full", std::nullopt}, // a device takes the bytes in place; a full one says so then
        {d + "/missing/new.csv", "the folder " + d + "/missing does not exist"},
        {d + "/lost.lib", "the folder " + d + "/nowhere does not exist"},
        {d + "/data/kept.csv/new.csv", d + "/data/kept.csv is not a folder"},
        {d + "/data", "is a directory"},
        {"", "no file name given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(files::not_writable(c.path), c.why);
    }
}

// A folder the user may not write in, as a user other than root (root may write anywhere): the
// test drops to "nobody" in a child when it runs as root.
TEST_F(OutputFile, AFolderTheUserMayNotWriteInIsFoundBeforeWriting) {
    const fs::path folder = dir_ / "read-only";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir_, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            std::_Exit(2);
        }
        const std::string why = files::not_writable((folder / "new.csv").string()).value_or("(writable)");
        const bool sent = ::write(answer[1], why.data(), why.size()) == static_cast<ssize_t>(why.size());
        std::_Exit(sent ? 0 : 3);
    }
    ::close(answer[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    char text[512];
    const ssize_t length = ::read(answer[0], text, sizeof text);
    ::close(answer[0]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not check";
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(std::max<ssize_t>(length, 0))),
              "the folder " + folder.string() + " cannot be written to (Permission denied)");
}

// Nobody reads the FIFO: the writer waits for a reader only until the stop, and then no file
// is left behind, the FIFO kept.
TEST_F(OutputFile, AFifoWithoutAReaderIsWaitedForUntilAStop) {
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::stop_source stop;
    std::chrono::steady_clock::time_point requested;
    std::jthread stopper([&, writer = testing_support::thread_id()] {
        EXPECT_TRUE(testing_support::wait_until_in_poll(::getpid(), writer)) << "the writer never waited";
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
    EXPECT_EQ(file_bytes(dir_ / "kept.csv"), "kept");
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
