#pragma once

// Wraps a real or simulated link and keeps a copy of every byte written through it, so a test
// can check the exact bytes a whole run sent, and whether the link was closed.

#include "communication/serial_link.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace testing_support {

struct Recording {
    std::vector<std::uint8_t> written;
    bool closed = false;
    std::mutex mutex; // the run writes from its worker thread while a test may look

    std::vector<std::uint8_t> bytes() {
        std::lock_guard lock(mutex);
        return written;
    }
    bool was_closed() {
        std::lock_guard lock(mutex);
        return closed;
    }
};

class RecordingLink : public communication::SerialLink {
public:
    RecordingLink(std::unique_ptr<communication::SerialLink> inner, std::shared_ptr<Recording> recording)
        : inner_(std::move(inner))
        , recording_(std::move(recording)) {}

    // Called on the writing thread after each write has gone through (fault injection, signals).
    std::function<void(std::span<const std::uint8_t> bytes)> after_write;

    void write(std::span<const std::uint8_t> bytes) override {
        {
            std::lock_guard lock(recording_->mutex);
            recording_->written.insert(recording_->written.end(), bytes.begin(), bytes.end());
        }
        inner_->write(bytes);
        if (after_write) {
            after_write(bytes);
        }
    }
    std::optional<std::uint8_t> read_byte() override { return inner_->read_byte(); }
    std::size_t bytes_waiting() override { return inner_->bytes_waiting(); }
    void set_interruption(std::function<void()> check) override {
        inner_->set_interruption(std::move(check));
    }
    void notice(communication::ReplyEvent event) override { inner_->notice(event); }
    std::chrono::nanoseconds now() const override { return inner_->now(); }
    void idle(std::chrono::milliseconds duration) override { inner_->idle(duration); }
    std::optional<std::chrono::milliseconds> latency_timer() override { return inner_->latency_timer(); }
    void close() override {
        inner_->close();
        std::lock_guard lock(recording_->mutex);
        recording_->closed = true;
    }

private:
    std::unique_ptr<communication::SerialLink> inner_;
    std::shared_ptr<Recording> recording_;
};

} // namespace testing_support
