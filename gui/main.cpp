// Vantrel: characterise diodes, NPN transistors and N-MOSFETs with a small measuring board.

#include "gui/link_factory.h"
#include "gui/vantrel_gui.h"
#include "plot/runtime_dir.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// --version answers without a window, so it works where there is no display.
bool printed_version(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--version" || arg == "-v") {
            std::cout << "vantrel " << VANTREL_VERSION << "\n";
            return true;
        }
    }
    return false;
}

// So does the help.
bool asks_for_help(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "--help-all") {
            return true;
        }
    }
    return false;
}

void name_the_application() {
    QCoreApplication::setApplicationName("vantrel");
    QCoreApplication::setApplicationVersion(VANTREL_VERSION);
}

struct Options {
    QCommandLineParser parser;
    QCommandLineOption simulate{"simulate", "Also offer the simulated measuring boards (sim:...)."};
    QCommandLineOption port{"port", "Also offer PATH in every port list (may be repeated).", "PATH"};
    QCommandLineOption part_seed{
        "part-seed",
        "The simulated boards hold part N of a lot (beta within 25 %, Is within 30 %, the "
        "threshold within 5 %); the same N gives the same part, and a session takes the "
        "next part after each one it adds.",
        "N"};
    QCommandLineOption restart{
        "restart-on-open", "Simulated boards restart when their port opens, deaf for MS milliseconds.", "MS"};
    QCommandLineOption latency{"latency", "Simulated boards' answers held back up to MS milliseconds.", "MS"};
    QCommandLineOption replug{"replug-after", "Simulated boards go away after receiving N bytes, once.", "N"};
    // Settling, self-heating and converter errors of the simulated boards.
    std::vector<QCommandLineOption> analogue = analogue_options();
    Options() {
        parser.setApplicationDescription("Characterise diodes, NPN transistors and N-MOSFETs");
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(simulate);
        parser.addOption(port);
        parser.addOption(part_seed);
        parser.addOptions({restart, latency, replug});
        for (const QCommandLineOption& option : analogue) {
            parser.addOption(option);
        }
    }

    static std::vector<QCommandLineOption> analogue_options() {
        std::vector<QCommandLineOption> options;
        for (const auto& [synopsis, text] : gui::analogue_knob_help()) {
            const auto space = synopsis.find(' ');
            const QString help = QString::fromStdString(text);
            options.emplace_back(QString::fromStdString(synopsis.substr(2, space - 2)),
                                 help.left(1).toUpper() + help.mid(1) + ".",
                                 QString::fromStdString(synopsis.substr(space + 1)));
        }
        return options;
    }
};

// Without a display to show the window on (none set, or one that no server answers) the toolkit
// ends the program with a message about reinstalling it. While the application is made, its
// messages are held back; if it cannot be made for want of a display, the program says so in plain
// words and where to go instead.
class NoDisplayExplained {
public:
    NoDisplayExplained() { previous_ = qInstallMessageHandler(&NoDisplayExplained::handle); }
    // The application is made: what was held back is said after all.
    ~NoDisplayExplained() { say_what_was_held(); }
    NoDisplayExplained(const NoDisplayExplained&) = delete;
    NoDisplayExplained& operator=(const NoDisplayExplained&) = delete;

private:
    struct Held {
        QtMsgType type;
        QByteArray category;
        QString text;
    };

    static void say_what_was_held() {
        qInstallMessageHandler(previous_);
        for (const Held& held : held_) {
            if (previous_) {
                previous_(held.type, QMessageLogContext(nullptr, 0, nullptr, held.category.constData()),
                          held.text);
            }
        }
        held_.clear();
    }

