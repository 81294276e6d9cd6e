/*
 * Turns a run's settings and outcome into the form a session stores. A part comes either from a
 * work with its curves, which also supplies the record and perhaps a verdict, or from a
 * single-point result, which supplies one parameter at most and leaves the record unset. The
 * caller chooses the ID in both cases.
 */
#include "session/part.h"

#include "files/numbers.h"
#include "record/settings.h"

namespace session {

record::Settings session_settings(const measure::Measurement& measurement, const work::RunSettings& run,
                                  const std::optional<std::string>& reference,
                                  const std::optional<double>& tolerance) {
    record::Settings settings = record::settings_of(measurement, run.values, run.board);
    if (measurement.family && run.stepped.size() > 1) {
        // The pointer is used unchecked below, so the family's stepped key must name a field of
        // this measurement. The joined list then replaces any single value already stored under
        // that option.
        const measure::FieldInfo* field = measure::field_with_key(measurement, measurement.family->stepped);
        std::string values;
        for (double value : run.stepped) {
            values += (values.empty() ? "" : ",") + files::format_number(value);
        }
        settings[std::string(field->option)] = values;
    }
    if (reference) {
        settings["reference"] = *reference;
    }
    if (tolerance) {
        settings["tolerance"] = *tolerance;
    }
    return settings;
}

std::optional<std::string> verdict_text(work::Verdict verdict) {
    switch (verdict) {
    case work::Verdict::Pass:
        return "pass";
    case work::Verdict::Fail:
        return "fail";
    case work::Verdict::CannotCompare:
        return "cannot compare";
    case work::Verdict::None:
        // No comparison result is stored as an absent verdict, not as a text.
        break;
    }
    return std::nullopt;
}

NewPart part_of_work(const work::Work& work, const std::string& id) {
    NewPart part;
    part.id = id;
    const auto& curves = work.curves();
    if (!curves.empty()) {
        part.port = curves.front().port;
        part.date = curves.front().date;
        if (const auto& comparison = curves.front().comparison) {
            part.verdict = verdict_text(work::verdict_of(*comparison));
        }
    }
    part.record = record::write_record(work.to_record());
    for (std::size_t i = 0; i < curves.size(); ++i) {
        for (const analysis::Parameter& p : work.parameters(i)) {
            // Numbers start at 1 and appear only with several curves, so beta stays "beta" for one
            // curve and becomes "beta@1" and "beta@2" for two.
            const std::string name = curves.size() > 1 ? p.name + "@" + std::to_string(i + 1) : p.name;
            part.parameters.push_back({name, p.value, p.uncertainty, p.unit, p.model, p.note});
        }
    }
    return part;
}

NewPart part_of_result(const measure::Result& result, const work::RunSettings& run, const std::string& id) {
    NewPart part;
    part.id = id;
    part.port = run.port;
    part.date = run.date;
    const auto add = [&part](const char* name, double value, const analysis::ResultLine& line,
                             const char* unit) {
        // A result with a warning keeps its parameter but loses its value, and the warning's text
        // goes into the note to say why.
        part.parameters.push_back({name, line.warning ? std::nullopt : std::optional(value), line.uncertainty,
                                   unit, "single-point", line.warning ? line.text : ""});
    };
    // A result of any other kind adds no parameter, leaving a part with just its ID, port and
    // date.
    if (const auto* beta = std::get_if<measure::BetaResult>(&result)) {
        add("beta", static_cast<double>(beta->beta), analysis::beta_uncertainty(*beta), "");
    } else if (const auto* h11 = std::get_if<measure::H11Result>(&result)) {
        add("h11", h11->h11, analysis::h11_uncertainty(*h11), "ohm");
    }
    return part;
}

} // namespace session
