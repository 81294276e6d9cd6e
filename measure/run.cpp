#include "measure/run.h"

#include "communication/commands.h"
#include "communication/errors.h"
#include "communication/operations.h"

#include <condition_variable>
#include <mutex>
#include <string>

namespace measure {

using communication::LinkError;
using communication::SerialLink;
using communication::ValidationError;

void pause_for(std::chrono::milliseconds duration, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, duration, [] { return false; });
    if (stop.stop_requested()) {
        throw Stopped();
    }
}

namespace {

// How many read time-outs of quiet end the reading of late replies: one after a run cut short
// (its last answer is on its way), five (1 s) after a command was resent, whose first answer can
// come as late as the board was slow.
constexpr int QUIET_AFTER_STOP = 1;
constexpr int QUIET_AFTER_RESEND = 5;
// A port that never falls quiet (a board babbling) must not hold the run; beyond this many bytes
// the next run's device check sees what is wrong.
constexpr std::size_t MAX_DROPPED_BYTES = 4096;

void configure(SerialLink& ser, const BoardSettings& settings) {
    communication::remote_mode(ser);
    communication::set_prescaler(ser, settings.prescaler_index);
    if (settings.buffer) {
        communication::buffer_enable(ser);
    } else {
        communication::buffer_disable(ser);
    }
    communication::set_average(ser, settings.average);
}

// Reads and drops what the board sends until it has been quiet for `quiet_reads` read time-outs
// in a row (0: only what has already arrived, without waiting). Returns how many bytes came.
std::size_t drop_replies(SerialLink& link, int quiet_reads) {
    std::size_t dropped = 0;
    int quiet = 0;
    while (dropped < MAX_DROPPED_BYTES) {
        if (link.bytes_waiting() == 0) {
            if (quiet >= quiet_reads) {
                break;
            }
            if (!link.read_byte()) {
                ++quiet;
                continue;
            }
        } else {
            link.read_byte();
        }
        quiet = 0;
        ++dropped;
    }
    return dropped;
}

int quiet_reads_after(const RunLink& ser, int at_least) {
    return ser.resent() || !ser.out_of_step().empty() ? QUIET_AFTER_RESEND : at_least;
}

// After a failure the board may be gone; the reset and the reading of late replies are a
// courtesy, the close is what matters.
void release(SerialLink& raw, int quiet_reads) {
    try {
        communication::reset(raw);
        drop_replies(raw, quiet_reads);
    } catch (const LinkError&) {
    } catch (const Stopped&) {
        // The board stopped reading and a stop was requested: the reset cannot go out.
    } catch (const std::exception&) {
        // Whatever went wrong, the port is still released.
    }
    raw.close();
}

// A message for the user even when the exception brought none.
std::string what_of(const std::exception& error) {
    const std::string what = error.what();
    return what.empty() ? "an unexpected error" : what;
}

} // namespace

RunResult run_measurement(const RunRequest& request, const std::stop_token& stop) {
    std::unique_ptr<SerialLink> raw;
    try {
        if (stop.stop_requested()) {
            return {RunOutcome::Stopped, "Measurement stopped"};
        }
        raw = request.open(request.port);
    } catch (const LinkError& error) {
        return {RunOutcome::UnableToConnect, error.what()};
    } catch (const std::exception& error) {
        return {RunOutcome::Error, what_of(error)};
    }
    if (!raw) {
        return {RunOutcome::UnableToConnect, "the port could not be opened"};
    }
    // A write stuck on a board that stopped reading gives way to a stop request.
    raw->set_interruption([stop] {
        if (stop.stop_requested()) {
            throw Stopped();
        }
    });
    RunLink ser(*raw, stop);

    try {
        // Answers to an earlier run (killed, or stopped mid-exchange) are not answers to ours.
        drop_replies(*raw, 0);
        if (!communication::check_device(ser)) {
            raw->close();
            return {RunOutcome::Incompatible, "The board did not identify itself"};
        }
    } catch (const LinkError& error) {
        raw->close();
        return {RunOutcome::UnableToConnect, error.what()};
    } catch (const Stopped& stopped) {
        raw->close();
        return {RunOutcome::Stopped, stopped.what()};
    } catch (const std::exception& error) {
        raw->close();
        return {RunOutcome::Error, what_of(error)};
    }

    const Pause pause = [&stop](std::chrono::milliseconds duration) { pause_for(duration, stop); };
    try {
        if (request.on_checked) {
            request.on_checked();
        }
        configure(ser, request.settings);
        request.job(ser, pause);
        // Every command has had its answer: anything more answers nothing we sent.
        if (const std::size_t extra = ser.bytes_waiting(); extra > 0) {
            ser.set_out_of_step(std::to_string(extra) + " bytes arrived that answer no command");
        }
        communication::reset(ser);
        try {
            if (const std::size_t late = drop_replies(*raw, quiet_reads_after(ser, 0)); late > 0) {
                ser.set_out_of_step(std::to_string(late) + " bytes arrived after the last answer");
            }
        } catch (const LinkError&) {
            // Gone after the reset: every reading was in hand and judged already.
        }
        raw->close();
        if (!ser.out_of_step().empty()) {
            return {RunOutcome::OutOfStep,
                    "The replies fell out of step with the commands: " + ser.out_of_step()};
        }
        return {RunOutcome::Done, {}};
    } catch (const Stopped& stopped) {
        release(*raw, quiet_reads_after(ser, QUIET_AFTER_STOP));
        return {RunOutcome::Stopped, stopped.what()};
    } catch (const LinkError& error) {
        release(*raw, quiet_reads_after(ser, QUIET_AFTER_STOP));
        return {RunOutcome::ConnectionLost, error.what()};
    } catch (const ValidationError& error) {
        release(*raw, quiet_reads_after(ser, 0));
        return {RunOutcome::Failed, error.what()};
    } catch (const std::exception& error) {
        release(*raw, quiet_reads_after(ser, QUIET_AFTER_STOP));
        return {RunOutcome::Error, what_of(error)};
    }
}

} // namespace measure
