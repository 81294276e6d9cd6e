#include "measure/run.h"

#include "measure/sweep_link.h"

#include "communication/commands.h"
#include "communication/errors.h"
#include "communication/operations.h"

#include <condition_variable>
#include <cstdio>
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

// The link as the identity check sees it: it keeps the last reply, or that none came, so that a
// failed check can say which.
class IdentityReply final : public SerialLink {
public:
    explicit IdentityReply(SerialLink& inner)
        : inner_(inner) {}
    void write(std::span<const std::uint8_t> bytes) override { inner_.write(bytes); }
    std::optional<std::uint8_t> read_byte() override {
        reply_ = inner_.read_byte();
        return reply_;
    }
    void close() override { inner_.close(); }
    std::size_t bytes_waiting() override { return inner_.bytes_waiting(); }
    void set_interruption(std::function<void()> check) override { inner_.set_interruption(std::move(check)); }
    void notice(communication::ReplyEvent event) override { inner_.notice(event); }

    const std::optional<std::uint8_t>& reply() const { return reply_; }

    // Why the check failed, in the user's words.
    std::string why_not() const {
        char text[96];
        if (reply_) {
            std::snprintf(text, sizeof text, "the board answered the identity check with 0x%02x, not 0x%02x",
                          *reply_, communication::MSG_CHECK);
        } else {
            std::snprintf(text, sizeof text, "the board did not answer the identity check within %g s",
                          static_cast<double>(communication::READ_TIMEOUT.count()) / 1000);
        }
        return text;
    }

private:
    SerialLink& inner_;
    std::optional<std::uint8_t> reply_;
};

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
        if (request.open_wait.count() > 0) {
            if (request.on_waiting) {
                request.on_waiting();
            }
            ser.idle(request.open_wait);
        }
        // Answers to an earlier run (killed, or stopped mid-exchange) are not answers to ours.
        drop_replies(*raw, 0);
        IdentityReply checked(ser);
        if (!communication::check_device(checked)) {
            // What else had come by then tells a board still starting from another device.
            const CheckReply reply{checked.reply(), checked.reply() ? raw->bytes_waiting() : 0,
                                   request.open_wait};
            raw->close();
            return {RunOutcome::Incompatible, checked.why_not(), reply};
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

    // Settling, dwelling or the other direction: the job goes through a SweepLink. Without them it
    // talks to the run's link directly, so nothing differs from a plain sweep.
    std::optional<SweepLink> sweep;
    if (request.settings.sweep != SweepOptions{}) {
        sweep.emplace(ser, request.settings.sweep);
    }
    // The job is timed on the link's clock, its pauses (and its settling and dwelling) left out.
    std::optional<std::chrono::nanoseconds> begun;
    std::chrono::nanoseconds paused{0};
    const Pause pause = [&](std::chrono::milliseconds duration) {
        const std::chrono::nanoseconds before = ser.now();
        try {
            pause_for(duration, stop);
        } catch (...) {
            paused += ser.now() - before;
            throw;
        }
        paused += ser.now() - before;
    };
    const auto pace = [&] {
        LinkPace measured;
        if (begun) {
            measured.taken =
                ser.now() - *begun - paused - (sweep ? sweep->waited() : std::chrono::nanoseconds{0});
            measured.readings = ser.traffic().readings;
            measured.allowed = link_allows(ser.traffic().bytes, ser.traffic().readings, request.settings);
            measured.latency_timer = raw->latency_timer();
        }
        return measured;
    };
    try {
        if (request.on_checked) {
            request.on_checked();
        }
        configure(ser, request.settings);
        ser.reset_traffic();
        begun = ser.now();
        if (sweep) {
            request.job(*sweep, pause);
        } else {
            request.job(ser, pause);
        }
        const LinkPace done = pace();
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
                    "The replies fell out of step with the commands: " + ser.out_of_step(),
                    {},
                    done};
        }
        return {RunOutcome::Done, {}, {}, done};
    } catch (const Stopped& stopped) {
        const LinkPace stopped_pace = pace();
        release(*raw, quiet_reads_after(ser, QUIET_AFTER_STOP));
        return {RunOutcome::Stopped, stopped.what(), {}, stopped_pace};
    } catch (const LinkError& error) {
        const LinkPace lost_pace = pace();
        release(*raw, quiet_reads_after(ser, QUIET_AFTER_STOP));
        return {RunOutcome::ConnectionLost, error.what(), {}, lost_pace};
    } catch (const ValidationError& error) {
        const LinkPace failed_pace = pace();
        release(*raw, quiet_reads_after(ser, 0));
        return {RunOutcome::Failed, error.what(), {}, failed_pace};
    } catch (const std::exception& error) {
        release(*raw, quiet_reads_after(ser, QUIET_AFTER_STOP));
        return {RunOutcome::Error, what_of(error)};
    }
}

} // namespace measure
