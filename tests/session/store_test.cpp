// The session's store on both databases: what a part is made of comes back as it went in, IDs
// and their patterns, parts that do not belong, bins, the lot's figures and the schema's version.

#include "store_fixture.h"

#include "session/schema.h"

#include <gmock/gmock.h>

#include <cmath>
#include <fstream>

namespace {

using namespace session_testing;
using session::Access;
using session::DatabaseError;
using session::Session;
using testing::ElementsAre;
using testing::HasSubstr;

std::vector<std::string> ids(Session& s) {
    std::vector<std::string> ids;
    for (const session::Part& p : s.parts()) {
        ids.push_back(p.id);
    }
    return ids;
}

std::vector<std::optional<std::string>> bins_of(Session& s) {
    std::vector<std::optional<std::string>> bins;
    for (const session::Part& p : s.parts()) {
        bins.push_back(p.bin);
    }
    return bins;
}

using SessionStore = StoreTest;

TEST_P(SessionStore, APartComesBackAsItWentIn) {
    // Values that only survive a database bit for bit, settings of every kind, a record whole.
    const record::Settings settings{
        {"base-current", 0.1 + 0.2}, {"buffer", false}, {"x", std::string("U_0")}};
    session::NewPart p = part("Q1", {{"beta", 0.1 + 0.2}, {"vth", 1e-300}, {"h11", NAN}}, "fail");
    p.parameters[2].note = "its uncertainty exceeds the value";
    p.record = std::string("{\"format\": \"vantrel-record\", \"label\": \"caf\xc3\xa9\"}\n");
    {
        Session s(location_, Access::Write);
        EXPECT_FALSE(s.info());
        EXPECT_EQ(s.add_part("npn-beta", settings, p).id, "Q1");
    }
    Session s(location_, Access::Read);
    const auto info = s.info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->measurement, "npn-beta");
    EXPECT_EQ(info->settings, settings);
    const session::PartTable table = s.table();
    EXPECT_THAT(table.parameters, ElementsAre("beta", "vth", "h11"));
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0].part.id, "Q1");
    EXPECT_EQ(table.rows[0].part.port, "sim:npn");
    EXPECT_EQ(table.rows[0].part.date, "2026-12-16T10:00:00Z");
    EXPECT_EQ(table.rows[0].part.verdict, "fail");
    EXPECT_EQ(table.rows[0].part.bin, std::nullopt);
    EXPECT_THAT(table.rows[0].values, ElementsAre(0.1 + 0.2, 1e-300, std::nullopt));
    EXPECT_THAT(s.records(), ElementsAre(std::pair{std::string("Q1"), *p.record}));
    EXPECT_FALSE(s.mismatch("npn-beta", settings));
}

TEST_P(SessionStore, PatternsTakeTheNextFreeNumberAndATakenIdIsRefused) {
    Session s(location_, Access::Write);
    const auto add = [&s](const std::string& id) {
        return s.add_part("npn-beta", npn_settings(), part(id, {})).id;
    };
    EXPECT_EQ(add("Q{n}"), "Q1");
    EXPECT_EQ(add("Q{n}"), "Q2");
    EXPECT_EQ(add("Q4"), "Q4"); // typed by hand where the count goes
    EXPECT_EQ(add("Q{n}"), "Q3");
    EXPECT_EQ(add("Q{n}"), "Q5"); // passes over it
    EXPECT_EQ(add("lot7-{n}-b"), "lot7-1-b");
    EXPECT_THROW(add("Q2"), DatabaseError);
    EXPECT_THROW(add(""), DatabaseError);
    EXPECT_THROW(add("Q{n}{n}"), DatabaseError);
    EXPECT_THAT(ids(s), ElementsAre("Q1", "Q2", "Q4", "Q3", "Q5", "lot7-1-b"));
    EXPECT_TRUE(s.has_part("Q4"));
    EXPECT_FALSE(s.has_part("Q6"));
}

