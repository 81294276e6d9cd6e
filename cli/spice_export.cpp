/*
 * Turns curves into SPICE model cards and writes them to a file or to standard output.
 * read_spice_export settles the options first; the SpiceExport it returns has a path only when
 * cards are wanted, and without one both writers return EXIT_OK at once. write_run_cards fits a
 * card to each curve of a run, write_analysed_card a single card to the curves of several files.
 * Both collect their inputs completely before fitting and pass the outcome to write_cards, which
 * writes the text and chooses the exit status.
 */
#include "cli/spice_export.h"

#include "cli/output.h"
#include "files/output_file.h"
#include "files/text.h"
#include "work/model_card.h"

#include <cmath>

namespace cli {
namespace {

// "-" is standard output, which no file name reaches.
bool same_file(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") {
        return a == b;
    }
    return files::same_file(a, b);
}

// Gives "card VA_1" for one name and "cards VA_1, VA_2" for two.
std::string names_text(const std::vector<std::string>& names) {
    std::string text = names.size() == 1 ? "card " : "cards ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : ", ") + names[i];
    }
    return text;
}

// Needs spice.path to be set; both callers return earlier when it is not.
int write_cards(Environment& env, const SpiceExport& spice, const work::CardFile& file) {
    // Tested before the plain error, because a fit cut short by a stop would otherwise be reported
    // as a failed one. A stop that arrives after a successful fit leaves `error` empty and goes on
    // to the writing.
    if (!file.error.empty() && env.stop.stop_requested()) {
        return fail(env, stopped_status(env), "Stopped: no model card was fitted or written");
    }
    if (!file.error.empty()) {
        return fail(env, EXIT_FAILED, "No model card! (" + file.error + ")");
    }
    if (*spice.path == "-") {
        if (const auto error = write_stream(env.out, file.text)) {
            return output_failed(env, *error);
        }
    } else if (const auto error = files::write_output_file(*spice.path, file.text, env.stop)) {
        return fail(env, EXIT_OUTPUT_FAILED,
                    "Could not save the model! (" + *spice.path + ": " + *error + ")");
    } else {
        env.err << "Model saved as " << *spice.path << " (" << names_text(file.names) << ")\n";
    }
    // Comes after the writing, so the card is there even when the run then ends with EXIT_FAILED.
    // The warning is printed with or without accept_miss; the flag changes only the status.
    if (!file.miss.empty()) {
        // The best fit is written all the same; whether a miss fails the run is the user's call.
        env.err << "Warning: " << files::printable(file.miss) << "\n";
        if (!spice.accept_miss) {
            return fail(env, EXIT_FAILED, "The model misses its curves (--spice-accept-miss accepts it)");
        }
    }
    return EXIT_OK;
}

} // namespace

bool takes_spice(const measure::Measurement& measurement) {
    return spice::card_device(measurement.id) != spice::Device::none;
}

void print_spice_help(std::ostream& out) {
    out << "  --spice FILE.lib       write a SPICE model card of each curve, fitted to it, to FILE.lib\n"
           "  --spice-name NAME      the card's name; NAME_2, ... for a family's curves (default\n"
           "                         from the measurement and the curve's number, e.g. VA_1)\n"
           "  --spice-accept-miss    exit 0 when a card misses its curve by more than 2 % of full\n"
           "                         scale (the card is written either way; otherwise exit 5)\n";
}

void print_analyse_spice_help(std::ostream& out) {
    out << "  --spice FILE.lib       write one SPICE model card fitted to every curve of the files\n"
           "                         (curves of one part) to FILE.lib\n"
           "  --spice-name NAME      the card's name (default from the measurement or the part)\n"
           "  --spice-accept-miss    exit 0 when the card misses its curves by more than 2 % of full\n"
           "                         scale (the card is written either way; otherwise exit 5)\n";
}

