#include "sim/pty_server.h"

#include "sim/circuits.h"
#include "sim/firmware.h"
#include "sim/lot.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace sim {
namespace {

// How long the loop sleeps at most before it looks at the stop flag again.
constexpr std::chrono::milliseconds IDLE_POLL{50};

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Decimal, leading zeros and all ("0300" is 300); a byte may also be written in hex as 0x42.
long long parse_number(const std::string& option, const std::string& text, long long low, long long high) {
    std::string_view digits = text;
    int base = 10;
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        digits.remove_prefix(2);
        base = 16;
    } else if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    long long value = 0;
    const char* end = digits.data() + digits.size();
    const auto [used, error] = std::from_chars(digits.data(), end, value, base);
    const bool whole = !digits.empty() && digits.front() != '-' && error == std::errc() && used == end;
    if (!whole || value < low || value > high) {
        throw std::invalid_argument(option + " needs a number from " + std::to_string(low) + " to " +
                                    std::to_string(high) + ", not \"" + text + "\"");
    }
    return value;
}

// Owns a file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1)
        : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

Time since(std::chrono::steady_clock::time_point origin) {
    return std::chrono::duration_cast<Time>(std::chrono::steady_clock::now() - origin);
}

} // namespace

std::string board_sim_usage() {
    std::string models;
    for (const std::string& name : circuit_names()) {
        models += (models.empty() ? "" : ", ") + name;
    }
    return "usage: vantrel-board-sim [--model NAME] [--seed N] [--part-seed N] [--silent]\n"
           "                         [--identity BYTE]\n"
           "                         [--ack-delay-ms MS] [--stray-bytes N] [--unplug-after N]\n"
           "                         [--no-data-after N] [--drop-data-byte-after N] [--paced]\n"
           "       vantrel-board-sim --help | --version\n"
           "Serves a simulated measuring board on a pseudo-terminal and prints its device path.\n"
           "Models: " +
           models + " (default diode).\n";
}

std::string board_sim_help() {
    return board_sim_usage() +
           "\nOptions:\n"
           "  --model NAME            the component on the board (see Models), with or without sim:\n"
           "  --seed N                seed of the ADC noise, 0 to 9223372036854775807 (default 1);\n"
           "                          the same seed gives the same bytes\n"
           "  --part-seed N           the component is part N of a lot, 0 to 9223372036854775807:\n"
           "                          beta within 25 %, Is within 30 %, the threshold within 5 % of\n"
           "                          the nominal part's; the same N gives the same part\n"
           "  --silent                never answer (a board that is not there)\n"
           "  --identity BYTE         answer the identity check with BYTE instead of the right one\n"
           "  --ack-delay-ms MS       send each acknowledge MS milliseconds late (0 to 60000)\n"
           "  --stray-bytes N         send N stray bytes before each acknowledge (0 to 1000)\n"
           "  --unplug-after N        close the terminal after receiving N bytes, as if unplugged\n"
           "  --no-data-after N       after N reads, acknowledge read commands but send no data bytes\n"
           "  --drop-data-byte-after N\n"
           "                          after N reads, leave out one data byte, once\n"
           "  --paced                 answer at 115200 baud and with the ADC's conversion time\n"
           "  -h, --help              print this help and exit\n"
           "  --version               print the version and exit\n"
           "Numbers are decimal, leading zeros and all (0300 is 300); a byte may also be written in\n"
           "hex, as 0x42.\n";
}

BoardSimOptions parse_board_sim_options(const std::vector<std::string>& args) {
    BoardSimOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) {
                throw std::invalid_argument(option + " needs a value");
            }
            return args[++i];
        };
        if (option == "--model") {
            options.model = value();
            if (options.model.starts_with("sim:")) {
                options.model.erase(0, 4);
            }
            if (!make_circuit(options.model)) {
                throw std::invalid_argument("unknown model \"" + options.model + "\"");
            }
        } else if (option == "--seed") {
            // The same range as the command line's --seed, so any seed used there can be served here.
            options.seed = static_cast<std::uint64_t>(parse_number(option, value(), 0, LLONG_MAX));
        } else if (option == "--part-seed") {
            options.part_seed = static_cast<std::uint64_t>(parse_number(option, value(), 0, LLONG_MAX));
        } else if (option == "--silent") {
            options.faults.silent = true;
        } else if (option == "--identity") {
            options.faults.identity = static_cast<std::uint8_t>(parse_number(option, value(), 0, 255));
        } else if (option == "--ack-delay-ms") {
            options.faults.ack_delay = std::chrono::milliseconds(parse_number(option, value(), 0, 60000));
        } else if (option == "--stray-bytes") {
            options.faults.stray_bytes = static_cast<int>(parse_number(option, value(), 0, 1000));
        } else if (option == "--unplug-after") {
            options.faults.unplug_after_bytes = static_cast<long>(parse_number(option, value(), 0, LONG_MAX));
        } else if (option == "--no-data-after") {
            options.faults.no_data_after_reads =
                static_cast<long>(parse_number(option, value(), 0, LONG_MAX));
        } else if (option == "--drop-data-byte-after") {
            options.faults.drop_data_byte_after_reads =
                static_cast<long>(parse_number(option, value(), 0, LONG_MAX));
        } else if (option == "--version") {
            options.version = true;
        } else if (option == "--help" || option == "-h") {
            options.help = true;
        } else if (option == "--paced") {
            options.faults.paced = true;
        } else {
            throw std::invalid_argument("unknown option \"" + option + "\"");
        }
    }
    return options;
}

