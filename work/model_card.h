#pragma once

// Circuit-simulator model cards of stored curves, as both front ends write them: each curve
// handed to the fit with its own settings (its resistors, the gate voltage it was measured at,
// the multipliers undone), and the text of the file the cards go into.

#include "spice/card.h"
#include "spice/model.h"
#include "work/work.h"

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace work {

// Who made the cards and when: this program, its version and today's date (UTC).
spice::Origin card_origin();

// Why stored curve `index` cannot be fitted as its settings stand: a measurement that gives no
// card, a resistor or gate voltage they do not hold (the option that gives it is named), a
// multiplier of 0. Empty when it can be.
std::optional<std::string> card_input_problem(const Work& work, std::size_t index);

// The settings of `m` a card of its curves needs, as the form names them: the resistor the
// current was read across, the base resistor of an NPN, the gate voltage an N-MOS output curve
// was held at. Empty for a measurement that gives no card.
std::vector<const measure::FieldInfo*> card_settings(const measure::Measurement& m);

// The setting of card_settings that stored curve `index` lacks (its option's name); empty when
// it holds them all.
std::optional<std::string> missing_card_setting(const Work& work, std::size_t index);

// Stored curve `index` as the fit takes it: its points in the procedures' units (the multipliers
// it was stored with undone), its circuit, number (index + 1), port and settings. Check
// card_input_problem first.
spice::CurveInput card_input(const Work& work, std::size_t index);

struct CardFile {
    std::string text;               // the whole file; empty when `error` is set
    std::string error;              // why no file: the first curve that gives no card, and why
    std::vector<std::string> names; // the names the cards were given, in order
    // Set when a card misses its curves by more than spice::MISS_PERCENT of full scale: which card
    // and by how much ("card VA_1 misses its curves by 3.41 % of full scale (more than 2 %)"). The
    // file is still written; the front ends warn.
    std::string miss;
};

// One card per curve, each fitted to its curve alone, one after another in one file. `name`
// (already sanitised) names the card of a single curve; with several curves, card k is
// "<name>_<its curve's number>". An empty `name` gives each card its default name.
// A stop request ends the fit under way: no file, `error` says the fit was stopped.
CardFile cards_per_curve(const std::vector<spice::CurveInput>& curves, const std::string& name,
                         const spice::Origin& origin, const std::stop_token& stop = {});

// One card fitted to every curve together (curves of one part). An empty `name` names it after
// the curve's measurement and number for a single curve, after the kind of part for several.
CardFile one_card(const std::vector<spice::CurveInput>& curves, const std::string& name,
                  const spice::Origin& origin, const std::stop_token& stop = {});

} // namespace work
