// vantrel-cli with sessions: parts measured on the simulated boards into SQLite and PostgreSQL
// and out again as a table, a run that does not belong refused before the board is touched, two
// programs at once, and the summary, match, bins and export commands.

#include "cli/run_cli.h"
#include "store_fixture.h"
#include "support/file_bytes.h"

#include "session/match.h"
#include "sim/sim.h"

#include <gmock/gmock.h>

#include <map>
#include <random>
#include <regex>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace session_testing;
using cli_testing::Result;
using cli_testing::run_cli;
using testing::HasSubstr;
using testing::Not;
using testing_support::file_bytes;

// Builds the arguments of one simulated run. Other tests change single values by position, index 5
// for the base resistor and index 9 for the base current, so a new option must be added behind
// those or their indices moved with it.
std::vector<std::string> npn_beta(const std::string& location, const std::string& part, int seed) {
    return {"npn-beta", "--simulate",           "--port",    "sim:npn",        "--base-resistor",
            "10000",    "--collector-resistor", "100",       "--base-current", "0.02",
            "--seed",   std::to_string(seed),   "--session", location,         "--part",
            part};
}

// Splits at line feeds only, so the lines of a CSV export keep their carriage return. Empty text
// gives no lines, and a last line counts even without a line feed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// "Beta = 306" from a run's output.
std::string beta_of(const Result& r) {
    std::smatch m;
    // Gives the digits as text, or an empty string if the run printed no beta, which then shows up
    // as a mismatch in the table the test expects.
    return std::regex_search(r.out, m, std::regex("Beta = (\\d+)")) ? m[1].str() : "";
}

// The export's rows without their last field, the date.
std::vector<std::string> undated(const std::string& csv) {
    std::vector<std::string> rows;
    for (std::string row : lines(csv)) {
        // Cutting at the last comma is right even for a quoted part name with commas in it,
        // because the date is the last field and has none. The carriage return goes with it:
        // "Q1,306.0,,,2026-12-16T10:00:00Z" becomes "Q1,306.0,,".
        rows.push_back(row.substr(0, row.rfind(',')));
    }
    return rows;
}

using CliSession = StoreTest;

TEST_P(CliSession, PartsMeasuredIntoASessionExportAsOneRowEachWithTheirBeta) {
    // Twenty simulated NPNs on SQLite; three on the server, and the same three on a file beside.
    const int parts = GetParam() == Kind::SQLite ? 20 : 3;
    std::vector<std::string> expected{"part,beta,verdict,bin,date"};
    for (int i = 1; i <= parts; ++i) {
        // The loop number is the seed, so the parts differ in a repeatable way. {n} is filled in
        // by the session: the runs come one after the other into a new session, so part i must be
        // named Qi.
        const Result r = run_cli(npn_beta(location_, "Q{n}", i));
        ASSERT_EQ(r.code, cli::EXIT_OK) << r.err;
        EXPECT_THAT(r.err, HasSubstr("Part Q" + std::to_string(i) + " added to "));
        // The run prints beta as a whole number such as 306 and the export writes 306.0. The two
        // commas at the end stand for an empty verdict and an empty bin.
        expected.push_back("Q" + std::to_string(i) + "," + beta_of(r) + ".0,,");
    }
    const std::string csv = (dir_ / "parts.csv").string();
    const Result exported = run_cli({"session", "export", location_, "--output", csv});
    ASSERT_EQ(exported.code, cli::EXIT_OK) << exported.err;
    EXPECT_THAT(exported.err, HasSubstr("(" + std::to_string(parts) + " parts)"));
    const std::string table = file_bytes(csv);
    // One line for the header and one for each part.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), parts + 1);
    // The last field is a date ending in Z, and lines end in a carriage return and a line feed.
    EXPECT_THAT(table, testing::EndsWith("Z\r\n"));
    expected[0] = "part,beta,verdict,bin"; // the header's last field is the date's name
    EXPECT_EQ(undated(table), expected);

    if (GetParam() == Kind::PostgreSQL) {
        // The same seeds go into an SQLite file, and the two tables must then agree in all but the
        // dates, which depend on when each run took place.
        const std::string file = (dir_ / "same.sqlite").string();
        for (int i = 1; i <= parts; ++i) {
            ASSERT_EQ(run_cli(npn_beta(file, "Q{n}", i)).code, cli::EXIT_OK);
        }
        EXPECT_EQ(undated(run_cli({"session", "export", file}).out), undated(table));
    }
}

