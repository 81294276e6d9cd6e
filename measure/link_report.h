#pragma once

// What a run found out about the link to a real board, in the words both front ends show: why the
// identity check failed (a board restarting after the port opened, or another device), how long
// each point took against what the link allows, and what a run that lost its board kept.

#include "measure/settings.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace measure {

// A board that restarts when its port opens is deaf for 0.5 to 3 s; this wait covers most.
inline constexpr std::chrono::milliseconds SUGGESTED_OPEN_WAIT{2000};

// What the identity check got.
struct CheckReply {
    std::optional<std::uint8_t> answer;  // the byte read; empty when none came within the time-out
    std::size_t more = 0;                // bytes that had arrived after it by then
    std::chrono::milliseconds waited{0}; // the wait after opening, before the check
};

// How a front end names the opening settings: the command line its options, the window its
// port settings.
struct OpeningWords {
    std::string_view wait;           // "--open-wait"
    std::string_view wait_suggested; // "--open-wait 2000"
    std::string_view dtr_raised;     // "--dtr on"
};
inline constexpr OpeningWords COMMAND_LINE_WORDS{"--open-wait", "--open-wait 2000", "--dtr on"};
inline constexpr OpeningWords WINDOW_WORDS{"the Wait after opening (Port settings, beside the port)",
                                           "a Wait after opening of 2000 ms (Port settings, beside the port)",
                                           "DTR raised and kept (Port settings)"};

// Why the check failed and what to try: a silent board may be restarting after the port opened;
// a wrong answer is another device, unless more bytes came with it, which is how a board that is
// still starting talks.
std::string check_failure_text(const CheckReply& reply, const OpeningWords& words);

// The time a run's exchanges took against what the link allows.
struct LinkPace {
    std::chrono::nanoseconds taken{
        0}; // from the first command of the job to its last answer, pauses left out
    std::chrono::nanoseconds allowed{0}; // its bytes at 115200 baud and its readings' conversions
    std::size_t readings = 0;            // read commands sent
    std::optional<std::chrono::milliseconds> latency_timer; // the port's, where the system tells
};

// What the link allows for `bytes` on the wire both ways and `readings` readings with `board`'s
// clock divider and averaging.
std::chrono::nanoseconds link_allows(std::size_t bytes, std::size_t readings, const BoardSettings& board);

// "34 ms per point; the link allows 2.2 ms — a USB-serial latency timer is the usual cause
// (README: Slow sweeps)" when the run took far longer than the link allows; empty otherwise, and
// for a run too short to judge. Per point over `points` measured, or per reading when it measured
// none (a single value).
std::optional<std::string> slow_link_text(const LinkPace& pace, std::size_t points);

// What a run that lost its board kept: "the port went away during curve 4 of 5; curves 1–3 kept".
// `detail` is the link's own message (its cause); `finished` of `planned` curves were complete
// (a plain run plans one).
std::string lost_text(const std::string& detail, std::size_t finished, std::size_t planned);

} // namespace measure
