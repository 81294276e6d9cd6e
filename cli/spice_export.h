#pragma once

// --spice FILE.lib and --spice-name NAME: circuit-simulator model cards. A measurement writes one
// card per curve it measured; `analyse` one card fitted to every curve of the files it was given
// (curves of one part). Paths are checked before anything is measured or read.

#include "cli/app.h"
#include "cli/options.h"
#include "measure/family.h"
#include "measure/measurements.h"
#include "work/work.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

inline constexpr const char* SPICE_OPTIONS[] = {"spice", "spice-name"};
// The flag that lets a card that misses its curves end the run with EXIT_OK.
inline constexpr std::string_view SPICE_ACCEPT_MISS = "spice-accept-miss";

// Whether the measurement's curves give a model card (VA, NPN and N-MOS transfer and output).
bool takes_spice(const measure::Measurement& measurement);
// The two options' lines of a measurement's --help, and of analyse's.
void print_spice_help(std::ostream& out);
void print_analyse_spice_help(std::ostream& out);

struct SpiceExport {
    std::optional<std::string> path; // empty: no cards; "-" standard output
    std::string name;                // sanitised; empty: the default names
    bool accept_miss = false;        // a card that misses its curves is no failure
};

// Another file the command reads or writes, which --spice must not name: what it is ("--output",
// "FILE") and its path ("-": standard output).
using OtherFile = std::pair<std::string, std::string>;

// Reads and checks --spice and --spice-name: the path is no directory, its folder exists and it
// names none of `others`; the name has something a model name can be made of. InvalidInput.
SpiceExport read_spice_export(const Options& opts, const std::vector<OtherFile>& others);

// What a run's cards need that the measurement's rules allow otherwise: the current read across a
// resistor above 0, multipliers other than 0. InvalidInput, before anything is measured.
void check_run_for_cards(const measure::Measurement& measurement, const measure::FormValues& values);

// After a run whose (scaled) curves were written, or a family stopped part-way: one card per
// curve. EXIT_FAILED with the reason when a curve gives no card (and nothing is written), or when
// a written card misses its curve by more than spice::MISS_PERCENT without `accept_miss`,
// EXIT_OUTPUT_FAILED when the file cannot be written, otherwise EXIT_OK. A stop request ends the
// fit (one requested before it, as for a stopped family, ends it at once): nothing is written,
// and the stop's status is returned; so too when it ends a wait for a FIFO's reader.
int write_run_cards(Environment& env, const measure::Measurement& measurement, const work::RunSettings& run,
                    const std::vector<measure::LabelledCurve>& curves, const SpiceExport& spice);

// One card fitted to every curve of the analysed files. EXIT_INVALID_INPUT when the files' curves
// are no curves of one part or their settings lack what the card needs (said per file),
// EXIT_FAILED when the fit gives no card or (without `accept_miss`) a card that misses, EXIT_OUTPUT_FAILED
// when the file cannot be written, the stop's status when a stop request ended the fit or a wait for a FIFO's
// reader.
int write_analysed_card(Environment& env, const std::vector<std::pair<std::string, const work::Work*>>& files,
                        const SpiceExport& spice);

} // namespace cli