TEST_P(CliSession, ARunThatDoesNotBelongIsRefusedBeforeTheBoardIsTouched) {
    // The first part settles what the session holds: npn-beta at these settings. The refusals
    // below are measured against it.
    ASSERT_EQ(run_cli(npn_beta(location_, "Q7", 1)).code, cli::EXIT_OK);
    const std::string not_a_database = (dir_ / "parts.csv").string();
    // A text file stands in the place of a database, to show that it is reported as a session
    // failure and not as invalid input.
    std::ofstream(not_a_database) << "part,beta\r\n";
    std::vector<std::string> other = npn_beta(location_, "Q{n}", 1);
    other[9] = "0.03"; // the base current
    const struct {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {npn_beta(location_, "Q7", 2), cli::EXIT_INVALID_INPUT, "--part Q7 is already in "},
        {other, cli::EXIT_INVALID_INPUT, "measured with base-current 0.02, this part with base-current 0.03"},
        {{"npn-h11", "--simulate", "--port", "sim:npn", "--base-resistor", "10000", "--collector-resistor",
          "100", "--start", "0.01", "--stop", "0.02", "--session", location_, "--part", "Q{n}"},
         cli::EXIT_INVALID_INPUT,
         "the session holds npn-beta parts, not npn-h11"},
        {npn_beta(location_, "Q\x1b[2J", 2), cli::EXIT_INVALID_INPUT, "a control character"},
        {npn_beta(not_a_database, "Q{n}", 2), cli::EXIT_SESSION_FAILED,
         "Could not use the session! (" + not_a_database + ": file is not a database)"},
        {{"npn-beta", "--simulate", "--port", "sim:npn", "--base-resistor", "10000", "--collector-resistor",
          "100", "--base-current", "0.02", "--part", "Q{n}"},
         cli::EXIT_INVALID_INPUT,
         "--part needs --session"},
        {{"npn-beta", "--simulate", "--port", "sim:npn", "--base-resistor", "10000", "--collector-resistor",
          "100", "--base-current", "0.02", "--session", location_},
         cli::EXIT_INVALID_INPUT,
         "--session needs --part"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that each case starts with an unopened link.
        bool opened = false;
        // The callback takes the place of the function that opens the port. It notes the call and
        // then opens the simulated link as usual, so a run that wrongly gets this far carries on
        // and is caught by its exit code as well as by the flag.
        const Result r = run_cli(c.args, [&opened](const std::string& port) {
            opened = true;
            return sim::open_simulated_link(port);
        });
        EXPECT_EQ(r.code, c.code) << c.message;
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_FALSE(opened) << c.message;
    }
    session::Session s(location_, session::Access::Read);
    // Of all the runs above just the first, Q7, has been stored.
    EXPECT_EQ(s.parts().size(), 1u);
    // A run that fails (the base current out of reach) adds nothing.
    const std::string fresh = (dir_ / "fresh.sqlite").string();
    // Positions 5 and 9 are the values of --base-resistor and --base-current in npn_beta.
    std::vector<std::string> unreachable = npn_beta(fresh, "Q{n}", 1);
    unreachable[5] = "1000";
    unreachable[9] = "3";
    EXPECT_EQ(run_cli(unreachable).code, cli::EXIT_FAILED);
    // Opening the session to read must work after the failed run, and it must hold no part.
    EXPECT_TRUE(session::Session(fresh, session::Access::Read).parts().empty());
}

TEST_P(CliSession, TwoProgramsMeasuringIntoOneSessionAtOnceBothLand) {
    // The real program, twice at once, five parts each into a session neither has made yet.
    std::vector<pid_t> programs;
    for (int bench = 0; bench < 2; ++bench) {
        // The child replaces itself with a shell that runs the program five times; the parent goes
        // on at once to start the second one, so that both work at the same time.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Both programs use the seeds 1 to 5 and the same pattern Q{n}, so their parts can be
            // told apart only by the number the session gives out. The loop stops at the first
            // failing run, which makes the shell's exit status speak for all five.
            std::string script =
                "for i in 1 2 3 4 5; do \"$0\" npn-beta --simulate --port sim:npn --base-resistor "
                "10000 --collector-resistor 100 --base-current 0.02 --seed $i --session \"$1\" "
                "--part 'Q{n}' >/dev/null 2>&1 || exit 1; done";
            ::execl("/bin/sh", "sh", "-c", script.c_str(), VANTREL_CLI_PROGRAM, location_.c_str(), nullptr);
            ::_exit(127);
        }
        programs.push_back(pid);
    }
    for (pid_t pid : programs) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // WEXITSTATUS means something only after WIFEXITED, so the order of the two matters; a
        // child ended by a signal fails the first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    session::Session s(location_, session::Access::Read);
    std::set<std::string> ids;
    for (const session::Part& p : s.parts()) {
        ids.insert(p.id);
    }
    // Ten parts with the numbers 1 to 10 mean that no number was given out twice and no part was
    // lost: a repeated id would collapse in the set and leave a gap. The set sorts as text, hence
    // Q10 before Q2.
    EXPECT_EQ(ids, (std::set<std::string>{"Q1", "Q10", "Q2", "Q3", "Q4", "Q5", "Q6", "Q7", "Q8", "Q9"}));
}

