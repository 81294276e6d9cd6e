// A real board's ways through the real serial link on a pseudo-terminal: vantrel-board-sim
// restarting when its port opens, holding its answers back as a latency timer does, replugged
// behind its alias; the DTR choice; port names, stable names and a port another program holds;
// and the command line meeting each of them as a user would.

#include "communication/communication.h"
#include "communication/ports.h"
#include "measure/run.h"
#include "measure/sweeps.h"

#include "support/board_sim.h"
#include "support/program.h"
#include "support/resistor_run.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace communication;
using namespace std::chrono_literals;
using measure::RunOutcome;
using testing_support::BoardSim;
namespace fs = std::filesystem;

// A folder of the test's own, removed with everything in it when the test ends.
class Folder {
public:
    Folder() {
        // mkdtemp writes the final name over the X's in place, so this has to be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/vantrel-e2e-XXXXXX";
        path_ = ::mkdtemp(name) != nullptr ? name : "";
    }
    ~Folder() {
        // The overload that takes an error code keeps a failed removal from throwing out of the
        // destructor. A symbolic link in the folder is removed as a link; the terminal it leads to
        // is left alone.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The resistor sweep through the real link, opened with `opening` after a wait of `wait`.
measure::RunResult resistor_run(const std::string& port, std::chrono::milliseconds wait,
                                const OpenOptions& opening = {}) {
    // The request fills this curve while the run is on, so it must outlive run_measurement. Only
    // the result leaves the function.
    measure::Curve curve;
    auto request = testing_support::resistor_va_request(
        [opening](const std::string& p) { return open_serial_link_with(p, opening); }, port, curve);
    request.open_wait = wait;
    const measure::RunResult result = measure::run_measurement(request);
    // The curve is held to the resistor's line only after a completed run. Callers that expect a
    // failure compare the outcome themselves.
    if (result.outcome == RunOutcome::Done) {
        testing_support::expect_resistor_line(curve);
    }
    return result;
}

TEST(RestartOnOpen, TheCheckWaitsForABoardThatRestartsWhenItsPortOpens) {
    BoardSim board({"--model", "resistor", "--restart-on-open", "500"});
    ASSERT_FALSE(board.path().empty());

    // With no wait, the identity check falls inside the 500 ms restart. The second run below opens
    // the port anew and restarts the board again, so its 800 ms has to outlast a whole restart and
    // leaves 300 ms to spare.
    const measure::RunResult at_once = resistor_run(board.path(), 0ms);
    EXPECT_EQ(at_once.outcome, RunOutcome::Incompatible);
    ASSERT_TRUE(at_once.check);
    // No answer at all is what tells a restarting board from one that answers with a wrong
    // identity byte, and the advice checked below rests on that difference.
    EXPECT_EQ(at_once.check->answer, std::nullopt) << "the board was deaf while it started";
    const std::string why = measure::check_failure_text(*at_once.check, measure::COMMAND_LINE_WORDS);
    EXPECT_NE(why.find("restarting after the port opened"), std::string::npos) << why;
    EXPECT_NE(why.find("--open-wait 2000"), std::string::npos) << why;

    const measure::RunResult waited = resistor_run(board.path(), 800ms);
    EXPECT_EQ(waited.outcome, RunOutcome::Done) << waited.detail;
}

// On Linux DTR rises as a port opens and falls as it closes with hang-up on close. Kept raised,
// the board restarts at the first opening only; lowered, at every one.
TEST(RestartOnOpen, DtrKeptRaisedRestartsTheBoardOnlyAtTheFirstOpening) {
    BoardSim board({"--model", "resistor", "--restart-on-open", "500"});
    ASSERT_FALSE(board.path().empty());
    // The rows share one board and their order matters, because each starts from the DTR state the
    // last one left. Row 1 sits out the 500 ms restart and leaves DTR up, so rows 2 and 3 succeed
    // with no wait. Row 4 leaves hang-up on close set, DTR falls when its link closes, and row 5's
    // opening raises it again: the board restarts and a 0 ms wait is too short.
    const struct {
        const char* what;
        std::chrono::milliseconds wait;
        OpenOptions opening;
        RunOutcome outcome;
    } runs[] = {
        {"first opening, DTR kept raised", 800ms, {.dtr = true}, RunOutcome::Done},
        {"DTR still raised: no restart", 0ms, {.dtr = true}, RunOutcome::Done},
        {"as the system opens it, after DTR was kept", 0ms, {}, RunOutcome::Done},
        {"DTR lowered", 800ms, {.dtr = false}, RunOutcome::Done},
        {"DTR fell at the last close: a restart", 0ms, {}, RunOutcome::Incompatible},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        const measure::RunResult result = resistor_run(board.path(), run.wait, run.opening);
        EXPECT_EQ(result.outcome, run.outcome) << result.detail;
    }
}

TEST(Latency, ARunOnABoardBehindALatencyTimerSaysItsTimePerPointAndTheCause) {
    for (const bool held_back : {false, true}) {
        SCOPED_TRACE(held_back ? "16 ms latency" : "no latency");
        std::vector<std::string> options{"--model", "diode"};
        if (held_back) {
            options.insert(options.end(), {"--latency", "16"});
        }
        BoardSim board(options);
        measure::RunRequest request;
        request.open = [](const std::string& port) { return open_serial_link(port); };
        request.port = board.path();
        std::size_t points = 0;
        // The job keeps only the number of points, since the time per point is worked out from the
        // run's pace and that count. The curve itself is dropped.
        request.job = [&points](SerialLink& ser, const measure::Pause&) {
            points = measure::va_char(ser, 0, 3300, 100, 100.0, false).x.size();
        };
        const measure::RunResult result = measure::run_measurement(request);
        ASSERT_EQ(result.outcome, RunOutcome::Done) << result.detail;
        const auto slow = measure::slow_link_text(result.pace, points);
        if (!held_back) {
            // The streamed text is evaluated only when the expectation fails, which is when `slow`
            // holds a value, so the dereference never meets an empty optional.
            EXPECT_EQ(slow, std::nullopt) << *slow;
            continue;
        }
        ASSERT_TRUE(slow);
        // The search starts after the measured figure, which differs from run to run; the 2.2 ms
        // the link allows is part of the fixed text.
        EXPECT_NE(
            slow->find(
                " ms per point; the link allows 2.2 ms — a USB-serial latency timer is the usual cause"),
            std::string::npos)
            << *slow;
    }
}

TEST(Replug, ABoardComesBackOnANewTerminalBehindItsAliasAndIsFoundThere) {
    // Declared outside the inner block so that the folder outlives the board. The last check can
    // then tell whether the board took its alias away, before the folder's own clean-up would hide
    // it.
    Folder folder;
    const std::string alias = folder / "board";
    std::string first;
    {
        BoardSim board({"--model", "resistor", "--replug-after", "40", "--alias", alias});
        first = board.path();
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(fs::read_symlink(alias), first);
        // Taken before the replug and kept: the search further down has to find the board on its
        // new terminal from this old description.
        const PortInfo info = describe_ports({alias}).front();
        EXPECT_EQ(info.stable_name, alias);
        EXPECT_EQ(info.device, first);

        const measure::RunResult lost = resistor_run(alias, 0ms);
        EXPECT_EQ(lost.outcome, RunOutcome::ConnectionLost);
        EXPECT_NE(lost.detail.find("the port went away"), std::string::npos) << lost.detail;

        // The board prints its new terminal's path as its next line. Reading it first makes sure
        // the board is back before the alias and the search are looked at.
        const std::string second = board.next_line();
        ASSERT_FALSE(second.empty()) << "the board did not come back";
        EXPECT_NE(second, first);
        EXPECT_EQ(fs::read_symlink(alias), second);
        const auto found = find_board(identity_of(info));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->name, alias) << "the name the board was chosen by";
        EXPECT_EQ(found->device, second);
        EXPECT_EQ(resistor_run(alias, 0ms).outcome, RunOutcome::Done) << "it goes away once only";
    }
    // symlink_status looks at the link itself. A plain exists(alias) follows it and would also be
    // false for a link left behind that points to a closed terminal.
    EXPECT_FALSE(fs::exists(fs::symlink_status(alias))) << "the alias goes with the board";
}

TEST(PortNames, AStableNameIsFoundFromItsFolderAndLeadsToTheBoardWhileThere) {
    BoardSim board({});
    Folder by_id;
    // The test's own folder takes the place of the system's folder of stable names, so the result
    // does not depend on what is plugged into the machine.
    const std::string stable = by_id / "usb-Vantrel_board_0001-if00";
    fs::create_symlink(board.path(), stable);
    const PortInfo info = describe_ports({board.path()}, by_id.path()).front();
    EXPECT_EQ(info.name, board.path());
    EXPECT_EQ(info.device, board.path());
    EXPECT_EQ(info.stable_name, stable);
    EXPECT_EQ(board_key(identity_of(info)), stable);

    const auto found = find_board(identity_of(info), by_id.path());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, board.path());
    // Only the link goes; the terminal is still open under the same path. The search must come
    // back empty all the same, because a board with a stable name is known by that name and not by
    // a device path another board could take over.
    fs::remove(stable);
    EXPECT_EQ(find_board(identity_of(info), by_id.path()), std::nullopt);
    EXPECT_EQ(describe_ports({board.path()}, by_id.path()).front().stable_name, "");
}

