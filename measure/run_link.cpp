/*
 * Passes a run's traffic through to the inner link while watching for a stop request, counting
 * bytes and readings, and recording signs that replies no longer match commands. A stop surfaces
 * as Stopped from a read, a wait or a write that begins a command. Doubtful replies are only
 * recorded, for the run to judge at its end, until too many data bytes in a row go missing.
 */
#include "measure/run_link.h"

#include "communication/commands.h"
#include "communication/errors.h"

#include <algorithm>

namespace measure {

using communication::ReplyEvent;

void RunLink::check() const {
    if (stop_.stop_requested()) {
        throw Stopped();
    }
}

void RunLink::write(std::span<const std::uint8_t> bytes) {
    if (owed_ == 0) {
        check();
    }
    for (const std::uint8_t byte : bytes) {
        // Argument bytes must be skipped here: one whose value equals a read command's code would
        // otherwise count as a reading and upset owed_. The count lives in a member because
        // arguments may come in a later write.
        if (owed_ > 0) {
            --owed_;
        } else {
            owed_ = communication::argument_bytes(byte);
            // Comparing with front and back relies on the read commands having contiguous,
            // ascending codes.
            if (byte >= communication::MSG_READ_VOLTAGE.front() &&
                byte <= communication::MSG_READ_VOLTAGE.back()) {
                ++traffic_.readings;
            }
        }
    }
    inner_.write(bytes);
    traffic_.bytes += bytes.size();
}

std::optional<std::uint8_t> RunLink::read_byte() {
    check();
    const std::optional<std::uint8_t> byte = inner_.read_byte();
    traffic_.bytes += byte ? 1 : 0;
    return byte;
}

void RunLink::idle(std::chrono::milliseconds duration) {
    constexpr std::chrono::milliseconds SLICE{50};
    while (duration.count() > 0) {
        check();
        const std::chrono::milliseconds slice = std::min(duration, SLICE);
        inner_.idle(slice);
        duration -= slice;
    }
    // Catches a stop made during the last slice; 120 ms waits as 50, 50 and 20.
    check();
}

void RunLink::set_out_of_step(const std::string& why) {
    // Keeps the first reason, since later mismatches may merely follow from it.
    if (out_of_step_.empty()) {
        out_of_step_ = why;
    }
}

void RunLink::notice(ReplyEvent event) {
    switch (event) {
    case ReplyEvent::Resent:
        resent_ = true;
        break;
    case ReplyEvent::DataByte:
        missing_in_a_row_ = 0;
        break;
    case ReplyEvent::DataTimedOut:
        // Counted as 0 by the reading, which is then not a measurement; and the byte may still
        // come, to be taken as the answer to a later command.
        set_out_of_step("a data byte of a reading did not arrive");
        if (++missing_in_a_row_ >= MAX_MISSING_DATA_BYTES) {
            throw communication::LinkError("The board stopped sending data (" +
                                           std::to_string(MAX_MISSING_DATA_BYTES) +
                                           " data bytes in a row did not arrive)");
        }
        break;
    case ReplyEvent::CodeOutOfRange:
        set_out_of_step("a reading was above 4095, which the board's converters cannot give");
        break;
    }
}

} // namespace measure
