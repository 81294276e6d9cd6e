// Renders the start screen and every measurement screen after a run on its simulated board,
// one PNG each, for the documentation: vantrel-screenshots OUTPUT_DIR

#include "gui/link_factory.h"
#include "gui/port_list.h"
#include "gui/references.h"
#include "gui/screens.h"
#include "gui/start.h"
#include "gui/status_log.h"
#include "gui/vantrel_gui.h"
#include "plot/plot_toolbar.h"
#include "plot/runtime_dir.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QThread>
#include <QToolButton>

#include <cstdio>
#include <map>
#include <string>

namespace {

struct Demo {
    const char* file;
    std::type_index screen;
    const char* port;
    std::map<std::string, QString> values; // field key -> text (Choice fields: the entry)
    bool fresh = false;                    // clear the stored curves and the log first
};

// The offscreen platform has no window system to hand a window's size limits to, and says so
// each time a screen changes them; the pictures do not depend on it. Everything else Qt says is
// passed on.
QtMessageHandler qt_messages = nullptr;

void without_size_hint_notes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message == QLatin1String("This plugin does not support propagateSizeHints()")) {
        return;
    }
    if (qt_messages != nullptr) {
        qt_messages(type, context, message);
    }
}

void run_demo(gui::VantrelGUI& window, const Demo& demo) {
    window.show_frame(demo.screen);
    auto* screen = static_cast<gui::MeasurementScreen*>(window.frames.at(demo.screen));
    screen->update_com();
    screen->port_in->setCurrentText(demo.port);
    for (const auto& [key, text] : demo.values) {
        QWidget* input = screen->field_input(key);
        if (auto* line = qobject_cast<QLineEdit*>(input)) {
            line->setText(text);
        } else if (auto* list = qobject_cast<QComboBox*>(input)) {
            list->setCurrentText(text);
        }
    }
    if (auto* curves = dynamic_cast<gui::CurveScreen*>(screen); curves != nullptr && demo.fresh) {
        curves->clear_char();
        curves->status->clear();
    }
    screen->measure_char();
    QElapsedTimer waited;
    waited.start();
    while (screen->running() && waited.elapsed() < 120000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    QApplication::processEvents();
}

} // namespace