// Runs each of the tests above once per database; kind_name supplies the readable suffix of the
// test names.
INSTANTIATE_TEST_SUITE_P(Databases, CliSession, testing::Values(Kind::SQLite, Kind::PostgreSQL), kind_name);

// Gives each test a temporary directory of its own and the path of an SQLite session in it. The
// path is only a name at first: a test makes the file by opening the session to write. These tests
// are not repeated on PostgreSQL.
class CliSessionCommands : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-session-XXXXXX").string();
        // mkdtemp replaces the six X in the string itself, so the string has to be writable and
        // dir_ can be set only afterwards. If it fails, the assertion in SetUp keeps the test body
        // from running.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        location_ = (dir_ / "lot.sqlite").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
    std::string location_;
};

TEST_F(CliSessionCommands, EveryMatchedPairLiesWithinAndNoTwoPartsLeftOverDo) {
    // Forty parts spread over ±15 %, so that pairs compete for their neighbours.
    std::mt19937 random(3);
    std::uniform_int_distribution<int> beta(255, 345);
    std::map<std::string, double> betas;
    {
        // The inner block closes this session before the command line opens the same file.
        session::Session s(location_, session::Access::Write);
        for (int i = 1; i <= 40; ++i) {
            const double b = beta(random);
            // The id noted here is the one the session is expected to give out for Q{n}, as the
            // parts are added in order from 1. If the numbering changed, the lookups below would
            // find the wrong beta.
            betas["Q" + std::to_string(i)] = b;
            s.add_part("npn-beta", npn_settings(), part("Q{n}", {{"beta", b}}));
        }
    }
    const Result r = run_cli({"session", "match", location_, "--parameter", "beta", "--within", "1"});
    ASSERT_EQ(r.code, cli::EXIT_OK) << r.err;
    // Starts with all forty ids; each pair printed takes its two out, so what remains are the
    // parts the command left over.
    std::set<std::string> left;
    for (const auto& [id, b] : betas) {
        left.insert(id);
    }
    // The betas are whole numbers, so they are printed without a decimal point and \d+ is enough
    // for them.
    const std::regex pair("(Q\\d+) (Q\\d+): beta (\\d+), (\\d+) \\(([0-9.]+) %\\)");
    for (const std::string& line : lines(r.out)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, pair)) << line;
        EXPECT_TRUE(session::within(betas[m[1]], betas[m[2]], 1)) << line;
        EXPECT_EQ(std::stod(m[3]), betas[m[1]]);
        // erase returns 1 only the first time an id is removed, so a part used in two pairs fails
        // here.
        EXPECT_TRUE(left.erase(m[1]) && left.erase(m[2])) << line;
    }
    // Without this, an output with no pairs at all would pass the loop above without a single
    // check.
    EXPECT_GT(lines(r.out).size(), 5u);
    for (const std::string& a : left) {
        for (const std::string& b : left) {
            // No two leftover parts may still fit together. This shows that no further pair could
            // be added to the result, not that another choice of pairs would not have given more
            // of them.
            EXPECT_TRUE(a == b || !session::within(betas[a], betas[b], 1)) << a << " and " << b;
        }
    }
    // The counts on stderr must agree with those worked out from stdout.
    EXPECT_THAT(r.err, HasSubstr(std::to_string(lines(r.out).size()) + " pairs within 1 %; " +
                                 std::to_string(left.size()) + " of 40 parts left over"));
}

