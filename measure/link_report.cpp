/*
 * Puts the state of the board link into text for the user: why an identity check failed, whether a
 * run was slower than the link explains, and what a lost run kept. link_allows estimates the
 * shortest time for the traffic, a LinkPace carries such an estimate beside the measured time, and
 * slow_link_text compares the two per point or per reading. The functions keep no state and do no
 * communication themselves; they work only from the values passed in.
 */
#include "measure/link_report.h"

#include "communication/commands.h"
#include "communication/serial_link.h"

#include <cctype>
#include <cstdio>

namespace measure {
namespace {

using Seconds = std::chrono::duration<double>;

std::string hex(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", byte);
    return text;
}

// "34 ms", "2.2 ms", "0.35 ms": two significant figures are all a timing like this is worth.
std::string milliseconds(Seconds time) {
    const double ms = time.count() * 1000;
    char text[32];
    // From 10 ms up, %.2g could switch to exponent form (340 would print as 3.4e+02), so whole
    // milliseconds are printed instead.
    std::snprintf(text, sizeof text, ms >= 10 ? "%.0f ms" : "%.2g ms", ms);
    return text;
}

} // namespace

// Picks the advice from three cases: no answer, a wrong byte followed by more, or a wrong byte
// alone. The caller must already know that the check failed, because a correct answer byte is not
// recognised here.
std::string check_failure_text(const CheckReply& reply, const OpeningWords& words) {
    const bool waited = reply.waited.count() > 0;
    const std::string after_wait =
        waited ? ", after a wait of " + std::to_string(reply.waited.count()) + " ms once the port opened"
               : "";
    if (!reply.answer) {
        // With no wait tried yet, a restart is the likeliest cause, so a wait is suggested before
        // power and cabling are mentioned.
        if (!waited) {
            return "the board did not answer the identity check within 0.2 s; it may be restarting after "
                   "the port opened (boards that restart when DTR rises take 0.5 to 3 s): try " +
                   std::string(words.wait_suggested);
        }
        return "the board did not answer the identity check within 0.2 s" + after_wait +
               "; if it is still restarting, wait longer (" + std::string(words.wait) +
               "); else check that it is powered, connected and running its firmware";
    }
    const std::string answered = "the board answered the identity check with " + hex(*reply.answer);
    if (reply.more > 0) {
        return answered + " and " + std::to_string(reply.more) + " more byte" + (reply.more == 1 ? "" : "s") +
               ", not " + hex(communication::MSG_CHECK) + after_wait +
               "; a board talks like this while it starts: it may be restarting after the port opened, so " +
               (waited ? "wait longer (" + std::string(words.wait) + ")"
                       : "try " + std::string(words.wait_suggested));
    }
    return answered + ", not " + hex(communication::MSG_CHECK) + after_wait +
           ": another device, or a board without the measuring firmware";
}

// Adds the wire time of all bytes to the conversion time of all readings, as if nothing overlapped
// and the host added no delay.
std::chrono::nanoseconds link_allows(std::size_t bytes, std::size_t readings, const BoardSettings& board) {
    const double wire = static_cast<double>(bytes) * communication::BITS_PER_BYTE / communication::BAUD_RATE;
    // Clamps the index into the divider table: a negative one becomes 0 before the unsigned cast,
    // which would otherwise make it huge, and one too large takes the last entry.
    const std::size_t index =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(board.prescaler_index, 0)),
                              communication::PRESCALER_DIVIDERS.size() - 1);
    const double conversion = board.average * communication::ADC_CYCLES_PER_CONVERSION *
                              communication::PRESCALER_DIVIDERS[index] / communication::ADC_KERNEL_CLOCK_HZ;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        Seconds(wire + static_cast<double>(readings) * conversion));
}

std::optional<std::string> slow_link_text(const LinkPace& pace, std::size_t points) {
    // A handful of exchanges says little about a link: a single wait for the operating system
    // can cost more than all of them.
    constexpr std::size_t FEWEST = 5;
    // Far above: twice what the link allows and 2 ms more, per unit. A bridge whose latency timer
    // is 1 ms stays below that; one at 16 ms is far above.
    constexpr double TIMES = 2.0;
    constexpr Seconds MARGIN{0.002};
    // A run without points, such as a single value, is judged per reading.
    const std::size_t units = points > 0 ? points : pace.readings;
    if (units < FEWEST || pace.taken <= std::chrono::nanoseconds{0}) {
        return std::nullopt;
    }
    const Seconds taken = Seconds(pace.taken) / static_cast<double>(units);
    const Seconds allowed = Seconds(pace.allowed) / static_cast<double>(units);
    // With 2.2 ms allowed the limit is 2 * 2.2 + 2 = 6.4 ms, so 34 ms per point is reported and 6
    // ms is not. The fixed margin keeps very short units from being reported over tiny delays.
    if (taken <= TIMES * allowed + MARGIN) {
        return std::nullopt;
    }
    const std::string unit = points > 0 ? "point" : "reading";
    std::string text =
        milliseconds(taken) + " per " + unit + "; the link allows " + milliseconds(allowed) + " — ";
    // The timer is named as the cause only when the system reports it above 1 ms.
    if (pace.latency_timer && pace.latency_timer->count() > 1) {
        text += "the port's USB-serial latency timer is " + std::to_string(pace.latency_timer->count()) +
                " ms, and every answer waits for it";
    } else {
        text += "a USB-serial latency timer is the usual cause";
    }
    return text + " (README: Slow sweeps)";
}

std::string lost_text(const std::string& detail, std::size_t finished, std::size_t planned) {
    std::string cause = "the connection failed";
    if (detail.find("the port went away") != std::string::npos) {
        cause = "the port went away";
    } else if (!detail.empty()) {
        cause = detail;
        // The cause opens the sentence in lower case, like the fixed causes. The cast matters
        // because tolower is undefined for a negative char.
        cause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause[0])));
    }
    if (planned <= 1) {
        return cause + " during the measurement; nothing kept";
    }
    // `finished` counts complete curves, so the interrupted one is the next: 3 of 5 gives "during
    // curve 4 of 5; curves 1–3 kept".
    const std::string during =
        " during curve " + std::to_string(finished + 1) + " of " + std::to_string(planned) + "; ";
    if (finished == 0) {
        return cause + during + "nothing kept";
    }
    if (finished == 1) {
        return cause + during + "curve 1 kept";
    }
    return cause + during + "curves 1–" + std::to_string(finished) + " kept";
}

} // namespace measure
