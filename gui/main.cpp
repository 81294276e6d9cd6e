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
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string_view>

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

} // namespace

int main(int argc, char* argv[]) {
    if (printed_version(argc, argv)) {
        return 0;
    }
    plot::provide_runtime_dir();
    QApplication app(argc, argv);
    QApplication::setApplicationName("vantrel");
    QApplication::setApplicationVersion(VANTREL_VERSION);
    QApplication::setDesktopFileName("org.vantrel.vantrel");

    QCommandLineParser options;
    options.setApplicationDescription("Characterise diodes, NPN transistors and N-MOSFETs");
    options.addHelpOption();
    options.addVersionOption();
    const QCommandLineOption simulate("simulate", "Also offer the simulated measuring boards (sim:...).");
    options.addOption(simulate);
    const QCommandLineOption port("port", "Also offer PATH in every port list (may be repeated).", "PATH");
    options.addOption(port);
    const QCommandLineOption restart(
        "restart-on-open", "Simulated boards restart when their port opens, deaf for MS milliseconds.", "MS");
    const QCommandLineOption latency("latency", "Simulated boards' answers held back up to MS milliseconds.",
                                     "MS");
    const QCommandLineOption replug("replug-after", "Simulated boards go away after receiving N bytes, once.",
                                    "N");
    options.addOptions({restart, latency, replug});
    options.process(app);
    // A whole number within [low, high] for `option`, else the program ends with the reason.
    const auto whole = [&options](const QCommandLineOption& option, long long low,
                                  long long high) -> long long {
        if (!options.isSet(option)) {
            return -1;
        }
        bool ok = false;
        const long long value = options.value(option).toLongLong(&ok);
        if (!ok || value < low || value > high) {
            std::cerr << "vantrel: --" << option.names().front().toStdString()
                      << " takes a whole number from " << low << " to " << high << "\n";
            std::exit(2);
        }
        return value;
    };
    gui::SimulatedKnobs knobs{.paced = true};
    knobs.restart_on_open = std::chrono::milliseconds(std::max(0LL, whole(restart, 1, 60000)));
    knobs.latency = std::chrono::milliseconds(std::max(0LL, whole(latency, 1, 1000)));
    knobs.replug_after = static_cast<long>(whole(replug, 1, LONG_MAX));

    gui::LinkFactory links = gui::hardware_links();
    std::vector<std::string> extra;
    for (const QString& name : options.values(port)) {
        extra.push_back(name.toStdString());
    }
    links = gui::with_extra_ports(std::move(links), std::move(extra));
    if (options.isSet(simulate)) {
        links = gui::with_simulated_boards(std::move(links), knobs);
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