int main(int argc, char* argv[]) {
    qt_messages = qInstallMessageHandler(without_size_hint_notes);
    plot::provide_runtime_dir();
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("."));
    gui::VantrelGUI window(gui::with_simulated_boards({}, /*paced=*/false));
    window.setWindowTitle("Vantrel");
    window.show();
    QApplication::processEvents();
    window.grab().save(out.filePath("start.png"));

    const Demo demos[] = {
        {"va-diode.png",
         typeid(gui::VAChar),
         "sim:diode",
         {{"resistor", "100"}, {"start", "0"}, {"stop", "3300"}, {"step", "10"}}},
        {"npn-beta.png",
         typeid(gui::NPNBeta),
         "sim:npn",
         {{"base_resistor", "10000"}, {"collector_resistor", "100"}, {"start", "0.02"}}},
        {"npn-h11.png",
         typeid(gui::NPNH11),
         "sim:npn",
         {{"base_resistor", "10000"}, {"collector_resistor", "100"}, {"start", "0.01"}, {"stop", "0.02"}}},
        {"npn-output.png",
         typeid(gui::NPNOut),
         "sim:npn-output",
         {{"b_resistor", "10000"},
          {"b_current", "0.02"},
          {"c_resistor", "100"},
          {"start", "0"},
          {"stop", "3300"},
          {"step", "10"}}},
        {"npn-transfer.png",
         typeid(gui::NPNTrans),
         "sim:npn",
         {{"b_resistor", "10000"}, {"c_resistor", "100"}, {"start", "0"}, {"stop", "1500"}, {"step", "10"}}},
        {"nmos-output.png",
         typeid(gui::NMOSOut),
         "sim:nmos-output",
         {{"g_voltage", "1700"}, {"d_resistor", "100"}, {"start", "0"}, {"stop", "3300"}, {"step", "10"}}},
        {"nmos-transfer.png",
         typeid(gui::NMOSTrans),
         "sim:nmos",
         {{"d_resistor", "100"}, {"start", "0"}, {"stop", "3300"}, {"step", "10"}}},
        {"custom-loopback.png",
         typeid(gui::Custom),
         "sim:loopback",
         {{"dac2_voltage", "1000"},
          {"start", "0"},
          {"stop", "3300"},
          {"step", "10"},
          {"X", "U_0"},
          {"Y", "U_2"}}},
        // Families of curves, each screen's store cleared first so the picture shows the family.
        {"npn-output-family.png",
         typeid(gui::NPNOut),
         "sim:npn-output",
         {{"b_resistor", "10000"},
          {"b_current", "0.01"},
          {"c_resistor", "100"},
          {"start", "0"},
          {"stop", "3300"},
          {"step", "10"},
          {"curves", "4"},
          {"b_current_step", "0.01"}},
         true},
        {"nmos-output-family.png",
         typeid(gui::NMOSOut),
         "sim:nmos-output",
         {{"g_voltage", "1600"},
          {"d_resistor", "100"},
          {"start", "0"},
          {"stop", "3300"},
          {"step", "10"},
          {"curves", "3"},
          {"g_voltage_step", "200"}},
         true},
    };
    for (const Demo& demo : demos) {
        run_demo(window, demo);
        if (!window.grab().save(out.filePath(demo.file))) {
            std::fprintf(stderr, "could not write %s\n", demo.file);
            return 1;
        }
    }

    // The plot with many labelled curves, a reference and then the logarithmic y axis.
    auto& nmos = window.frame<gui::NMOSOut>();
    run_demo(window, {"",
                      typeid(gui::NMOSOut),
                      "sim:nmos-output",
                      {{"g_voltage", "1700"},
                       {"curves", "1"},
                       {"d_resistor", "100"},
                       {"start", "0"},
                       {"stop", "3300"},
                       {"step", "10"}},
                      true});
    const measure::Curve reference{nmos.X.at(0), nmos.Y.at(0)};
    nmos.clear_char();
    nmos.add_reference("reference 1700 mV", reference);
    nmos.status->clear();
    // One family of 12 curves, each labelled by its gate voltage as it is measured; the legend
    // stands beside the axes.
    run_demo(window, {"",
                      typeid(gui::NMOSOut),
                      "sim:nmos-output",
                      {{"g_voltage", "1600"},
                       {"curves", "12"},
                       {"g_voltage_step", "50"},
                       {"d_resistor", "100"},
                       {"start", "0"},
                       {"stop", "3300"},
                       {"step", "1"}}});
    window.grab().save(out.filePath("plot-family-legend.png"));
    nmos.toolbar->log_y->click();
    window.grab().save(out.filePath("plot-log-y.png"));
    nmos.toolbar->log_y->click();

    // Cursors A and B on the diode's curve, with their readout and r_d between them.
    auto& va = window.frame<gui::VAChar>();
    run_demo(window, {"",
                      typeid(gui::VAChar),
                      "sim:diode",
                      {{"resistor", "100"}, {"start", "0"}, {"stop", "3300"}, {"step", "10"}},
                      true});
    const auto pixel_of = [&va](std::size_t k) {
        return QPointF(va.canvas->xAxis->coordToPixel(va.X[0].at(k)),
                       va.canvas->yAxis->coordToPixel(va.Y[0].at(k)));
    };
    const std::size_t n = va.X.at(0).size();
    va.canvas->cursors().place(0, pixel_of(n * 7 / 10));
    va.canvas->cursors().place(1, pixel_of(n * 9 / 10));
    for (int level = 0; level < 4; ++level) {
        QApplication::processEvents(); // the cursors' line wraps: layouts grow one at a time
    }
    window.grab().save(out.filePath("cursors.png"));
    va.canvas->cursors().clear();

    // The verdict: a diode saved as the reference, 5 % tolerance; the same diode passes, a
    // resistor fails.
    const QString reference_file = out.filePath("reference-diode.csv");
    va.choose_csv_file = [&reference_file](QWidget*) { return reference_file; };
    va.csv_save();
    va.references->load_file(reference_file);
    while (va.references->loading()) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    va.references->tolerance_in->setText("5");
    for (const auto& [port, file] :
         {std::pair{"sim:diode", "verdict-pass.png"}, {"sim:resistor", "verdict-fail.png"}}) {
        run_demo(window, {"",
                          typeid(gui::VAChar),
                          port,
                          {{"resistor", "100"}, {"start", "0"}, {"stop", "3300"}, {"step", "10"}},
                          true});
        window.grab().save(out.filePath(file));
    }
    QFile::remove(reference_file);
    return 0;
}