TEST_F(CliSessionCommands, SummaryBinsAndExportOfASmallLot) {
    {
        session::Session s(location_, session::Access::Write);
        // The NAN is a part whose beta could not be measured. It still counts as a part, but can
        // be in no bin and in no mean.
        const double betas[] = {290, 300, 310, 320, NAN};
        const char* ids[] = {"Q1", "Q2", "Q, the \"third\"", "Q4", "Q5"};
        for (int i = 0; i < 5; ++i) {
            // The first three parts pass and the last two fail, which gives 3 of 5, or 60 %, as
            // the yield by verdict.
            session::NewPart p = part(ids[i], {{"beta", betas[i]}}, i < 3 ? "pass" : "fail");
            // The dates run from minute 00 to 04, so the span in the summary and the rows of the
            // export are fixed text.
            p.date = "2026-12-16T10:0" + std::to_string(i) + ":00Z";
            p.parameters[0].uncertainty = 4.3;
            s.add_part("npn-beta", npn_settings(), p);
        }
    }
    // This comes first because the bins are kept in the session: the summary and the export below
    // show them without being told again. Both spellings of the option are used, --bin A and
    // --bin=B.
    const Result bins =
        run_cli({"session", "bins", location_, "--bin", "A:beta=295..315", "--bin=B:beta=..295"});
    ASSERT_EQ(bins.code, cli::EXIT_OK) << bins.err;
    // 300 and 310 fall into A and 290 into B, whose low end is open. 320 lies outside both and the
    // fifth part has no value, so these two make up the rest.
    EXPECT_EQ(bins.out, "A     beta=295..315  2\n"
                        "B     beta=..295     1\n"
                        "fail  the rest       2\n"
                        "yield 60.0 % (3 of 5 parts)\n");

    const Result summary = run_cli({"session", "summary", location_});
    ASSERT_EQ(summary.code, cli::EXIT_OK) << summary.err;
    // The mean of 290, 300, 310 and 320 is 305. The squared deviations add up to 500, and the root
    // of 500 / 3 is 12.9, shown as 13; dividing by 4 would give 11. The uncertainty of 4.3 is
    // shown as 5, so it is rounded up.
    EXPECT_EQ(summary.out,
              "Session " + location_ +
                  ": 5 parts of npn-beta, measured 2026-12-16T10:00:00Z to 2026-12-16T10:04:00Z\n"
                  "Settings: base-current 0.02, base-resistor 10000, buffer on, clock 32\n"
                  "Verdicts: pass 3, fail 2 (yield 60.0 %)\n"
                  "Bins: A 2, B 1, fail 2 (yield 60.0 %)\n"
                  "\n"
                  "parameter  unit  parts   mean  std dev  min  max  one value ±\n"
                  "beta       -     4 of 5  305   13       290  320  5\n");

    const Result exported = run_cli({"session", "export", location_});
    // A name with a comma and quotes is put in quotes with the inner ones doubled. The fifth
    // part's beta is an empty field, not the text nan, and a part in no bin has fail in the bin
    // column.
    EXPECT_EQ(exported.out, "part,beta,verdict,bin,date\r\n"
                            "Q1,290.0,pass,B,2026-12-16T10:00:00Z\r\n"
                            "Q2,300.0,pass,A,2026-12-16T10:01:00Z\r\n"
                            "\"Q, the \"\"third\"\"\",310.0,pass,A,2026-12-16T10:02:00Z\r\n"
                            "Q4,320.0,fail,fail,2026-12-16T10:03:00Z\r\n"
                            "Q5,,fail,fail,2026-12-16T10:04:00Z\r\n");
}

