#pragma once

// The sweep's remedies for a real board's analogue side, as a link between the run and the
// board: after every set-point a pause before its readings (settle), before every DAC 0
// set-point that follows readings the DAC at 0 V for a while (dwell), and the order the sweeps
// walk their set-points in (direction). A run with none of them set goes without this link, so
// its bytes and their timing are exactly those of a plain sweep.

#include "communication/serial_link.h"
#include "measure/settings.h"

#include <vector>

namespace measure {

class SweepLink final : public communication::SerialLink {
public:
    SweepLink(communication::SerialLink& inner, const SweepOptions& options)
        : inner_(inner)
        , options_(options)
        , direction_(options.direction == Direction::down ? Direction::down : Direction::up) {}

    void write(std::span<const std::uint8_t> bytes) override;
    std::optional<std::uint8_t> read_byte() override;
    void close() override { inner_.close(); }
    std::size_t bytes_waiting() override { return inner_.bytes_waiting(); }
    void set_interruption(std::function<void()> check) override { inner_.set_interruption(std::move(check)); }
    void notice(communication::ReplyEvent event) override { inner_.notice(event); }
    std::chrono::nanoseconds now() const override { return inner_.now(); }
    void idle(std::chrono::milliseconds duration) override { inner_.idle(duration); }
    std::optional<std::chrono::milliseconds> latency_timer() override { return inner_.latency_timer(); }

    // The order of the sweep now under way: up or down (both is two sweeps, one of each).
    Direction direction() const { return direction_; }
    void set_direction(Direction direction) { direction_ = direction; }
    const SweepOptions& options() const { return options_; }
    // The time spent settling and dwelling: the run's pace leaves it out.
    std::chrono::nanoseconds waited() const { return waited_; }

private:
    void wait(int ms);
    communication::SerialLink& inner_;
    SweepOptions options_;
    Direction direction_;
    std::chrono::nanoseconds waited_{0};
    std::vector<std::uint8_t> held_; // a set-point command waiting for its code
    bool read_since_set_point_ = false;
};

// The order the sweep on `ser` walks its set-points: down when a SweepLink says so.
Direction sweep_direction(const communication::SerialLink& ser);

// Calls `sweep(direction)` once for each direction the run on `ser` asks for: up and then down
// for both, else once, with the link walking the set-points that way.
template <typename Sweep> void for_each_direction(communication::SerialLink& ser, Sweep&& sweep) {
    auto* link = dynamic_cast<SweepLink*>(&ser);
    if (link == nullptr || link->options().direction != Direction::both) {
        sweep(sweep_direction(ser));
        return;
    }
    for (const Direction direction : {Direction::up, Direction::down}) {
        link->set_direction(direction);
        sweep(direction);
    }
}

} // namespace measure