TEST_P(SessionStore, APartOfAnotherMeasurementOrOtherSettingsIsRefused) {
    Session s(location_, Access::Write);
    s.add_part("npn-beta", npn_settings(), part("Q{n}", {{"beta", 300}}));
    record::Settings other = npn_settings();
    other["base-current"] = 0.03;
    record::Settings more = npn_settings();
    more["reference"] = std::string("good.json");
    const struct {
        std::string measurement;
        record::Settings settings;
        std::string why;
    } cases[] = {
        {"npn-h11", npn_settings(), "the session holds npn-beta parts, not npn-h11"},
        {"npn-beta", other, "measured with base-current 0.02, this part with base-current 0.03"},
        {"npn-beta", more, "measured with no reference, this part with reference good.json"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(s.mismatch(c.measurement, c.settings).value_or(""), HasSubstr(c.why));
        try {
            s.add_part(c.measurement, c.settings, part("Q{n}", {{"beta", 300}}));
            ADD_FAILURE() << c.why << ": added";
        } catch (const DatabaseError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.why));
        }
    }
    EXPECT_THAT(ids(s), ElementsAre("Q1"));
}

TEST_P(SessionStore, BinsTakeEachPartInTurnAndTheRestFail) {
    Session s(location_, Access::Write);
    for (double beta : {100.0, 200.0, 300.0, double(NAN), 400.0}) {
        s.add_part("npn-beta", npn_settings(), part("Q{n}", {{"beta", beta}, {"h11", 2000}}));
    }
    EXPECT_THAT(bins_of(s),
                ElementsAre(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    s.set_bins({session::parse_bin("A:beta=150..250"), session::parse_bin("B:beta=90..350,h11=..2500"),
                session::parse_bin("C:beta=350..")});
    EXPECT_THAT(bins_of(s), ElementsAre("B", "A", "B", "fail", "C"));
    EXPECT_EQ(s.add_part("npn-beta", npn_settings(), part("Q{n}", {{"beta", 250}, {"h11", 2000}})).bin, "A");
    EXPECT_EQ(s.add_part("npn-beta", npn_settings(), part("Q{n}", {{"beta", 300}, {"h11", 3000}})).bin,
              "fail");
    ASSERT_EQ(s.bins().size(), 3u);
    EXPECT_EQ(session::limit_text(s.bins()[1].limits[1]), "h11=..2500");
    s.set_bins({});
    EXPECT_TRUE(s.bins().empty());
    EXPECT_FALSE(s.parts().front().bin);
}

TEST_P(SessionStore, TheSummaryGivesEachParameterItsSpreadAndTheBinsTheirCounts) {
    Session s(location_, Access::Write);
    EXPECT_EQ(s.summary().parts, 0u);
    const double betas[] = {290, 300, 310, 320, NAN};
    for (std::size_t i = 0; i < 5; ++i) {
        session::NewPart p = part("Q{n}", {{"beta", betas[i]}}, i < 3 ? "pass" : "fail");
        p.date = "2026-12-16T10:0" + std::to_string(i) + ":00Z";
        s.add_part("npn-beta", npn_settings(), p);
    }
    s.set_bins({session::parse_bin("A:beta=295..315")});
    const session::Summary summary = s.summary();
    EXPECT_EQ(summary.parts, 5u);
    EXPECT_EQ(summary.first, "2026-12-16T10:00:00Z");
    EXPECT_EQ(summary.last, "2026-12-16T10:04:00Z");
    EXPECT_THAT(summary.verdicts,
                ElementsAre(std::pair{std::string("pass"), 3u}, std::pair{std::string("fail"), 2u}));
    EXPECT_THAT(summary.bins,
                ElementsAre(std::pair{std::string("A"), 2u}, std::pair{std::string("fail"), 3u}));
    ASSERT_EQ(summary.parameters.size(), 1u);
    const session::ParameterSummary& beta = summary.parameters[0];
    EXPECT_EQ(beta.name, "beta");
    EXPECT_EQ(beta.available, 4u);
    EXPECT_EQ(beta.missing, 1u);
    EXPECT_DOUBLE_EQ(beta.mean, 305);
    EXPECT_DOUBLE_EQ(beta.deviation, std::sqrt(500.0 / 3));
    EXPECT_EQ(beta.low, 290);
    EXPECT_EQ(beta.high, 320);
    EXPECT_DOUBLE_EQ(beta.typical_uncertainty, 1.5);
}

TEST_P(SessionStore, ValuesComeOnlyForPartsThatHaveThemAll) {
    Session s(location_, Access::Write);
    s.add_part("va", {}, part("D{n}", {{"vf_1mA", 584}, {"ideality", 1.7}}));
    s.add_part("va", {}, part("D{n}", {{"resistance", 100}}));
    s.add_part("va", {}, part("D{n}", {{"vf_1mA", NAN}, {"ideality", 1.8}}));
    s.add_part("va", {}, part("D{n}", {{"vf_1mA", 590}, {"ideality", 1.9}}));
    std::size_t missing = 0;
    const auto values = s.values({"vf_1mA", "ideality"}, missing);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].id, "D1");
    EXPECT_THAT(values[1].values, ElementsAre(590, 1.9));
    EXPECT_EQ(missing, 2u);
    // Every name any part has is a column: in the order the analysis lists them (their earliest
    // place in any part), then by name.
    EXPECT_THAT(s.table().parameters, ElementsAre("resistance", "vf_1mA", "ideality"));
}