TEST_F(CliSessionCommands, WrongUseSaysWhatIsWrong) {
    // The session is a temporary that closes at the end of this statement, before the commands
    // below open the file.
    session::Session(location_, session::Access::Write)
        .add_part("npn-beta", npn_settings(), part("Q{n}", {{"beta", 300}}));
    // The exit codes keep two kinds of mistake apart. An unknown command or option, a session not
    // named or an option without its value is wrong usage; a value that cannot be used, or a match
    // without --within, is invalid input. A session that cannot be opened has a code of its own.
    const struct {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{"session"}, cli::EXIT_USAGE, "session needs summary, match, bins or export"},
        {{"session", "sort", location_}, cli::EXIT_USAGE, "unknown session command 'sort'"},
        {{"session", "summary"}, cli::EXIT_USAGE, "session summary needs the session"},
        {{"session", "summary", location_, "--within", "1"}, cli::EXIT_USAGE, "unknown option --within"},
        {{"session", "match", location_, "--parameter", "beta"}, cli::EXIT_INVALID_INPUT, "needs --within"},
        {{"session", "match", location_, "--parameter", "beta", "--within", "-1"},
         cli::EXIT_INVALID_INPUT,
         "--within '-1' is not a decimal number of at least 0"},
        {{"session", "match", location_, "--parameter", "beta", "--within", "1", "--size", "3"},
         cli::EXIT_INVALID_INPUT,
         "--size '3' is not 2 or 4"},
        {{"session", "match", location_, "--within", "1"}, cli::EXIT_INVALID_INPUT, "either --parameter"},
        {{"session", "match", location_, "--parameter", "bta", "--within", "1"},
         cli::EXIT_INVALID_INPUT,
         "no part has a parameter 'bta' (the session's: beta)"},
        {{"session", "match", location_, "--curves", "--within", "1"},
         cli::EXIT_INVALID_INPUT,
         "npn-beta measures a single value"},
        {{"session", "bins", location_, "--bin", "A:beta=3..1"},
         cli::EXIT_INVALID_INPUT,
         "the low end is above the high"},
        {{"session", "bins", location_, "--bin", "A:beta=1..2", "--bin", "A:beta=3..4"},
         cli::EXIT_INVALID_INPUT,
         "--bin A is given twice"},
        {{"session", "bins", location_, "--bin"}, cli::EXIT_USAGE, "--bin needs a value"},
        {{"session", "summary", (dir_ / "none.sqlite").string()},
         cli::EXIT_SESSION_FAILED,
         "no such session"},
        {{"session", "summary", "postgresql://ann:s3cret@/lot?host=/nonexistent&password=s3cret"},
         cli::EXIT_SESSION_FAILED,
         "Could not use the session! (postgresql://ann:***@/lot?host=/nonexistent&password=***: "},
        {{"session", "export", location_, "--output", (dir_ / "no" / "parts.csv").string()},
         cli::EXIT_INVALID_INPUT,
         "does not exist"},
    };
    for (const auto& c : cases) {
        const Result r = run_cli(c.args);
        EXPECT_EQ(r.code, c.code) << c.message;
        EXPECT_THAT(r.err, HasSubstr(c.message));
        // Checked for each case, though it matters for the PostgreSQL address, which holds the
        // password twice: behind the user name and as a query parameter. Both must appear as ***.
        EXPECT_THAT(r.err, Not(HasSubstr("s3cret")));
    }
    // Nothing writes over the session's own file.
    const Result over = run_cli({"session", "export", location_, "--output", location_});
    EXPECT_EQ(over.code, cli::EXIT_INVALID_INPUT);
    EXPECT_THAT(over.err, HasSubstr("--output names the session's own file"));
    const Result measured_over =
        run_cli({"va", "--simulate", "--port", "sim:diode", "--resistor", "100", "--start", "0", "--stop",
                 "300", "--step", "10", "--session", location_, "--part", "D1", "--report", location_});
    // A measuring run is refused as well if its report would replace the session it is to be added
    // to.
    EXPECT_EQ(measured_over.code, cli::EXIT_INVALID_INPUT);
    EXPECT_THAT(measured_over.err, HasSubstr("--session and --report name the same file"));
    // After the two refusals the file is still a session and still holds its one part.
    EXPECT_EQ(session::Session(location_, session::Access::Read).parts().size(), 1u);
    // Asking for the summary of a session that does not exist must not create an empty one.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "none.sqlite"));
    EXPECT_EQ(run_cli({"session", "--help"}).code, cli::EXIT_OK);
}