SpiceExport read_spice_export(const Options& opts, const std::vector<OtherFile>& others) {
    SpiceExport spice;
    spice.path = opts.value("spice");
    const auto name = opts.value("spice-name");
    // The options that depend on --spice are refused without it rather than ignored, so a
    // forgotten --spice does not pass unnoticed.
    if (name && !spice.path) {
        throw InvalidInput("--spice-name needs --spice");
    }
    spice.accept_miss = opts.flag(std::string(SPICE_ACCEPT_MISS));
    if (spice.accept_miss && !spice.path) {
        throw InvalidInput("--spice-accept-miss needs --spice");
    }
    if (!spice.path) {
        return spice;
    }
    const std::string& path = *spice.path;
    if (path.empty()) {
        throw InvalidInput("--spice needs a file name");
    }
    if (const auto refused = refuse_unwritable("--spice", path)) {
        throw InvalidInput(*refused);
    }
    for (const auto& [what, other] : others) {
        // An empty path stands for a file that is not in use. Two "-" clash as well: --spice -
        // beside --output - would mix both texts on standard output.
        if (!other.empty() && same_file(path, other)) {
            throw InvalidInput("--spice and " + what + " name the same file" +
                               (path == "-" ? " (standard output)" : ""));
        }
    }
    if (name) {
        spice.name = spice::sanitize_name(*name);
        // An empty name in SpiceExport means the default names, so a name with nothing usable in
        // it has to be refused here; otherwise the cards would quietly get names the user did not
        // ask for.
        if (spice.name.empty()) {
            throw InvalidInput("--spice-name '" + *name + "' has no letter or digit to make a model name of");
        }
    }
    return spice;
}

void check_run_for_cards(const measure::Measurement& m, const measure::FormValues& values) {
    // A measurement without a sense field has nothing to check. Written as "not above 0", the test
    // refuses 0 and negative values, and also a NaN, for which a test of "<= 0" would be false.
    if (const measure::FieldInfo* sense = m.sense.y ? measure::field_with_key(m, *m.sense.y) : nullptr;
        sense && !(values[sense->key] > 0)) {
        throw InvalidInput("--spice needs --" + std::string(sense->option) +
                           " above 0: the card's circuit passes the current through it");
    }
}

int write_run_cards(Environment& env, const measure::Measurement& m, const work::RunSettings& run,
                    const std::vector<measure::LabelledCurve>& curves, const SpiceExport& spice) {
    // A run that left no curves is no failure here: no file is written and the status stays
    // EXIT_OK.
    if (!spice.path || curves.empty()) {
        return EXIT_OK;
    }
    // The curves with their own settings, as the window's model keeps them.
    work::Work work(m);
    work.start_run(run);
    for (const measure::LabelledCurve& labelled : curves) {
        work.add_curve(labelled.curve, labelled.label);
    }
    std::vector<spice::CurveInput> inputs;
    for (std::size_t i = 0; i < work.curves().size(); ++i) {
        // One unusable curve ends the export before any fit starts: if the second of three has a
        // problem, no card is written for the other two either.
        if (const auto problem = work::card_input_problem(work, i)) {
            return fail(env, EXIT_FAILED, "No model card! (" + *problem + ")");
        }
        inputs.push_back(work::card_input(work, i));
    }
    return write_cards(env, spice, work::cards_per_curve(inputs, spice.name, work::card_origin(), env.stop));
}

int write_analysed_card(Environment& env, const std::vector<std::pair<std::string, const work::Work*>>& files,
                        const SpiceExport& spice) {
    if (!spice.path) {
        return EXIT_OK;
    }
    std::vector<spice::CurveInput> inputs;
    spice::Device device = spice::Device::none;
    std::string first_measurement;
    for (const auto& [path, work] : files) {
        const measure::Measurement& m = work->measurement();
        const spice::Device kind = spice::card_device(m.id);
        // The first file passes because `device` is still none, and it sets the device for the
        // rest. Devices are compared, not measurement IDs, so files of different measurements can
        // share a card where card_device gives the same device for both.
        if (device != spice::Device::none && kind != device) {
            return fail(env, EXIT_INVALID_INPUT,
                        "Invalid input value! --spice fits one card to curves of one part; " + path +
                            " holds " + std::string(m.id) + " curves, the first file " + first_measurement +
                            " curves");
        }
        if (first_measurement.empty()) {
            first_measurement = std::string(m.id);
            device = kind;
        }
        for (std::size_t i = 0; i < work->curves().size(); ++i) {
            if (const auto problem = work::card_input_problem(*work, i)) {
                // A file that does not say a setting the card needs (a CSV) is given it here.
                const auto missing = work::missing_card_setting(*work, i);
                // Counts as invalid input, where write_run_cards returns EXIT_FAILED for the same
                // check, because the user can often supply the setting; when one is known to be
                // missing, the message names its option.
                return fail(env, EXIT_INVALID_INPUT,
                            "Invalid input value! --spice: " + path + ": " + *problem +
                                (missing ? ": give --" + *missing : ""));
            }
            inputs.push_back(work::card_input(*work, i));
            // One card's curves are numbered through all its files, as they are listed in it.
            inputs.back().number = static_cast<int>(inputs.size());
        }
    }
    return write_cards(env, spice, work::one_card(inputs, spice.name, work::card_origin(), env.stop));
}

} // namespace cli
