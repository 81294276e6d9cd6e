/*
 * Queues answers for reads, logs what is written and turns that log back into commands. One
 * decoder, decode_one, serves both the text helpers used in assertions and ModelLink, so both
 * split the byte stream alike. A FakeLink read takes bytes from arrived_, then script_, then
 * when_empty. ModelLink adds to script_ as it decodes read commands, which is how its computed
 * answers reach the same read path.
 */
#include "fake_link.h"

#include "communication/commands.h"
#include "communication/errors.h"

#include <cstdio>

namespace testing_support {
namespace {

using namespace communication;

// Inverse of the set-point encoding: the smallest whole mV whose code is `code`.
int code_to_set_point(int code) {
    // Adding DAC_CODES - 1 makes the integer division round up; plain truncation would give 1 mV
    // less whenever there is a remainder.
    return (code * FULL_SCALE_MV + DAC_CODES - 1) / DAC_CODES;
}

std::string hex_byte(std::uint8_t b) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", b);
    return buf;
}

// Number of argument bytes that follow a command byte.
std::size_t argument_length(std::uint8_t op) {
    if (op == MSG_SET_VOLTAGE[0] || op == MSG_SET_VOLTAGE[1]) {
        return 2;
    }
    if (op == MSG_SET_PRES || op == MSG_SET_AVG) {
        return 1;
    }
    return 0;
}

struct Decoded {
    std::string text;
    int dac = -1; // DAC channel for a set-point, else -1
    int mv = 0;
    int adc = -1; // ADC channel for a read command, else -1
};

// Decodes one command at `pos`; empty when it is not complete yet.
std::optional<Decoded> decode_one(const Bytes& w, std::size_t& pos) {
    const std::uint8_t op = w[pos];
    const std::size_t args = argument_length(op);
    // The last argument sits at pos + args, so that index must exist: a set-point at 0 needs three
    // bytes, and with two, 0 + 2 >= 2 reports it incomplete. pos must be inside w on entry and
    // stays unchanged here, so the caller can retry or show the byte.
    if (pos + args >= w.size()) {
        return std::nullopt;
    }
    Decoded d;
    for (int ch = 0; ch < 2; ++ch) {
        if (op == MSG_SET_VOLTAGE[static_cast<std::size_t>(ch)]) {
            // Low byte first: arguments 00 10 give 0x1000, code 4096.
            const int code = w[pos + 1] | (w[pos + 2] << 8);
            d.dac = ch;
            d.mv = code_to_set_point(code);
            d.text = "DAC" + std::to_string(ch) + "=" + std::to_string(d.mv);
        }
    }
    for (int ch = 0; ch < 4; ++ch) {
        if (op == MSG_READ_VOLTAGE[static_cast<std::size_t>(ch)]) {
            d.adc = ch;
            d.text = "ADC" + std::to_string(ch);
        }
    }
    if (op == MSG_CHECK) {
        d.text = "CHECK";
    } else if (op == MSG_REMOTE) {
        d.text = "REMOTE";
    } else if (op == MSG_SET_PRES) {
        d.text = "PRES " + std::to_string(w[pos + 1]);
    } else if (op == MSG_SET_AVG) {
        d.text = "AVG " + std::to_string(w[pos + 1]);
    } else if (op == MSG_BUFF_EN) {
        d.text = "BUF ON";
    } else if (op == MSG_BUFF_DIS) {
        d.text = "BUF OFF";
    } else if (op == MSG_RESET) {
        // Set-points and reads already have their text from the loops above, so only an unknown
        // byte gets here; it counts as having no arguments, and decoding resumes at the next byte.
        d.text = "RESET";
    } else if (d.text.empty()) {
        d.text = "?" + hex_byte(op);
    }
    pos += 1 + args;
    return d;
}

} // namespace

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

FakeLink& FakeLink::arrived(std::initializer_list<std::uint8_t> bytes) {
    arrived_.insert(arrived_.end(), bytes.begin(), bytes.end());
    return *this;
}

FakeLink& FakeLink::reading(int code) {
    // Code 0x1234 is queued as 06 34 12; bits above the sixteenth are dropped.
    return reply({0x06, static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)});
}

FakeLink& FakeLink::readings(std::initializer_list<int> codes) {
    for (int c : codes) {
        reading(c);
    }
    return *this;
}

void FakeLink::write(std::span<const std::uint8_t> bytes) {
    // Checked before recording, so a refused write leaves no trace. With a limit of 3, a first
    // 2-byte write passes and a second throws (4 > 3), leaving two bytes in written; reaching the
    // limit exactly is allowed.
    if (fail_after_bytes >= 0 && static_cast<long>(written.size() + bytes.size()) > fail_after_bytes) {
        throw communication::LinkError("fake link unplugged");
    }
    written.insert(written.end(), bytes.begin(), bytes.end());
    writes.emplace_back(bytes.begin(), bytes.end());
}

std::optional<std::uint8_t> FakeLink::read_byte() {
    // Counts time-outs as well as bytes.
    ++reads;
    if (!arrived_.empty()) {
        const std::uint8_t byte = arrived_.front();
        arrived_.pop_front();
        return byte;
    }
    if (script_.empty()) {
        return when_empty ? when_empty() : std::nullopt;
    }
    auto next = script_.front();
    script_.pop_front();
    return next;
}

void ModelLink::write(std::span<const std::uint8_t> bytes) {
    FakeLink::write(bytes);
    // decoded_ is an offset into written that stops at an incomplete command, so one split over
    // several writes is decoded once its last byte arrives. Clearing written between writes would
    // break that offset.
    while (decoded_ < written.size()) {
        const auto d = decode_one(written, decoded_);
        if (!d) {
            break;
        }
        if (d->dac >= 0) {
            dac_mv[static_cast<std::size_t>(d->dac)] = d->mv;
        }
        if (d->adc >= 0) {
            // adc must be set before a read command is written. It sees set-points decoded
            // earlier, even from the same write.
            reading(adc(d->adc, dac_mv));
        }
    }
}

std::string hex(const Bytes& bytes) {
    std::string out;
    for (auto b : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += hex_byte(b);
    }
    return out;
}

std::vector<std::string> commands(const Bytes& written) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < written.size()) {
        const auto d = decode_one(written, pos);
        if (!d) {
            // pos still points at the command byte, and breaking is needed because it would never
            // advance.
            out.push_back("?" + hex_byte(written[pos]) + "...");
            break;
        }
        out.push_back(d->text);
    }
    return out;
}

std::vector<int> set_points(const Bytes& written, int dac) {
    std::vector<int> out;
    std::size_t pos = 0;
    while (pos < written.size()) {
        const auto d = decode_one(written, pos);
        if (!d) {
            break;
        }
        // Other commands carry dac -1, so pass only 0 or 1; -1 would collect their zero mv values.
        if (d->dac == dac) {
            out.push_back(d->mv);
        }
    }
    return out;
}

} // namespace testing_support
