/*
 * Reads the simulator's command line and runs the simulated board behind a pseudo-terminal, which
 * a host program opens like a serial port. serve_on_pty builds the circuit and gives it to a
 * PtyBoard, whose single-threaded loop waits in poll, notices openings, feeds received bytes to
 * the firmware and writes the replies that are due. The firmware's times all count from one
 * steady-clock origin taken when the board is made. The terminal pair, the alias and the openings
 * watch have to change together: appear() ties the last two to the current pair, at the start and
 * after a replug.
 */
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
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace sim {
namespace {

// How long the loop sleeps at most before it looks at the stop flag again.
constexpr std::chrono::milliseconds IDLE_POLL{50};

// Reads errno, so it has to come straight after the call that failed, before another call can
// overwrite it.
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
        // from_chars accepts a minus sign but no plus, so the plus is taken off here.
        digits.remove_prefix(1);
    }
    long long value = 0;
    const char* end = digits.data() + digits.size();
    const auto [used, error] = std::from_chars(digits.data(), end, value, base);
    // The emptiness test comes first because front() needs a character. A minus is refused even
    // after a prefix, as in "0x-5" or "+-5"; trailing characters leave `used` short of `end`, and
    // a value too large for long long sets `error`. All of them end in the message below.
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
    // A negative descriptor means nothing is held. Moving leaves -1 in the source, so each
    // descriptor is closed once.
    explicit Fd(int fd = -1)
        : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // Without this test, moving an object onto itself would close the descriptor it is meant
        // to keep.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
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
           "                         [--restart-on-open MS] [--latency MS] [--replug-after N]\n"
           "                         [--settle-us US] [--self-heating K_PER_W] [--adc-gain CH=F]...\n"
           "                         [--adc-offset CH=CODES]... [--dac-gain CH=F]...\n"
           "                         [--dac-offset CH=CODES]... [--alias PATH]\n"
           "       vantrel-board-sim --help | --version\n"
           "Serves a simulated measuring board on a pseudo-terminal and prints its device path.\n"
           "Models: " +
           models + " (default diode); for calibrating, open, short and resistor:OHMS.\n";
}

