// Vantrel: characterise diodes, NPN transistors and N-MOSFETs with a small measuring board.

#include "gui/link_factory.h"
#include "gui/vantrel_gui.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("vantrel");
    QApplication::setApplicationVersion(VANTREL_VERSION);
    QApplication::setDesktopFileName("org.vantrel.Vantrel");
    QApplication::setWindowIcon(QIcon::fromTheme("org.vantrel.Vantrel"));

    QCommandLineParser options;
    options.setApplicationDescription("Characterise diodes, NPN transistors and N-MOSFETs");
    options.addHelpOption();
    options.addVersionOption();
    const QCommandLineOption simulate("simulate", "Also offer the simulated measuring boards (sim:...).");
    options.addOption(simulate);
    options.process(app);

    gui::LinkFactory links = gui::hardware_links();
    if (options.isSet(simulate)) {
        links = gui::with_simulated_boards(std::move(links), /*paced=*/true);
    }
    gui::VantrelGUI window(std::move(links));
    window.setWindowTitle("Vantrel");
    window.show();
    return QApplication::exec();
}
