// How long the window takes to appear: `vantrel --simulate` against an empty Qt Widgets window
// built by this program itself, each started as a new process on the same display, alternating,
// timed from the start of the process to the X server's MapNotify of its top-level window.
//
//   xvfb-run -a build/default/bench/vantrel_startup_bench [runs] [program]
//
// Prints every start, the median of each and their ratio.

#include <QApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The window a bare Qt Widgets program shows: what any Qt program pays before its own work.
int bare_window(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("bare");
    window.resize(640, 480);
    window.show();
    return QApplication::exec();
}

// Watches the root window for top-level windows being mapped.
class MapWatch {
public:
    MapWatch()
        : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_) != 0) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_void_cookie_t cookie =
            xcb_change_window_attributes_checked(connection_, screen->root, XCB_CW_EVENT_MASK, &mask);
        ok_ = xcb_request_check(connection_, cookie) == nullptr;
    }
    ~MapWatch() { xcb_disconnect(connection_); }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;
    bool ok() const { return ok_; }

    // Drops what arrived before a start.
    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            std::free(event);
        }
    }

    // The time a top-level window (not a tooltip or menu) is mapped, or nothing by `deadline`.
    std::optional<Clock::time_point> next_map(Clock::time_point deadline) {
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                                    reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect == 0;
                std::free(event);
                if (mapped) {
                    return Clock::now();
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
        }
    }

private:
    xcb_connection_t* connection_;
    bool ok_ = false;
};

// Starts `args`, waits for its window, ends it; the time to the window in milliseconds.
std::optional<double> time_to_window(MapWatch& watch, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    watch.drain();
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return std::nullopt;
    }
    const std::optional<Clock::time_point> mapped = watch.next_map(start + std::chrono::seconds(20));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!mapped) {
        std::fprintf(stderr, "%s showed no window\n", argv[0]);
        return std::nullopt;
    }
    return std::chrono::duration<double, std::milli>(*mapped - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0) {
        return bare_window(argc, argv);
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const std::string program = argc > 2 ? argv[2] : VANTREL_PROGRAM;
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "needs an X display: run it under xvfb-run -a\n");
        return 2;
    }
    MapWatch watch;
    if (!watch.ok()) {
        std::fprintf(stderr, "cannot watch the display's windows\n");
        return 2;
    }
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        std::fprintf(stderr, "cannot find this program's own file\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1); // both on the display watched
    const std::vector<std::string> bare = {self, "--bare-window"};
    const std::vector<std::string> vantrel = {program, "--simulate"};
    std::vector<double> bare_ms;
    std::vector<double> vantrel_ms;
    // One start of each first, not counted: the files both read come into the page cache.
    time_to_window(watch, bare);
    time_to_window(watch, vantrel);
    for (int k = 0; k < runs; ++k) {
        for (const auto& [args, times] : {std::pair{&bare, &bare_ms}, std::pair{&vantrel, &vantrel_ms}}) {
            const std::optional<double> ms = time_to_window(watch, *args);
            if (!ms) {
                return 1;
            }
            times->push_back(*ms);
        }
        std::printf("run %d: bare window %6.1f ms, vantrel --simulate %6.1f ms\n", k + 1, bare_ms.back(),
                    vantrel_ms.back());
    }
    const double b = median(bare_ms);
    const double v = median(vantrel_ms);
    std::printf("median over %d runs: bare window %.1f ms, vantrel --simulate %.1f ms, ratio %.2f\n", runs, b,
                v, v / b);
    return 0;
}
