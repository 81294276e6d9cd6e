// The real serial link on a pseudo-terminal: the test holds the master side and plays the board.

#include "communication/communication.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace communication;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class Pty : public testing::Test {
protected:
    void SetUp() override {
        char name[256] = {};
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        path_ = name;
    }

    void TearDown() override {
        stop_board();
        close_master();
        if (slave_ >= 0) {
            ::close(slave_);
        }
    }

    void close_master() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

    // One byte from the master side, or -1 when none comes within `wait`.
    int master_read(std::chrono::milliseconds wait = 2000ms) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(wait.count())) != 1 || !(p.revents & POLLIN)) {
            return -1;
        }
        unsigned char b = 0;
        return ::read(master_, &b, 1) == 1 ? b : -1;
    }

    void master_write(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // A small board on the master side: answers every command byte with `answer(byte)`.
    void start_board(std::function<std::vector<std::uint8_t>(std::uint8_t)> answer) {
        board_ = std::thread([this, answer] {
            while (!stop_) {
                const int b = master_read(50ms);
                if (b >= 0) {
                    const auto reply = answer(static_cast<std::uint8_t>(b));
                    if (!reply.empty() && ::write(master_, reply.data(), reply.size()) < 0) {
                        return;
                    }
                }
            }
        });
    }

    void stop_board() {
        stop_ = true;
        if (board_.joinable()) {
            board_.join();
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::thread board_;
    std::atomic<bool> stop_{false};
};

// Runs `f` on this thread (the link's own) while a watchdog waits: a call that hangs must fail
// the test program instead of blocking the whole run.
template <typename F> void within(std::chrono::seconds limit, F f) {
    std::promise<void> finished;
    std::thread watchdog([limit, done = finished.get_future()] {
        if (done.wait_for(limit) != std::future_status::ready) {
            std::fprintf(stderr, "still blocked after %lld s\n", static_cast<long long>(limit.count()));
            std::_Exit(1);
        }
    });
    f();
    finished.set_value();
    watchdog.join();
}

TEST_F(Pty, OpensRaw115200EightNoneOneWithoutFlowControl) {
    const auto link = open_serial_link(path_);
    termios t{};
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B115200));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

TEST_F(Pty, EveryByteValuePassesUnchangedBothWays) {
    const auto link = open_serial_link(path_);
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) {
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    link->write(all);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(master_read(), i);
    }
    master_write(all);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(link->read_byte(), std::optional<std::uint8_t>(static_cast<std::uint8_t>(i)));
    }
}

TEST_F(Pty, TheBoardOperationsRunOverTheLink) {
    start_board([](std::uint8_t b) -> std::vector<std::uint8_t> {
        if (b == MSG_CHECK) {
            return {MSG_CHECK};
        }
        if (b == MSG_REMOTE) {
            return {MSG_ACK};
        }
        if (b >= 0xC8 && b <= 0xCB) {
            return {MSG_ACK, static_cast<std::uint8_t>(b - 0xC8), 0x0F}; // code 0x0F00 + channel
        }
        return {};
    });
    const auto link = open_serial_link(path_);
    EXPECT_TRUE(check_device(*link));
    remote_mode(*link);
    set_voltage(*link, 1000);
    EXPECT_EQ(read_voltage(*link, 3), 0x0F03);
    EXPECT_EQ(read_voltage(*link, 0), 0x0F00);
}

TEST_F(Pty, AReadTimesOutAfterAboutAFifthOfASecond) {
    const auto link = open_serial_link(path_);
    const auto begin = Clock::now();
    EXPECT_EQ(link->read_byte(), std::nullopt);
    const auto took = Clock::now() - begin;
    EXPECT_GE(took, 100ms);
    EXPECT_LE(took, 2000ms);
}

TEST_F(Pty, AByteThatArrivesAfterItsReadTimedOutIsTakenByTheNextRead) {
    const auto link = open_serial_link(path_);
    ASSERT_EQ(link->read_byte(), std::nullopt);
    master_write({0x06, 0x42});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(link->read_byte(), std::optional<std::uint8_t>(0x06));
    EXPECT_EQ(link->read_byte(), std::optional<std::uint8_t>(0x42));
}

TEST_F(Pty, ALateAcknowledgeIsTakenForTheResentCommand) {
    // The board acknowledges each read command 0.3 s late, once: the host resends after its
    // time-out and takes the late 0x06 as the answer to the resent command.
    std::atomic<int> commands{0};
    start_board([&](std::uint8_t) -> std::vector<std::uint8_t> {
        if (commands++ == 0) {
            std::this_thread::sleep_for(300ms);
            return {MSG_ACK, 0x34, 0x12};
        }
        return {};
    });
    const auto link = open_serial_link(path_);
    EXPECT_EQ(read_voltage(*link, 0), 0x1234);
    // The resent command may still be on its way to the board when the answer is taken.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (commands.load() < 2 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms); // between looks
    }
    stop_board();
    EXPECT_EQ(commands.load(), 2);
}

