// Reading a file the user hands us: a FIFO or a device is waited for only until a stop is
// requested, a stream that goes on is refused at the size limit, and a regular file comes back
// whole.

#include "files/errors.h"
#include "files/read_file.h"
#include "support/waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class ReadFile : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vantrel-read-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Reads `file` while another thread requests the stop once the read waits; how long the read
    // went on after the request, and its message, once it gave way.
    static std::pair<std::chrono::duration<double>, std::string> stopped_read(const std::string& file) {
        std::stop_source stop;
        Clock::time_point requested;
        std::jthread stopper([&, reader = testing_support::thread_id()] {
            EXPECT_TRUE(testing_support::wait_until_in_poll(::getpid(), reader)) << "the read never waited";
            requested = Clock::now();
            stop.request_stop();
        });
        try {
            files::read_text_file(file, stop.get_token());
        } catch (const files::Stopped& stopped) {
            stopper.join();
            return {Clock::now() - requested, stopped.what()};
        }
        ADD_FAILURE() << "read without a stop";
        return {};
    }

    fs::path dir_;
};

TEST_F(ReadFile, AFifoNobodyWritesIntoAndATerminalThatSendsNothingGiveWayToAStop) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    const auto [late, message] = stopped_read(path("pipe"));
    EXPECT_LT(late.count(), 1.0);
    EXPECT_EQ(message, "pipe was not read");

    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const auto [device_late, device_message] = stopped_read(::ptsname(terminal));
    EXPECT_LT(device_late.count(), 1.0);
    ::close(terminal);
}

TEST_F(ReadFile, AFifoIsReadToItsEndWhenItsWriterComes) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    std::jthread writer([this, reader = testing_support::thread_id()] {
        // The reader waits first.
        EXPECT_TRUE(testing_support::wait_until_in_poll(::getpid(), reader));
        std::ofstream(path("pipe"), std::ios::binary) << "1.0,2.0\r\n3.0,4.0\r\n";
    });
    EXPECT_EQ(files::read_text_file(path("pipe")), "1.0,2.0\r\n3.0,4.0\r\n");
}

TEST_F(ReadFile, WhatCannotBeReadIsRefusedWithItsName) {
    fs::create_directories(path("folder"));
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {path("folder"), path("folder") + ": is a directory"},
        {path("missing.csv"), path("missing.csv") + ": No such file or directory"},
        // A device that never ends is refused at the limit, not read for ever.
        {"/dev/zero", "/dev/zero: too large (more than 64 MiB; at most 64 MiB are read)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            files::read_text_file(c.path);
            ADD_FAILURE() << "read";
        } catch (const files::ReadError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

TEST_F(ReadFile, ARegularFileComesBackWholeInAStringOfItsSize) {
    std::string content(3'000'000, 'x');
    content.back() = '\n';
    std::ofstream(path("big.csv"), std::ios::binary) << content;
    const std::string read = files::read_text_file(path("big.csv"));
    EXPECT_EQ(read, content);
    EXPECT_LE(read.capacity(), content.size() + 1);
    EXPECT_EQ(files::read_text_file("/dev/null"), "");
}

} // namespace