TEST_F(CliSessionCommands, CurvesOfAFamilyAndAVerdictAgainstAReference) {
    // A family's parameters are named by their curve; a reference and tolerance give each part
    // its verdict; curves match curve by curve.
    const std::string family = (dir_ / "family.sqlite").string();
    // Two gate voltages make two curves per part, and the three seeds make three parts. The curves
    // themselves go to /dev/null, since only the session matters here.
    for (int seed = 1; seed <= 3; ++seed) {
        const Result r = run_cli({"nmos-output",    "--simulate", "--port",           "sim:nmos-output",
                                  "--gate-voltage", "1800,2000",  "--drain-resistor", "100",
                                  "--start",        "0",          "--stop",           "3300",
                                  "--step",         "100",        "--seed",           std::to_string(seed),
                                  "--output",       "/dev/null",  "--session",        family,
                                  "--part",         "M{n}"});
        ASSERT_EQ(r.code, cli::EXIT_OK) << r.err;
    }
    const std::string header = lines(run_cli({"session", "export", family}).out).at(0);
    // The commas on both sides make sure that the whole column name is matched. The number behind
    // the @ counts the curves from 1.
    EXPECT_THAT(header, HasSubstr(",ron@1,"));
    EXPECT_THAT(header, HasSubstr(",ron@2,"));
    const Result curves = run_cli({"session", "match", family, "--curves", "--within", "5"});
    EXPECT_EQ(curves.code, cli::EXIT_OK) << curves.err;
    // Three parts can give one pair at most. The pattern has to match the whole output, so exactly
    // one line is allowed, while which two parts are matched is left open.
    EXPECT_THAT(curves.out, testing::MatchesRegex("M[123] M[123]: RMS difference [0-9.]+ % of full scale\n"));

    const std::string va = (dir_ / "va.sqlite").string(), good = (dir_ / "good.json").string();
    const std::vector<std::string> diode{"va",     "--simulate", "--port",   "sim:diode", "--resistor",
                                         "100",    "--start",    "0",        "--stop",    "3300",
                                         "--step", "10",         "--output", "/dev/null"};
    std::vector<std::string> first = diode;
    first.insert(first.end(), {"--report", good});
    // This first run goes into no session; its report is the reference that the runs below are
    // compared with, so it must have been written before them.
    ASSERT_EQ(run_cli(first).code, cli::EXIT_OK);
    const auto compared = [&](const std::string& tolerance) {
        std::vector<std::string> args = diode;
        // Seed 2 is meant to give a part that differs slightly from the reference, so that the
        // verdict rests on a real comparison.
        args.insert(args.end(), {"--reference", good, "--tolerance", tolerance, "--seed", "2", "--session",
                                 va, "--part", "D{n}"});
        return run_cli(args);
    };
    // The first part added sets the session's tolerance to 5.
    EXPECT_EQ(compared("5").code, cli::EXIT_OK);
    // The session's verdicts are all against one reference at one tolerance.
    EXPECT_THAT(compared("1").err, HasSubstr("measured with tolerance 5, this part with tolerance 1"));
    const std::vector<std::string> rows = lines(run_cli({"session", "export", va}).out);
    // The header and D1: the run with a tolerance of 1 was refused and has left no row.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_THAT(rows[1], testing::StartsWith("D1,"));
    // The verdict is pass and the bin behind it is empty, as the session has no bins.
    EXPECT_THAT(rows[1], HasSubstr(",pass,,"));
}

TEST_F(CliSessionCommands, APartKeepsItsCurvesAsMeasuredWhateverTheMultipliers) {
    // The multipliers say how a curve is shown: the part's record holds the curve as --report
    // writes it, and its parameters are those of the same part measured without them.
    const std::string shown_twice = (dir_ / "shown.sqlite").string(),
                      plain = (dir_ / "plain.sqlite").string();
    const std::string report = (dir_ / "part.json").string();
    // Measures the same simulated diode each time: the seed is fixed at 4, so two calls differ
    // only in the session and in the options passed in more.
    const auto measured = [&](const std::string& location, std::vector<std::string> more) {
        std::vector<std::string> args{"va",        "--simulate", "--port", "sim:diode", "--resistor",
                                      "100",       "--start",    "0",      "--stop",    "3300",
                                      "--step",    "50",         "--seed", "4",         "--output",
                                      "/dev/null", "--session",  location, "--part",    "D1"};
        args.insert(args.end(), more.begin(), more.end());
        const Result r = run_cli(args);
        EXPECT_EQ(r.code, cli::EXIT_OK) << r.err;
    };
    measured(shown_twice, {"--x-multiplier", "2", "--y-multiplier", "1000", "--report", report});
    measured(plain, {});
    const auto records = session::Session(shown_twice, session::Access::Read).records();
    // The next lines read the first record, so there has to be exactly one.
    ASSERT_EQ(records.size(), 1u);
    const record::Record kept = record::read_record(records[0].second);
    const record::Record written = record::read_record(file_bytes(report));
    ASSERT_EQ(kept.curves.size(), 1u);
    // Plain equality is right here: both curves come from one run, and any scaling applied to just
    // one of them would show.
    EXPECT_EQ(kept.curves[0].curve.x, written.curves[0].curve.x);
    EXPECT_EQ(kept.curves[0].curve.y, written.curves[0].curve.y);
    // The first session was measured with multipliers and the second without, so equal rows show
    // that the parameters do not depend on them. The dates are cut off because the two runs took
    // place at different times.
    EXPECT_EQ(undated(run_cli({"session", "export", shown_twice}).out),
              undated(run_cli({"session", "export", plain}).out));
}

} // namespace