std::string board_sim_help() {
    // Each knob as the other options read: its name, and its text wrapped in the second column.
    std::string analogue;
    for (const auto& [option, text] : analogue_knob_help()) {
        analogue += "  " + option + "\n";
        std::string line;
        std::size_t from = 0;
        while (from < text.size()) {
            // With no space left, find gives npos and min turns it into the text's length, so the
            // last word is handled like the others and `from` then passes the end.
            const std::size_t space = std::min(text.find(' ', from), text.size());
            const std::string word = text.substr(from, space - from);
            // The 1 is the joining space: a line of 60 characters still takes a word of 7 (68) but
            // not one of 8. A word longer than the limit gets a line of its own, since an empty
            // line is never broken.
            if (!line.empty() && line.size() + 1 + word.size() > 68) {
                analogue += "                          " + line + "\n";
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
            from = space + 1;
        }
        analogue += "                          " + line + "\n";
    }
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
           "  --restart-on-open MS    restart when the host opens the port, as boards that reset on\n"
           "                          DTR do: take in nothing for MS milliseconds (1 to 60000), then\n"
           "                          send a few bytes of boot chatter; not again while the host\n"
           "                          keeps DTR raised between openings (it closed without hang-up)\n"
           "  --latency MS            hold the answers back and deliver them in bursts every MS\n"
           "                          milliseconds (1 to 1000), as a USB-serial latency timer does\n"
           "  --replug-after N        go away after receiving N bytes and come back once, half a\n"
           "                          second later, on a new pseudo-terminal (its path is printed)\n" +
           analogue +
           "  --alias PATH            keep the symbolic link PATH pointing at the board's terminal,\n"
           "                          as a stable name in /dev/serial/by-id does; removed while the\n"
           "                          board is away and when the program ends\n"
           "  -h, --help              print this help and exit\n"
           "  --version               print the version and exit\n"
           "Numbers are decimal, leading zeros and all (0300 is 300); a byte may also be written in\n"
           "hex, as 0x42.\n";
}

// A repeated option overwrites the earlier value, so "--seed 1 --seed 2" gives 2. --help and
// --version do not end the parsing, so a bad argument after them still throws.
BoardSimOptions parse_board_sim_options(const std::vector<std::string>& args) {
    BoardSimOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Steps past the value, so the loop does not read it as an option. `option` was bound
        // before the step and still names the option in messages. Whatever follows is taken, even
        // if it starts with dashes.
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
            // The circuit is built only to test the name and then dropped. That way a wrong model
            // is reported as a usage error before any terminal is made.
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
        } else if (option == "--restart-on-open") {
            options.faults.restart_on_open =
                std::chrono::milliseconds(parse_number(option, value(), 1, 60000));
        } else if (option == "--latency") {
            options.faults.latency = std::chrono::milliseconds(parse_number(option, value(), 1, 1000));
        } else if (option == "--replug-after") {
            // Starts at 1, while --unplug-after takes 0, which serve() handles as a board that
            // leaves right after it is announced.
            options.faults.replug_after_bytes = static_cast<long>(parse_number(option, value(), 1, LONG_MAX));
        } else if (const std::string name = option.starts_with("--") ? option.substr(2) : std::string{};
                   std::ranges::find(ANALOGUE_KNOBS, name) != std::end(ANALOGUE_KNOBS)) {
            // The knob is looked up without its dashes, so --dac-gain is found as dac-gain. Each
            // use is applied to the same analogue settings.
            set_analogue_knob(options.faults.analogue, name, value());
        } else if (option == "--alias") {
            options.alias = value();
            if (options.alias.empty()) {
                throw std::invalid_argument("--alias needs a path");
            }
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

namespace {

// How long a replugged board is away before it appears on its new pseudo-terminal.
constexpr std::chrono::milliseconds REPLUG_GAP{500};

// One pseudo-terminal: the board's side (master) and the terminal side, which we hold open
// ourselves so the pair lives on between the host's connections and stays raw.
struct Pty {
    // Destroyed last, after the terminal side; closing the master is what hangs up the host. Our
    // own open terminal side matters while serving: without it, Linux fails reads of the master
    // with EIO once the host closes, which take_bytes would report as an error.
    Fd master;
    Fd terminal;
    std::string path;
};

// `hang_up_on_close`: the terminal closes with HUPCL set, as a real port does by default.
std::unique_ptr<Pty> open_pty(bool hang_up_on_close) {
    auto pty = std::make_unique<Pty>();
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal. The terminal
    // side can be opened only after grantpt and unlockpt.
    pty->master = Fd(::posix_openpt(O_RDWR | O_NOCTTY));
    if (pty->master.get() < 0 || ::grantpt(pty->master.get()) != 0 || ::unlockpt(pty->master.get()) != 0) {
        fail("Cannot create a pseudo-terminal");
    }
    const char* name = ::ptsname(pty->master.get());
    if (name == nullptr) {
        fail("Cannot name the pseudo-terminal");
    }
    // ptsname may reuse its buffer at the next call, and a replug makes a second pair, so the name
    // is copied here.
    pty->path = name;
    pty->terminal = Fd(::open(pty->path.c_str(), O_RDWR | O_NOCTTY));
    if (pty->terminal.get() < 0) {
        fail("Cannot open " + pty->path);
    }
    // Starts from the current settings and changes only what is needed. Raw mode matters in both
    // directions: with echo left on, the board's replies would come back to it as commands, and
    // line handling would hold back or alter binary bytes.
    termios raw{};
    if (::tcgetattr(pty->terminal.get(), &raw) != 0) {
        fail("Cannot read the settings of " + pty->path);
    }
    ::cfmakeraw(&raw);
    ::cfsetispeed(&raw, B115200);
    ::cfsetospeed(&raw, B115200);
    // The flag stands in for the DTR line: take_openings reads it back when the host closes, and a
    // host that cleared it is taken to have left DTR raised.
    if (hang_up_on_close) {
        raw.c_cflag |= HUPCL;
    }
    if (::tcsetattr(pty->terminal.get(), TCSANOW, &raw) != 0) {
        fail("Cannot make " + pty->path + " raw");
    }
    // The board's side never blocks: a host that stops reading fills the terminal's buffer, and
    // a write that waited for it would never look at the stop flag again.
    if (::fcntl(pty->master.get(), F_SETFL, ::fcntl(pty->master.get(), F_GETFL) | O_NONBLOCK) != 0) {
        fail("Cannot make " + pty->path + " non-blocking");
    }
    return pty;
}

// The --alias link: made to point at the board's terminal (replaced in one step), removed when
// the board goes away and when the program ends, but only while it still points at our terminal.
class Alias {
public:
    // An empty path means no alias was asked for, and both point_to and remove then do nothing.
    explicit Alias(std::string path)
        : path_(std::move(path)) {}
    Alias(const Alias&) = delete;
    Alias& operator=(const Alias&) = delete;
    ~Alias() { remove(); }

    void point_to(const std::string& target) {
        if (path_.empty()) {
            return;
        }
        struct stat existing {};
        // lstat looks at the link and not at what it points to, so a dangling link left behind can
        // be replaced, while a regular file or directory is refused.
        if (::lstat(path_.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
            throw std::runtime_error("--alias " + path_ + " exists and is not a symbolic link");
        }
        // symlink fails on a name that exists, so the link is made under a temporary name and
        // renamed over the old one; a host never finds the path missing in between. The process id
        // keeps two simulators apart, and the unlink clears a leftover of the same name.
        const std::string fresh = path_ + ".new-" + std::to_string(::getpid());
        ::unlink(fresh.c_str());
        if (::symlink(target.c_str(), fresh.c_str()) != 0) {
            fail("Cannot make the link " + fresh);
        }
        if (::rename(fresh.c_str(), path_.c_str()) != 0) {
            // unlink may change errno, which fail() is about to read.
            const int error = errno;
            ::unlink(fresh.c_str());
            errno = error;
            fail("Cannot make the link " + path_);
        }
        // Recorded only once the link is in place, so remove() does nothing after a failure.
        target_ = target;
    }

    void remove() {
        if (path_.empty() || target_.empty()) {
            return;
        }
        char buffer[4096];
        const ssize_t n = ::readlink(path_.c_str(), buffer, sizeof buffer);
        // readlink adds no terminating zero, so the string is built from the returned length.
        if (n > 0 && std::string(buffer, static_cast<std::size_t>(n)) == target_) {
            ::unlink(path_.c_str());
        }
        // Makes a second call harmless: replug() removes the link, and the destructor calls this
        // again.
        target_.clear();
    }

private:
    std::string path_;
    std::string target_;
};

// Who has the terminal side open, told by inotify: each opening and each last close of an open
// file. Only watched for restart_on_open.
class OpenWatch {
public:
    // When off, the descriptor stays at -1: watch() returns at once, events() gives nothing and
    // the loop polls only the master.
    explicit OpenWatch(bool on) {
        if (!on) {
            return;
        }
        fd_ = Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (fd_.get() < 0) {
            fail("Cannot watch the pseudo-terminal for openings");
        }
    }

    void watch(const std::string& path) {
        if (fd_.get() < 0) {
            return;
        }
        // The result is ignored, since the watch may already have gone with the old terminal.
        if (watch_ >= 0) {
            ::inotify_rm_watch(fd_.get(), watch_);
        }
        // Called after open_pty has opened our own terminal side, so that opening is not counted
        // as the host's.
        watch_ = ::inotify_add_watch(fd_.get(), path.c_str(), IN_OPEN | IN_CLOSE);
        if (watch_ < 0) {
            fail("Cannot watch " + path + " for openings");
        }
    }

    int fd() const { return fd_.get(); }

    // The events since the last call, in order: true for an opening, false for a close.
    std::vector<bool> events() {
        std::vector<bool> opened;
        // Aligned because the bytes are read in place as inotify_event records.
        alignas(inotify_event) char buffer[4096];
        while (fd_.get() >= 0) {
            const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
            // The descriptor is non-blocking, so an emptied queue ends the loop here with EAGAIN
            // instead of hanging the board.
            if (n <= 0) {
                break;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_OPEN) != 0) {
                    opened.push_back(true);
                }
                // IN_CLOSE covers closes of both writable and read-only files. Other events the
                // kernel may add, such as the end of a watch, match neither test and are skipped.
                if ((event->mask & IN_CLOSE) != 0) {
                    opened.push_back(false);
                }
                // Records vary in length: `len` bytes of name may follow the fixed part.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opened;
    }

private:
    Fd fd_;
    int watch_ = -1;
};

// Keeps references to the options' faults, the output stream and the stop flag, so the caller must
// keep all three alive while it serves.
class PtyBoard {
public:
    PtyBoard(const BoardSimOptions& options, std::ostream& announce, const std::atomic<bool>& stop,
             std::unique_ptr<Circuit> circuit)
        : faults_(options.faults)
        , announce_(announce)
        , stop_(stop)
        , firmware_(std::move(circuit), options.faults, options.seed)
        , origin_(std::chrono::steady_clock::now())
        , alias_(options.alias)
        , openings_(restarts()) {}

    void serve() {
        pty_ = open_pty(restarts());
        appear();
        // The board is announced and then leaves without taking a byte; returning lets the
        // destructors close the pair and remove the alias.
        if (faults_.unplug_after_bytes == 0) {
            return;
        }
        while (!stop_.load()) {
            wait_for_work();
            // Openings come before bytes: a host that opens the port and writes at once must find
            // the board already restarting. The other way round, its bytes would act on the old
            // state and the restart would then wipe their replies.
            if (!take_openings() || !take_bytes()) {
                return;
            }
            send_due();
        }
    }

private:
    bool restarts() const { return faults_.restart_on_open > std::chrono::milliseconds{0}; }
    Time now() const { return since(origin_); }
    Time arrival(const TimedByte& byte) const { return delivered(byte.due, faults_.latency); }

    // The board on its terminal, under its alias, and the host told where.
    void appear() {
        alias_.point_to(pty_->path);
        openings_.watch(pty_->path);
        // Nobody but us has the new terminal open, whatever the count was on the old one.
        host_files_ = 0;
        dtr_dropped_ = true; // just plugged in: the first opening raises DTR
        // endl also flushes, so a program reading the path through a pipe gets it right away.
        announce_ << pty_->path << std::endl;
    }

    void wait_for_work() {
        Time wait = IDLE_POLL;
        auto& queue = firmware_.transmit_queue();
        // While the terminal is full, the oldest reply is already overdue and would make the wait
        // zero, so the loop would spin. It waits for POLLOUT instead.
        if (!queue.empty() && !blocked_) {
            // A reply due in 3 ms gives a wait of 3 ms, an overdue one 0, and one due in 200 ms
            // the 50 ms limit.
            wait = std::clamp(arrival(queue.front()) - now(), Time{0}, wait);
        }
        // POLLOUT is asked for only when blocked: a terminal with room is writable all the time,
        // and poll would return at once.
        pollfd fds[2] = {{pty_->master.get(), static_cast<short>(POLLIN | (blocked_ ? POLLOUT : 0)), 0},
                         {openings_.fd(), POLLIN, 0}};
        // The wait is rounded up to whole milliseconds: 0.3 ms becomes 1, where cutting it off
        // would give 0 and keep the loop spinning until the reply is due.
        const int ready =
            ::poll(fds, openings_.fd() >= 0 ? 2 : 1,
                   static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (ready < 0 && errno != EINTR) {
            fail("poll");
        }
        // After EINTR `ready` is -1 and no events are recorded, so this round reads nothing and
        // the loop comes back to the stop flag.
        master_ready_ = ready > 0 ? fds[0].revents : 0;
        if ((master_ready_ & POLLOUT) != 0) {
            blocked_ = false;
        }
    }

    // The host opening the port restarts the board unless DTR stayed raised since it last closed.
    bool take_openings() {
        for (const bool opened : openings_.events()) {
            if (opened) {
                // The count rises whatever DTR did. Two openings followed by two closes restart
                // the board at the first opening only, and look at the settings at the second
                // close. A close met with the count at 0, such as one left over from the terminal
                // before a replug, is ignored.
                if (host_files_++ == 0 && dtr_dropped_) {
                    firmware_.restart(now(), faults_.restart_on_open);
                }
            } else if (host_files_ > 0 && --host_files_ == 0) {
                // The settings belong to the terminal and not to one open file, so our own
                // descriptor still shows what the host left behind. If they cannot be read, DTR
                // counts as dropped.
                termios settings{};
                dtr_dropped_ =
                    ::tcgetattr(pty_->terminal.get(), &settings) != 0 || (settings.c_cflag & HUPCL) != 0;
            }
        }
        return true;
    }

    // False when the board is gone for good (the unplug fault).
    bool take_bytes() {
        if ((master_ready_ & POLLIN) == 0) {
            return true;
        }
        // Anything beyond 256 bytes stays in the terminal and makes the next poll return at once.
        std::uint8_t buffer[256];
        const ssize_t n = ::read(pty_->master.get(), buffer, sizeof buffer);
        // EINTR and EAGAIN fall through with n at -1, so the loop below does not run.
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            fail("Cannot read from the pseudo-terminal");
        }
        for (ssize_t i = 0; i < n; ++i) {
            firmware_.receive(buffer[i], now());
            // Counts over the whole run, across a replug and including bytes the firmware ignores
            // while it restarts. The unplug limit is tested first, so with both limits equal the
            // board goes for good.
            ++received_;
            // The board vanishes: returning closes both ends, and the host sees the port go.
            if (faults_.unplug_after_bytes >= 0 && received_ >= faults_.unplug_after_bytes) {
                return false;
            }
            if (!replugged_ && faults_.replug_after_bytes >= 0 && received_ >= faults_.replug_after_bytes) {
                replug();
                return true; // the rest of what the old terminal held went with it
            }
        }
        return true;
    }

    // Away, and back on a new terminal: the new one is made first, so it gets another number.
    void replug() {
        std::unique_ptr<Pty> next = open_pty(restarts());
        // Removed while it still points at the old terminal; after that, replacing the pair closes
        // the old one and the host sees the port go.
        alias_.remove();
        pty_ = std::move(next);
        // The full buffer belonged to the old terminal. Left set, this would hold replies back
        // until poll reported the new one writable.
        blocked_ = false;
        replugged_ = true;
        const auto back = std::chrono::steady_clock::now() + REPLUG_GAP;
        // Sleeps in slices of 50 ms instead of the whole gap, so a stop request is noticed soon.
        while (!stop_.load() && std::chrono::steady_clock::now() < back) {
            ::poll(nullptr, 0, static_cast<int>(IDLE_POLL.count()));
        }
        // Drops the replies still queued for the old connection and resets the settings before
        // appear() tells the host where to look. With no boot time, no boot chatter is sent.
        firmware_.restart(now(), Time{0}); // powered up afresh
        appear();
    }

    void send_due() {
        auto& queue = firmware_.transmit_queue();
        // Read once for the whole batch: replies that fall due while this writes wait for the next
        // round, so receiving gets its turn.
        const Time t = now();
        while (!blocked_ && !stop_.load() && !queue.empty() && arrival(queue.front()) <= t) {
            const std::uint8_t byte = queue.front().byte;
            if (::write(pty_->master.get(), &byte, 1) == 1) {
                // Taken off only after the write succeeded, so a full buffer or an interrupted
                // call neither loses nor repeats a byte.
                queue.pop_front();
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                blocked_ = true; // kept, and sent once the host reads again
            } else if (errno != EINTR) {
                fail("Cannot write to the pseudo-terminal");
            }
        }
    }

    // Declared first because the constructor's restarts() reads it while openings_ is being
    // initialised; members are initialised in the order they are declared.
    const Faults& faults_;
    std::ostream& announce_;
    const std::atomic<bool>& stop_;
    Firmware firmware_;
    std::chrono::steady_clock::time_point origin_;
    Alias alias_;
    OpenWatch openings_;
    // Declared after the alias and therefore destroyed before it: at the end the terminal closes
    // first, then the link is removed.
    std::unique_ptr<Pty> pty_;
    // What the last poll reported for the master; take_bytes reads only when POLLIN is among it.
    short master_ready_ = 0;
    bool blocked_ = false; // the last write found the terminal's buffer full
    long received_ = 0;
    bool replugged_ = false;
    int host_files_ = 0;      // the host's open files on the terminal side
    bool dtr_dropped_ = true; // the port last closed with hang-up on close: DTR fell
};

} // namespace

void serve_on_pty(const BoardSimOptions& options, std::ostream& announce, const std::atomic<bool>& stop) {
    std::unique_ptr<Circuit> circuit =
        make_circuit(options.model, options.part_seed ? part_of_lot(*options.part_seed) : Parts{});
    // The command line's parser has already refused unknown models; this catches options filled in
    // some other way.
    if (!circuit) {
        throw std::runtime_error("unknown model \"" + options.model + "\"");
    }
    PtyBoard board(options, announce, stop, std::move(circuit));
    // Returns when the stop flag is set or the board is unplugged for good; errors come out as
    // exceptions.
    board.serve();
}

} // namespace sim
