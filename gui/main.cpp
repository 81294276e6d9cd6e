// Vantrel: characterise diodes, NPN transistors and N-MOSFETs with a small measuring board.

#include "gui/link_factory.h"
#include "gui/vantrel_gui.h"
#include "plot/runtime_dir.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>

#include <climits>
#include <cstdio>
#include <iostream>
#include <optional>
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
    const QCommandLineOption part_seed(
        "part-seed",
        "The simulated boards hold part N of a lot (beta within 25 %, Is within 30 %, the threshold within 5 "
        "%); "
        "the same N gives the same part, and a session takes the next part after each one it adds.",
        "N");
    options.addOption(part_seed);
    options.process(app);
    std::optional<std::uint64_t> first_part;
    if (options.isSet(part_seed)) {
        bool ok = false;
        const qulonglong n = options.value(part_seed).toULongLong(&ok);
        if (!ok || n > static_cast<qulonglong>(LLONG_MAX)) {
            std::fprintf(stderr, "vantrel: --part-seed '%s' is not a whole number from 0 to %lld\n",
                         qPrintable(options.value(part_seed)), LLONG_MAX);
            return 2;
        }
        first_part = n;
    }

    gui::LinkFactory links = gui::hardware_links();
    std::vector<std::string> extra;
    for (const QString& name : options.values(port)) {
        extra.push_back(name.toStdString());
    }
    links = gui::with_extra_ports(std::move(links), std::move(extra));
    if (options.isSet(simulate)) {
        links = gui::with_simulated_boards(std::move(links), /*paced=*/true, first_part);
    }
    gui::VantrelGUI window(std::move(links), nullptr, gui::VantrelGUI::Screens::after_first_frame);
    window.setWindowTitle("Vantrel");
    window.show();
    // Looking the icon up in the icon themes takes a while: the window shows first and takes it
    // on the event loop's first turn.
    QTimer::singleShot(0, [] { QApplication::setWindowIcon(QIcon::fromTheme("org.vantrel.vantrel")); });
    return QApplication::exec();
}
