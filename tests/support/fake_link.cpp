#include "fake_link.h"

#include "communication/errors.h"

#include <cstdio>

namespace testing_support {

FakeLink& FakeLink::reply(std::initializer_list<std::uint8_t> bytes) {
    for (auto b : bytes) {
        script_.emplace_back(b);
    }
    return *this;
}

FakeLink& FakeLink::timeout(int count) {
    for (int i = 0; i < count; ++i) {
        script_.emplace_back(std::nullopt);
    }
    return *this;
}

FakeLink& FakeLink::reading(int code) {
    return reply({0x06, static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)});
}

FakeLink& FakeLink::readings(std::initializer_list<int> codes) {
    for (int c : codes) {
        reading(c);
    }
    return *this;
}

void FakeLink::write(std::span<const std::uint8_t> bytes) {
    if (fail_after_bytes >= 0 && static_cast<long>(written.size() + bytes.size()) > fail_after_bytes) {
        throw communication::LinkError("fake link unplugged");
    }
    written.insert(written.end(), bytes.begin(), bytes.end());
    writes.emplace_back(bytes.begin(), bytes.end());
}

std::optional<std::uint8_t> FakeLink::read_byte() {
    ++reads;
    if (script_.empty()) {
        return when_empty ? when_empty() : std::nullopt;
    }
    auto next = script_.front();
    script_.pop_front();
    return next;
}

std::string hex(const Bytes& bytes) {
    std::string out;
    char buf[4];
    for (auto b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        if (!out.empty()) {
            out += ' ';
        }
        out += buf;
    }
    return out;
}

} // namespace testing_support
