#pragma once

// A session's database for each test, on each kind: an SQLite file in a temporary folder, and a
// new database on the tests' own PostgreSQL server. A test on the server is skipped, with the
// reason, only where the server cannot run.

#include "postgres_server.h"

#include "session/session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace session_testing {

enum class Kind { SQLite, PostgreSQL };

inline std::string kind_name(const testing::TestParamInfo<Kind>& info) {
    return info.param == Kind::SQLite ? "SQLite" : "PostgreSQL";
}

class StoreTest : public testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-session-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        if (GetParam() == Kind::SQLite) {
            location_ = (dir_ / "lot.sqlite").string();
        } else {
            std::string why_not;
            PostgresServer* server = PostgresServer::get(why_not);
            if (server == nullptr) {
                GTEST_SKIP() << "no PostgreSQL server for the tests: " << why_not;
            }
            location_ = server->new_database();
        }
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
    std::string location_;
};

// A part with these parameters (NaN: not available).
inline session::NewPart part(const std::string& id, std::vector<std::pair<std::string, double>> parameters,
                             std::optional<std::string> verdict = std::nullopt) {
    session::NewPart p{id, "sim:npn", "2026-12-16T10:00:00Z", std::nullopt, {}, std::move(verdict)};
    for (const auto& [name, value] : parameters) {
        p.parameters.push_back(
            {name, std::isnan(value) ? std::nullopt : std::optional(value), 1.5, "", "test", ""});
    }
    return p;
}

inline const record::Settings& npn_settings() {
    static const record::Settings settings{
        {"base-current", 0.02}, {"base-resistor", 10000.0}, {"buffer", true}, {"clock", 32.0}};
    return settings;
}

} // namespace session_testing