TEST(PortNames, ASummaryNamesWhatIsKnownOnce) {
    // The second row's description already begins with the manufacturer, so the name is not put in
    // front again; in the first row it is. Missing fields leave no stray comma or space, down to
    // an empty summary.
    const struct {
        PortInfo port;
        const char* summary;
    } cases[] = {
        {{.manufacturer = "FTDI", .description = "FT232R USB UART", .serial_number = "A10K3ZP"},
         "FTDI FT232R USB UART, serial A10K3ZP"},
        {{.manufacturer = "Silicon Labs", .description = "Silicon Labs CP2102 USB to UART"},
         "Silicon Labs CP2102 USB to UART"},
        {{.serial_number = "0001"}, "serial 0001"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(port_summary(c.port), c.summary);
    }
}

TEST(BusyPort, APortAnotherProgramHoldsSaysSoAndNamesIt) {
    BoardSim board({});
    // This link must stay alive through the second opening. The holder is the test program itself,
    // which is why the message is expected to carry its name and its own process id.
    const auto held = open_serial_link(board.path());
    try {
        open_serial_link(board.path());
        ADD_FAILURE() << "no LinkError";
    } catch (const LinkError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("the port is in use by e2e_tests (process " + std::to_string(::getpid()) + ")"),
                  std::string::npos)
            << what;
        // A busy port and a refused one need different advice, so the text must not send the user
        // after permissions.
        EXPECT_EQ(what.find("permission"), std::string::npos) << what;
    }
}

