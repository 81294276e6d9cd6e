/*
 * Puts the part that a run measures into a session, in two steps around the measurement.
 * open_session_part checks the options, opens the database and compares the run with the session,
 * so that a refusal costs no measurement; the SessionPart it returns keeps the open session, the
 * ID as typed and the settings for add_session_part to use afterwards. Before the run, problems
 * are thrown as InvalidInput or SessionUnavailable; after it, a database error becomes an exit
 * status through session_failed.
 */
#include "cli/session_part.h"

#include "files/output_file.h"
#include "files/read_file.h"
#include "files/text.h"
#include "session/part.h"
#include "session/part_id.h"

namespace cli {

void print_session_part_help(std::ostream& out) {
    out << "\nSession:\n"
           "  --session FILE|URL     add the part to a session when the run succeeds: an SQLite file\n"
           "                         (made when missing) or postgresql://... (see vantrel-cli session)\n"
           "  --part ID              the part's ID, or a pattern such as Q{n}: the next free number\n";
}

int session_failed(Environment& env, const std::string& why) {
    return fail(env, EXIT_SESSION_FAILED, "Could not use the session! (" + why + ")");
}

std::optional<SessionPart> open_session_part(const measure::Measurement& m, const Options& opts,
                                             const work::RunSettings& run, const CurveExtras& extras) {
    const auto location = opts.value("session");
    const auto id = opts.value("part");
    if (!location) {
        if (id) {
            throw InvalidInput("--part needs --session FILE|URL");
        }
        return std::nullopt;
    }
    if (!id) {
        throw InvalidInput("--session needs --part ID (a name, or a pattern such as Q{n})");
    }
    if (const auto problem = session::id_problem(*id)) {
        throw InvalidInput("--part '" + shown(*id) + "': " + *problem);
    }
    // A file the run writes would replace the session's.
    if (!session::is_server_url(*location)) {
        // A server URL names no file, so only file sessions are compared, and "-" is standard
        // output. The check stands ahead of the opening, so a clash is refused before the database
        // is touched.
        for (const char* other : {"output", "plot", "report", "spice"}) {
            const auto path = opts.value(other);
            if (path && *path != "-" && files::same_file(*location, *path)) {
                throw InvalidInput("--session and --" + std::string(other) + " name the same file");
            }
        }
    }
    // The settings are worked out before the session is opened because mismatch compares them with
    // the session's; add_session_part later stores the part with the same ones. The session
    // pointer stays null until the opening succeeds.
    SessionPart part{nullptr, *id,
                     session::session_settings(m, run,
                                               extras.reference_path
                                                   ? std::optional(files::file_name(*extras.reference_path))
                                                   : std::nullopt,
                                               extras.tolerance_percent)};
    try {
        part.session = std::make_unique<session::Session>(*location, session::Access::Write);
        if (const auto why = part.session->mismatch(m.id, part.settings)) {
            throw InvalidInput("--session " + part.session->shown_location() + ": " + *why);
        }
        // A pattern has no ID to look up yet: Q{n} passes here and gets its number when the part
        // is added, while a plain Q7 that is taken is refused now.
        if (!session::pattern_of(*id) && part.session->has_part(*id)) {
            throw InvalidInput("--part " + shown(*id) + " is already in " + part.session->shown_location());
        }
    } catch (const session::DatabaseError& error) {
        throw SessionUnavailable(error.what());
    }
    return part;
}

int add_session_part(Environment& env, SessionPart& part, const measure::Measurement& m,
                     const work::RunSettings& run, const std::vector<measure::LabelledCurve>& curves,
                     const measure::Result& result, const CurveExtras& extras) {
    try {
        session::NewPart added;
        // A curve measurement is stored from `curves` and does not look at `result`; a
        // single-value one is stored from `result` and ignores `curves`.
        if (m.kind == measure::ResultKind::Curve) {
            added = session::part_of_work(run_work(m, run, curves, extras), part.id);
        } else {
            added = session::part_of_result(result, run, part.id);
        }
        // part.id may still be a pattern, so the message below prints done.id, the ID the part
        // really got.
        const session::AddedPart done = part.session->add_part(m.id, part.settings, added);
        env.err << "Part " << files::printable(done.id) << " added to "
                << files::printable(part.session->shown_location())
                << (done.bin ? ", bin " + files::printable(*done.bin) : "") << "\n";
        return EXIT_OK;
    } catch (const session::DatabaseError& error) {
        // The measurement is already done here, so a database failure is reported and returned as
        // a status instead of being thrown.
        return session_failed(env, error.what());
    }
}

} // namespace cli
