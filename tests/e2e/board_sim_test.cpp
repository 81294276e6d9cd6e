// vantrel-board-sim on a pseudo-terminal, reached through the real serial link.

#include "communication/communication.h"
#include "measure/sweeps.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace communication;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One running vantrel-board-sim; stopped with SIGTERM when the test ends.
class BoardSim {
public:
    explicit BoardSim(const std::vector<std::string>& options) {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        std::vector<std::string> args = {VANTREL_BOARD_SIM};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        path_ = first_line();
    }

    ~BoardSim() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGTERM);
            wait_exit();
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }

    const std::string& path() const { return path_; }

    // The exit status, or -1 if it has not exited within five seconds.
    int wait_exit() {
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10000);
        }
        return -1;
    }

    pid_t pid() const { return pid_; }

private:
    std::string first_line() {
        std::string line;
        const auto deadline = Clock::now() + 5s;
        while (Clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 100) != 1) {
                continue;
            }
            char c = 0;
            if (::read(out_, &c, 1) != 1) {
                break;
            }
            if (c == '\n') {
                return line;
            }
            line += c;
        }
        return {};
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::string path_;
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(BoardSimProgram, AnswersACheckAndMeasuresADiode) {
    BoardSim board({"--model", "diode", "--seed", "7"});
    ASSERT_FALSE(board.path().empty());
    auto ser = open_serial_link(board.path());
    EXPECT_TRUE(check_device(*ser));
    remote_mode(*ser);
    set_prescaler(*ser, 8);
    buffer_enable(*ser);
    set_average(*ser, 20);
    const measure::Curve c = measure::va_char(*ser, 0, 3300, 300, 100.0, false);
    ASSERT_EQ(c.x.size(), 11U);
    EXPECT_GT(c.y.back(), 10.0);  // mA through the 100 Ohm sense resistor at the top of the range
    EXPECT_GT(c.x.back(), 600.0); // a silicon junction's forward drop
    EXPECT_LT(c.x.back(), 1000.0);
    reset(*ser);
    ser->close();
}

TEST(BoardSimProgram, StopsCleanlyOnSigterm) {
    BoardSim board({});
    ASSERT_FALSE(board.path().empty());
    ::kill(board.pid(), SIGTERM);
    EXPECT_EQ(board.wait_exit(), 0);
}

TEST(BoardSimProgram, RefusesAnUnknownModel) {
    BoardSim board({"--model", "triode"});
    EXPECT_TRUE(board.path().empty());
    EXPECT_EQ(board.wait_exit(), 2);
}

TEST(BoardSimFaults, SilentBoardTimesOutLikeAnUnpluggedCable) {
    BoardSim board({"--silent"});
    auto ser = open_serial_link(board.path());
    const auto start = Clock::now();
    EXPECT_FALSE(check_device(*ser));
    const double waited = seconds_since(start);
    EXPECT_GT(waited, 0.15);
    EXPECT_LT(waited, 2.0);
}

TEST(BoardSimFaults, WrongIdentityFailsTheCheck) {
    BoardSim board({"--identity", "0x42"});
    auto ser = open_serial_link(board.path());
    EXPECT_FALSE(check_device(*ser));
}

TEST(BoardSimFaults, LateAcknowledgeMissesTheFirstTimeOut) {
    BoardSim board({"--ack-delay-ms", "300"});
    auto ser = open_serial_link(board.path());
    ser->write(std::vector<std::uint8_t>{MSG_REMOTE});
    EXPECT_EQ(ser->read_byte(), std::nullopt);
    EXPECT_EQ(ser->read_byte(), MSG_ACK);
}

TEST(BoardSimFaults, StrayBytesPrecedeTheAcknowledge) {
    BoardSim board({"--stray-bytes", "2"});
    auto ser = open_serial_link(board.path());
    ser->write(std::vector<std::uint8_t>{MSG_REMOTE});
    EXPECT_NE(ser->read_byte(), MSG_ACK);
    EXPECT_NE(ser->read_byte(), MSG_ACK);
    EXPECT_EQ(ser->read_byte(), MSG_ACK);
}

TEST(BoardSimFaults, UnpluggedBoardRaisesLinkError) {
    BoardSim board({"--unplug-after", "1"});
    auto ser = open_serial_link(board.path());
    EXPECT_THROW(
        {
            check_device(*ser);
            remote_mode(*ser);
        },
        LinkError);
}

TEST(BoardSimFaults, PacedBoardTakesTheConversionTime) {
    BoardSim board({"--paced"});
    auto ser = open_serial_link(board.path());
    ASSERT_TRUE(check_device(*ser));
    set_prescaler(*ser, 11); // divider 256
    set_average(*ser, 255);
    // 255 conversions of 15 cycles at 16 MHz / 256: about 61 ms, plus three bytes on the wire.
    const auto start = Clock::now();
    read_voltage(*ser, 0);
    const double took = seconds_since(start);
    EXPECT_GT(took, 0.05);
    EXPECT_LT(took, 2.0);
}

} // namespace
