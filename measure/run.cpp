#include "measure/run.h"

#include "communication/commands.h"
#include "communication/errors.h"
#include "communication/operations.h"

#include <condition_variable>
#include <mutex>

namespace measure {

using communication::LinkError;
using communication::SerialLink;
using communication::ValidationError;

void StoppableLink::check() const {
    if (stop_.stop_requested()) {
        throw Stopped();
    }
}

void StoppableLink::write(std::span<const std::uint8_t> bytes) {
    if (owed_ == 0) {
        check();
    }
    for (const std::uint8_t byte : bytes) {
        if (owed_ > 0) {
            --owed_;
        } else if (byte == communication::MSG_SET_VOLTAGE[0] || byte == communication::MSG_SET_VOLTAGE[1]) {
            owed_ = 2;
        } else if (byte == communication::MSG_SET_PRES || byte == communication::MSG_SET_AVG) {
            owed_ = 1;
        }
    }
    inner_.write(bytes);
}

std::optional<std::uint8_t> StoppableLink::read_byte() {
    check();
    return inner_.read_byte();
}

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

// After a failure the board may be gone; the reset is a courtesy, the close is what matters.
void release(SerialLink& link) {
    try {
        communication::reset(link);
    } catch (const LinkError&) {
    }
    link.close();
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
    }
    StoppableLink ser(*raw, stop);

    try {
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
    }

    if (request.on_checked) {
        request.on_checked();
    }
    const Pause pause = [&stop](std::chrono::milliseconds duration) { pause_for(duration, stop); };
    try {
        configure(ser, request.settings);
        request.job(ser, pause);
        communication::reset(ser);
        raw->close();
        return {RunOutcome::Done, {}};
    } catch (const Stopped& stopped) {
        release(*raw);
        return {RunOutcome::Stopped, stopped.what()};
    } catch (const LinkError& error) {
        release(*raw);
        return {RunOutcome::ConnectionLost, error.what()};
    } catch (const ValidationError& error) {
        release(*raw);
        return {RunOutcome::Failed, error.what()};
    }
}

} // namespace measure