    // The window system says why it gave up first ("could not connect to display"); a platform
    // plugin that is missing is another matter, left to the toolkit's own words.
    static bool display_unreachable() {
        return std::any_of(held_.begin(), held_.end(), [](const Held& held) {
            return held.text.contains("could not connect to display");
        });
    }

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type != QtFatalMsg) {
            held_.push_back({type, QByteArray(context.category ? context.category : "default"), text});
            return;
        }
        if (text.contains("platform plugin") && display_unreachable()) {
            const char* display = std::getenv("DISPLAY");
            std::fprintf(stderr,
                         "vantrel: there is no display to show the window on (%s).\n"
                         "Measure from the command line with vantrel-cli (vantrel-cli --help lists the "
                         "measurements), or draw the window off screen with QT_QPA_PLATFORM=offscreen.\n",
                         display && *display
                             ? (std::string("DISPLAY ") + display + " does not answer").c_str()
                             : "DISPLAY is not set");
            std::fflush(stderr);
            std::_Exit(1);
        }
        say_what_was_held();
        if (previous_) {
            previous_(type, context, text);
        }
    }

    static inline QtMessageHandler previous_ = nullptr;
    static inline std::vector<Held> held_;
};

} // namespace

int main(int argc, char* argv[]) {
    if (printed_version(argc, argv)) {
        return 0;
    }
    if (asks_for_help(argc, argv)) {
        QCoreApplication core(argc, argv);
        name_the_application();
        Options options;
        options.parser.process(core); // prints the help and ends the program
        return 0;
    }
    plot::provide_runtime_dir();
    std::optional<NoDisplayExplained> explained;
    explained.emplace();
    QApplication app(argc, argv);
    explained.reset();
    name_the_application();
    QApplication::setDesktopFileName("org.vantrel.vantrel");

    Options options;
    options.parser.process(app);
    // A whole number within [low, high] for `option`, else the program ends with the reason.
    const auto whole = [&options](const QCommandLineOption& option, long long low,
                                  long long high) -> long long {
        if (!options.parser.isSet(option)) {
            return -1;
        }
        bool ok = false;
        const long long value = options.parser.value(option).toLongLong(&ok);
        if (!ok || value < low || value > high) {
            std::cerr << "vantrel: --" << option.names().front().toStdString()
                      << " takes a whole number from " << low << " to " << high << "\n";
            std::exit(2);
        }
        return value;
    };
    gui::SimulatedKnobs knobs{.paced = true};
    knobs.restart_on_open = std::chrono::milliseconds(std::max(0LL, whole(options.restart, 1, 60000)));
    knobs.latency = std::chrono::milliseconds(std::max(0LL, whole(options.latency, 1, 1000)));
    knobs.replug_after = static_cast<long>(whole(options.replug, 1, LONG_MAX));
    std::optional<std::uint64_t> first_part;
    if (options.parser.isSet(options.part_seed)) {
        bool ok = false;
        const QString typed = options.parser.value(options.part_seed);
        const qulonglong n = typed.toULongLong(&ok);
        if (!ok || n > static_cast<qulonglong>(LLONG_MAX)) {
            std::fprintf(stderr, "vantrel: --part-seed '%s' is not a whole number from 0 to %lld\n",
                         qPrintable(typed), LLONG_MAX);
            return 2;
        }
        first_part = n;
    }
    knobs.part_seed = first_part;
    for (const QCommandLineOption& option : options.analogue) {
        for (const QString& value : options.parser.values(option)) {
            knobs.analogue.emplace_back(option.names().front().toStdString(), value.toStdString());
        }
    }

    gui::LinkFactory links = gui::hardware_links();
    std::vector<std::string> extra;
    for (const QString& name : options.parser.values(options.port)) {
        extra.push_back(name.toStdString());
    }
    links = gui::with_extra_ports(std::move(links), std::move(extra));
    if (options.parser.isSet(options.simulate)) {
        try {
            links = gui::with_simulated_boards(std::move(links), knobs);
        } catch (const std::invalid_argument& e) {
            std::cerr << "vantrel: " << e.what() << "\n";
            return 2;
        }
    }
    // How each board's port is opened is kept between sessions.
    links.boards = std::make_shared<gui::BoardMemory>(gui::BoardMemory::default_file());
    gui::VantrelGUI window(std::move(links), nullptr, gui::VantrelGUI::Screens::after_first_frame);
    window.setWindowTitle("Vantrel");
    window.show();
    // Looking the icon up in the icon themes takes a while: the window shows first and takes it
    // on the event loop's first turn.
    QTimer::singleShot(0, [] { QApplication::setWindowIcon(QIcon::fromTheme("org.vantrel.vantrel")); });
    return QApplication::exec();
}
