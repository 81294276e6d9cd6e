#pragma once

// --session and --part on every measurement command: the part a run measures, added to a
// session when the run succeeds.

#include "cli/app.h"
#include "cli/options.h"
#include "cli/report.h"
#include "measure/measurements.h"
#include "session/session.h"
#include "work/work.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

inline constexpr const char* SESSION_PART_OPTIONS[] = {"session", "part"};
void print_session_part_help(std::ostream& out);

// The session a run's part goes into, opened and checked before anything is measured.
struct SessionPart {
    std::unique_ptr<session::Session> session;
    std::string id; // as typed: a name or a pattern
    record::Settings settings;
};

// Opens the session of --session (creating an SQLite file) and checks that the part of --part
// belongs in it: a free ID, the session's measurement and settings. Empty without --session.
// InvalidInput for --part without --session or the other way round, an ID that is taken or
// cannot be one, or a run that does not belong; SessionUnavailable when the database cannot be
// opened.
std::optional<SessionPart> open_session_part(const measure::Measurement& m, const Options& opts,
                                             const work::RunSettings& run, const CurveExtras& extras);

// Adds the part a run that succeeded measured: its curves as measured (unscaled, a family's in
// order) or its single value. EXIT_OK with "Part Q7 added to lot.sqlite" on standard error, or
// EXIT_SESSION_FAILED with the reason; nothing is added then.
int add_session_part(Environment& env, SessionPart& part, const measure::Measurement& m,
                     const work::RunSettings& run, const std::vector<measure::LabelledCurve>& curves,
                     const measure::Result& result, const CurveExtras& extras);

// The session's database could not be opened (exit status EXIT_SESSION_FAILED).
class SessionUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Could not use the session! (lot.sqlite: database is locked)" with EXIT_SESSION_FAILED.
int session_failed(Environment& env, const std::string& why);

} // namespace cli
