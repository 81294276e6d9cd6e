#pragma once

// The text of a fitted card: comment lines that say where it came from and how well it fits,
// then the .model line.

#include "spice/model.h"

#include <string>
#include <string_view>

namespace spice {

// Who made the card and when; the front ends fill it in.
struct Origin {
    std::string program; // "vantrel"
    std::string version; // "0.1.0"
    std::string date;    // "2025-06-01"
};

// A SPICE model name from what the user typed: letters, digits and underscores, starting with a
// letter. Every run of other characters becomes one underscore; a name that would start with a
// digit or underscore gets "M" in front. Empty when nothing of the text is usable.
std::string sanitize_name(std::string_view text);

// The name of a card fitted to curve `number` of `measurement`: "VA_1", "NPN_TRANSFER_2", ...
std::string default_name(std::string_view measurement, int number);

// The card: comment lines (program and version, date, each curve's measurement, port and
// settings, the fit's quality, the values with their uncertainties, which values are defaults),
// then `.model NAME ...` with enough digits to reproduce the fit. Without a card (linear VA
// curves, or a model with an error) only comment lines: the resistances, or why there is none.
// `name` is used as given; pass it through sanitize_name first. Lines end in "\n".
std::string card_text(const Model& model, std::string_view name, const Origin& origin);

} // namespace spice