TEST_P(SessionStore, TheSchemaHasAVersionAndANewerOneIsRefused) {
    {
        Session s(location_, Access::Write);
        EXPECT_EQ(session::whole(s.database().query("SELECT version FROM schema_version").at(0).at(0)),
                  session::SCHEMA_VERSION);
        s.database().execute("UPDATE schema_version SET version = version + 1");
    }
    for (Access access : {Access::Read, Access::Write}) {
        try {
            Session s(location_, access);
            ADD_FAILURE() << "opened";
        } catch (const DatabaseError& error) {
            EXPECT_THAT(error.what(), HasSubstr("written by a newer version of Vantrel (session schema 2"));
        }
    }
}

TEST_P(SessionStore, ReadingNeedsASession) {
    // An SQLite file that does not exist is not made by reading; a database without the tables
    // is not made a session by reading.
    if (GetParam() == Kind::SQLite) {
        EXPECT_THROW(Session(location_, Access::Read), DatabaseError);
        EXPECT_FALSE(std::filesystem::exists(location_));
        std::ofstream(location_) << "part,beta\r\nQ1,300\r\n";
    }
    try {
        Session s(location_, Access::Read);
        ADD_FAILURE() << "opened";
    } catch (const DatabaseError& error) {
        EXPECT_THAT(error.what(),
                    HasSubstr(GetParam() == Kind::SQLite ? "not a database" : "holds no session"));
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, SessionStore, testing::Values(Kind::SQLite, Kind::PostgreSQL), kind_name);

TEST(SessionLocation, AServersPasswordIsNeverShown) {
    const struct {
        const char* location;
        const char* shown;
    } cases[] = {
        {"lot.sqlite", "lot.sqlite"},
        {"postgresql://lab.example/lot", "postgresql://lab.example/lot"},
        {"postgresql://ann@lab.example:5433/lot", "postgresql://ann@lab.example:5433/lot"},
        {"postgresql://ann:s3cret@lab.example/lot", "postgresql://ann:***@lab.example/lot"},
        {"postgres://ann:p@ss/w0rd@lab.example/lot", "postgres://ann:***@lab.example/lot"},
        {"postgresql://lab.example/lot?user=ann&password=s3cret&sslmode=require",
         "postgresql://lab.example/lot?user=ann&password=***&sslmode=require"},
        {"postgresql:///lot?password=s3cret", "postgresql:///lot?password=***"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(session::masked(c.location), c.shown) << c.location;
    }
    try {
        session::open_database("postgresql://ann:s3cret@/lot?host=/nonexistent", Access::Read);
        ADD_FAILURE() << "connected";
    } catch (const DatabaseError& error) {
        EXPECT_THAT(error.what(), testing::Not(HasSubstr("s3cret")));
        EXPECT_THAT(error.what(), HasSubstr("postgresql://ann:***@/lot"));
    }
}

} // namespace
