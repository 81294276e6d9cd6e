#pragma once

// A session: parts measured with one measurement's settings, kept in a database (an SQLite file,
// or a PostgreSQL server for a lab). Each part has its ID, its record, one row per parameter, its
// verdict against the session's reference and its bin. A part is added in one transaction, so
// a run stopped or killed half-way through adds nothing; two programs may add parts at once.
// Both front ends go through this class; the schema is its own (schema.h).

#include "record/record.h"
#include "session/bins.h"
#include "session/database.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace session {

// A parameter as the session keeps it.
struct PartParameter {
    std::string name;            // "beta", "vf_1mA"; curve k of a family of several: "plateau_current@2"
    std::optional<double> value; // empty: not available, and `note` says why
    double uncertainty = 0;      // about 95 %, in `unit`; 0 where none is known
    std::string unit, model, note;
};

// What a finished run adds to the session.
struct NewPart {
    std::string id;                    // a name, or a pattern holding "{n}" (part_id.h)
    std::string port;                  // what it was measured on
    std::string date;                  // when its run started, UTC
    std::optional<std::string> record; // the record of its curves, whole; none for a single value
    std::vector<PartParameter> parameters;
    std::optional<std::string> verdict; // "pass", "fail", "cannot compare"; none without a reference
};

// What the session holds of its parts' measurement.
struct SessionInfo {
    std::string measurement; // "npn-beta", "va", ...
    record::Settings settings;
    std::string created; // when its first part was added, UTC
    std::string program_version;
};

// A part as listed.
struct Part {
    std::string id;
    std::string port;
    std::string date;
    std::optional<std::string> verdict;
    std::optional<std::string> bin; // empty while the session has no bins
};

struct AddedPart {
    std::string id; // the name the pattern gave it
    std::optional<std::string> bin;
};

// The spread of one parameter over the session's parts.
struct ParameterSummary {
    std::string name, unit;
    std::size_t available = 0, missing = 0; // parts with a value, parts without
    double mean = 0, deviation = 0;         // the sample standard deviation (n - 1); 0 for one part
    double low = 0, high = 0;
    double typical_uncertainty = 0; // the mean uncertainty of one value; 0 where none is known
    bool whole_numbers = false;     // every value is a whole number (beta)
};

struct Summary {
    std::size_t parts = 0;
    std::string first, last;                                   // dates of the first and last part
    std::vector<std::pair<std::string, std::size_t>> verdicts; // "pass", "fail", "cannot compare"
    std::vector<std::pair<std::string, std::size_t>> bins;     // in the bins' order, the fail bin last
    std::vector<ParameterSummary> parameters;                  // in the order the analysis lists them
};

// The parts as a table: one column per parameter, in the order the analysis lists them.
struct PartTable {
    std::vector<std::string> parameters;
    struct Row {
        Part part;
        std::vector<std::optional<double>> values; // by column
    };
    std::vector<Row> rows; // in the order the parts were added
};

// The values of the named parameters of every part that has all of them.
struct PartValues {
    std::string id;
    std::vector<double> values, uncertainties; // by the names asked for
};

class Session {
public:
    // Opens the session at `location` (a file, or a postgresql:// URL) and brings its schema up
    // to date. `Access::Write` creates an SQLite file and the tables where there are none.
    // DatabaseError when it cannot.
    Session(const std::string& location, Access access);
    // Over a database already open (the tests' and the benchmark's).
    Session(std::unique_ptr<Database> db, Access access);

    const std::string& shown_location() const { return db_->shown_location(); }
    Database& database() { return *db_; }

    // The session's measurement and settings; empty until its first part is added.
    std::optional<SessionInfo> info();

    // Why a run of `measurement` with `settings` does not belong in this session: another
    // measurement, or a setting its parts were measured with differently. Empty when it belongs
    // (always, in a session without parts).
    std::optional<std::string> mismatch(std::string_view measurement, const record::Settings& settings);

    // Whether a part has this ID.
    bool has_part(std::string_view id);

    // Adds the part in one transaction and puts it in its bin: its ID, or the next free number
    // of its pattern. The first part sets the session's measurement and settings. DatabaseError
    // when the part does not belong (another measurement or other settings), its ID is taken,
    // or the database fails; then nothing is added. `inside` is called within the transaction,
    // after the part's row and before its parameters (the tests stop a program there).
    AddedPart add_part(std::string_view measurement, const record::Settings& settings, const NewPart& part,
                       const std::function<void()>& inside = {});
    // Several parts in one transaction (an import); all or none.
    std::vector<AddedPart> add_parts(std::string_view measurement, const record::Settings& settings,
                                     const std::vector<NewPart>& parts);

    // Replaces the bins and puts every part in the first bin whose limits it meets, the rest in
    // the fail bin, in one transaction. No bins: every part's bin is cleared.
    void set_bins(const std::vector<Bin>& bins);
    std::vector<Bin> bins();

    std::vector<Part> parts();
    Summary summary();
    PartTable table();
    // The values of `names` for every part that has all of them available, in the order added;
    // `missing` counts the parts that lack one.
    std::vector<PartValues> values(const std::vector<std::string>& names, std::size_t& missing);
    // The record of every part that has one, by part ID, in the order added.
    std::vector<std::pair<std::string, std::string>> records();

private:
    AddedPart insert(std::string_view measurement, const record::Settings& settings, const NewPart& part,
                     const std::function<void()>& inside);
    void assign_bins(std::optional<std::int64_t> seq);

    std::unique_ptr<Database> db_;
};

} // namespace session