void serve_on_pty(const BoardSimOptions& options, std::ostream& announce, const std::atomic<bool>& stop) {
    std::unique_ptr<Circuit> circuit =
        make_circuit(options.model, options.part_seed ? part_of_lot(*options.part_seed) : Parts{});
    if (!circuit) {
        throw std::runtime_error("unknown model \"" + options.model + "\"");
    }
    Fd master(::posix_openpt(O_RDWR | O_NOCTTY));
    if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        fail("Cannot create a pseudo-terminal");
    }
    const char* name = ::ptsname(master.get());
    if (name == nullptr) {
        fail("Cannot name the pseudo-terminal");
    }
    const std::string path = name;
    // Holding the terminal side open ourselves keeps the pair alive between the host's
    // connections (otherwise the first close would hang it up), and lets us make it raw.
    Fd terminal(::open(path.c_str(), O_RDWR | O_NOCTTY));
    if (terminal.get() < 0) {
        fail("Cannot open " + path);
    }
    termios raw{};
    if (::tcgetattr(terminal.get(), &raw) != 0) {
        fail("Cannot read the settings of " + path);
    }
    ::cfmakeraw(&raw);
    ::cfsetispeed(&raw, B115200);
    ::cfsetospeed(&raw, B115200);
    if (::tcsetattr(terminal.get(), TCSANOW, &raw) != 0) {
        fail("Cannot make " + path + " raw");
    }

    announce << path << std::endl;

    // The board's side never blocks: a host that stops reading fills the terminal's buffer, and
    // a write that waited for it would never look at the stop flag again.
    if (::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK) != 0) {
        fail("Cannot make " + path + " non-blocking");
    }
    Firmware firmware(std::move(circuit), options.faults, options.seed);
    auto& queue = firmware.transmit_queue();
    const auto origin = std::chrono::steady_clock::now();
    const long unplug_after = options.faults.unplug_after_bytes;
    long received = 0;
    if (unplug_after == 0) {
        return;
    }
    bool blocked = false; // the last write found the terminal's buffer full
    while (!stop.load()) {
        Time wait = IDLE_POLL;
        if (!queue.empty() && !blocked) {
            wait = std::clamp(queue.front().due - since(origin), Time{0}, wait);
        }
        pollfd pfd{master.get(), static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0};
        const int ready =
            ::poll(&pfd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (ready < 0 && errno != EINTR) {
            fail("poll");
        }
        if (ready > 0 && (pfd.revents & POLLOUT) != 0) {
            blocked = false;
        }
        if (ready > 0 && (pfd.revents & POLLIN) != 0) {
            std::uint8_t buffer[256];
            const ssize_t n = ::read(master.get(), buffer, sizeof buffer);
            if (n < 0 && errno != EINTR && errno != EAGAIN) {
                fail("Cannot read from the pseudo-terminal");
            }
            for (ssize_t i = 0; i < n; ++i) {
                firmware.receive(buffer[i], since(origin));
                // The board vanishes: returning closes both ends, and the host sees the port go.
                if (unplug_after >= 0 && ++received >= unplug_after) {
                    return;
                }
            }
        }
        const Time now = since(origin);
        while (!blocked && !stop.load() && !queue.empty() && queue.front().due <= now) {
            const std::uint8_t byte = queue.front().byte;
            if (::write(master.get(), &byte, 1) == 1) {
                queue.pop_front();
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                blocked = true; // kept, and sent once the host reads again
            } else if (errno != EINTR) {
                fail("Cannot write to the pseudo-terminal");
            }
        }
    }
}

} // namespace sim