TEST(SerialLink, OpeningAMissingPortRaisesLinkError) {
    EXPECT_THROW(open_serial_link("/dev/vantrel-no-such-port"), LinkError);
}

TEST_F(Pty, AFarEndThatClosesMakesTheNextReadFail) {
    const auto link = open_serial_link(path_);
    close_master();
    within(5s, [&] { EXPECT_THROW(link->read_byte(), LinkError); });
    // Once failed, the link stays failed.
    within(5s, [&] { EXPECT_THROW(link->read_byte(), LinkError); });
}

TEST_F(Pty, AFarEndThatClosesDuringAReadEndsItWithLinkError) {
    const auto link = open_serial_link(path_);
    std::thread unplug([this] {
        std::this_thread::sleep_for(100ms);
        close_master();
    });
    within(5s, [&] {
        // The first read may time out before the far end goes; the one after must fail.
        try {
            link->read_byte();
            link->read_byte();
            ADD_FAILURE() << "no LinkError";
        } catch (const LinkError&) {
        }
    });
    unplug.join();
}

TEST_F(Pty, AFarEndThatClosesMakesTheNextWriteFail) {
    const auto link = open_serial_link(path_);
    close_master();
    within(5s, [&] { EXPECT_THROW(link->write(std::vector<std::uint8_t>{MSG_RESET}), LinkError); });
}

TEST_F(Pty, AFarEndThatClosesIsReportedInPlainWords) {
    const auto link = open_serial_link(path_);
    close_master();
    within(5s, [&] {
        try {
            link->read_byte();
            link->read_byte();
            ADD_FAILURE() << "no LinkError";
        } catch (const LinkError& e) {
            EXPECT_NE(std::string(e.what()).find("the port went away"), std::string::npos) << e.what();
        }
    });
}

TEST_F(Pty, BytesWaitingCountsWhatHasArrivedWithoutWaitingOrTakingIt) {
    const auto link = open_serial_link(path_);
    const auto begin = Clock::now();
    EXPECT_EQ(link->bytes_waiting(), 0U);
    EXPECT_LT(Clock::now() - begin, 100ms) << "the query must not wait for a read time-out";
    master_write({0x06, 0x34, 0x12});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(link->bytes_waiting(), 3U);
    EXPECT_EQ(link->read_byte(), std::optional<std::uint8_t>(0x06));
    EXPECT_EQ(link->bytes_waiting(), 2U);
}

TEST_F(Pty, AWriteToABoardThatStoppedReadingGivesWayToTheInterruptionCheck) {
    struct GiveUp {};
    const auto link = open_serial_link(path_);
    int asked = 0;
    link->set_interruption([&asked] {
        if (++asked == 3) {
            throw GiveUp{};
        }
    });
    // Far more than the terminal buffers hold while nobody reads the other end.
    const std::vector<std::uint8_t> flood(1 << 20, 0x52);
    within(10s, [&] { EXPECT_THROW(link->write(flood), GiveUp); });
    EXPECT_EQ(asked, 3);
}

// The hint names the group that owns this very device (for root: e2e real_board_test).
TEST_F(Pty, APortRefusedForPermissionsSaysWhatToDo) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may open any port";
    }
    struct stat device {};
    ASSERT_EQ(::stat(path_.c_str(), &device), 0);
    const group* owner = ::getgrgid(device.st_gid);
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(::chmod(path_.c_str(), 0060), 0); // the group may, its owner (us) may not
    try {
        open_serial_link(path_);
        ADD_FAILURE() << "no LinkError";
    } catch (const LinkError& e) {
        EXPECT_NE(std::string(e.what()).find("the group " + std::string(owner->gr_name)), std::string::npos)
            << e.what();
    }
}

// The DTR choice outlives the link as the hang-up on close the port is left with: kept raised,
// the next opening finds DTR up; lowered, down; unchosen, as the port had it.
TEST_F(Pty, TheDtrChoiceIsTheHangUpOnCloseThePortIsLeftWith) {
    const struct {
        const char* what;
        std::optional<bool> dtr;
        bool before, after;
    } cases[] = {
        {"unchosen, with hang-up", std::nullopt, true, true},
        {"unchosen, without", std::nullopt, false, false},
        {"kept raised", true, true, false},
        {"lowered", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        termios t{};
        ASSERT_EQ(tcgetattr(slave_, &t), 0);
        t.c_cflag = c.before ? (t.c_cflag | HUPCL) : (t.c_cflag & ~tcflag_t{HUPCL});
        ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
        {
            const auto link = open_serial_link_with(path_, {.dtr = c.dtr}); // no modem lines: no failure
            link->write(std::vector<std::uint8_t>{MSG_CHECK});
            EXPECT_EQ(master_read(), MSG_CHECK);
        }
        ASSERT_EQ(tcgetattr(slave_, &t), 0);
        EXPECT_EQ((t.c_cflag & HUPCL) != 0, c.after);
    }
}

} // namespace