// ---- The command line, as a user runs it ----

testing_support::ProgramRun cli(std::vector<std::string> args) {
    args.insert(args.begin(), VANTREL_CLI_PROGRAM);
    return testing_support::run_program(std::move(args));
}

std::vector<std::string> va_args(const std::string& port, const std::string& step) {
    return {"va", "--port", port, "--resistor", "100", "--start", "0", "--stop", "3300", "--step", step};
}

std::size_t values_in_line(const std::string& csv, std::size_t line) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < line; ++i) {
        at = csv.find('\n', at) + 1;
    }
    const std::string text = csv.substr(at, csv.find('\n', at) - at);
    return text.empty() ? 0 : static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1;
}

TEST(CommandLine, ABoardThatRestartsWhenItsPortOpensIsMeasuredWithOpenWaitAndRefusedWithout) {
    BoardSim board({"--model", "diode", "--restart-on-open", "1500"});
    const auto refused = cli(va_args(board.path(), "10"));
    EXPECT_EQ(refused.status, 4) << refused.err;
    EXPECT_NE(refused.err.find("Incompatible device!"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("restarting after the port opened"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--open-wait"), std::string::npos) << refused.err;
    // The messages go to the error stream only, so output redirected to a file holds no text in
    // place of data.
    EXPECT_EQ(refused.out, "");

    auto args = va_args(board.path(), "10");
    args.insert(args.end(), {"--open-wait", "2000"});
    const auto measured = cli(args);
    EXPECT_EQ(measured.status, 0) << measured.err;
    // A step of 10 from 0 to 3300 gives 330 points; counting both ends would give 331. The points
    // run along a line, so the first two lines are equally long.
    EXPECT_EQ(values_in_line(measured.out, 0), 330U);
    EXPECT_EQ(values_in_line(measured.out, 1), 330U);
}

TEST(CommandLine, ALatencyBoardsRunEndsWithItsTimePerPointAndTheCause) {
    BoardSim board({"--model", "diode", "--latency", "16"});
    const auto run = cli(va_args(board.path(), "100"));
    // A slow link is a remark on the error stream and not a failure: the sweep is complete and the
    // status stays 0.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(
        run.err.find("ms per point; the link allows 2.2 ms — a USB-serial latency timer is the usual cause "
                     "(README: Slow sweeps)"),
        std::string::npos)
        << run.err;
}

// The hint names the group that owns this very device, not a usual one. Root opens any port, so
// the program runs as nobody.
TEST(CommandLine, APortRefusedForPermissionsNamesTheGroupThatOwnsIt) {
    if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) {
        GTEST_SKIP()
            << "needs root to run the program as another user (tests/e2e serial_link_test covers a user)";
    }
    const group* uucp = ::getgrnam("uucp");
    ASSERT_NE(uucp, nullptr);
    BoardSim board({});
    // With mode 0660 only root and the group uucp may open the terminal. User 65534, stripped of
    // its groups, falls under "others", who have no rights.
    ASSERT_EQ(::chown(board.path().c_str(), 0, uucp->gr_gid), 0);
    ASSERT_EQ(::chmod(board.path().c_str(), 0660), 0);
    auto args = va_args(board.path(), "100");
    // setpriv has to come first and the program after it, so the list is built here; cli() would
    // put the program in front. Without --clear-groups the program would keep the supplementary
    // groups of the root process that starts it.
    args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                               VANTREL_CLI_PROGRAM});
    const auto refused = testing_support::run_program(args);
    EXPECT_EQ(refused.status, 3) << refused.err;
    EXPECT_NE(
        refused.err.find("add your user to the group uucp that owns the port (sudo adduser $USER uucp)"),
        std::string::npos)
        << refused.err;
}

TEST(CommandLine, PortsLongGivesEachPortsNameStableNameMakerProductAndSerial) {
    const auto listed = cli({"ports", "--long", "--simulate"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::istringstream lines(listed.out);
    std::size_t simulated = 0;
    for (std::string line; std::getline(lines, line);) {
        // Four tabs make five columns. This holds for real ports as well, so a field with nothing
        // to show must still keep its place.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 4) << line;
        // Only simulated ports are counted, so serial ports the machine happens to have do not
        // change the total.
        simulated += line.starts_with("sim:") ? 1 : 0;
    }
    EXPECT_EQ(simulated, 8U);
    // A dash fills the columns for which a simulated board has no value, here the stable name and
    // the serial number.
    EXPECT_NE(listed.out.find("sim:diode\t-\tVantrel\tsimulated board\t-\n"), std::string::npos)
        << listed.out;
}

} // namespace
