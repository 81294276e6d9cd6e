/*
 * Shows the outcome of a measurement that yields one result instead of a curve: the values go to
 * the log, and a label below it tells their uncertainty. The constructor lays the screen out once;
 * after that run_checked hides the old uncertainty and run_done writes the new one.
 */
#include "gui/single_point_screen.h"

#include "gui/session_panel.h"

#include "analysis/analysis.h"
#include "gui/status_log.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace gui {

SinglePointScreen::SinglePointScreen(const measure::Measurement& measurement, QWidget* parent,
                                     VantrelGUI* controller)
    : MeasurementScreen(measurement, parent, controller, 24)
    , uncertainty(new QLabel(graph_frame)) {
    uncertainty->setWordWrap(true);
    uncertainty->setTextInteractionFlags(Qt::TextSelectableByMouse);
    uncertainty->hide();
    set_waiting_text("searching base current");
    manage_geometry();
}

void SinglePointScreen::manage_geometry() {
    auto* form = new QGridLayout(control_frame);
    form->setContentsMargins(5, 5, 5, 5);
    // Rows are counted on from where the fields end, so the buttons stay below them however many
    // the measurement's table has.
    int row = place_fields(form, 0);
    form->addWidget(buff_check, row++, 0, Qt::AlignCenter);
    form->addWidget(measure, row++, 0, 1, 2);
    form->addWidget(back, row++, 0, 1, 2);
    form->addWidget(session, row++, 0, 1, 2);
    close_form(form, row);

    auto* panel = new QVBoxLayout(graph_frame);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->addWidget(status, 1);
    panel->addWidget(uncertainty);
    status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // The form and the log keep their natural heights at the top; the rest stays blank.
    auto* screen = place_columns();
    screen->setRowStretch(1, 1);
}

void SinglePointScreen::run_checked() {
    uncertainty->hide(); // it speaks of the last result only
}

// A result of neither type leaves both texts empty: the log still gets its closing "Done." and the
// uncertainty label stays hidden.
void SinglePointScreen::run_done(const measure::Result& result) {
    QString text;
    analysis::ResultLine line;
    if (const auto* beta = std::get_if<measure::BetaResult>(&result)) {
        text = QString::fromStdString(measure::format_beta(*beta));
        line = analysis::beta_uncertainty(*beta);
    } else if (const auto* h11 = std::get_if<measure::H11Result>(&result)) {
        text = QString::fromStdString(measure::format_h11(*h11));
        line = analysis::h11_uncertainty(*h11);
    }
    status->append_message(text, "meas");
    status->append_message("\nDone.\n");
    status->scroll_to_end();
    // Said to be about the result above, so it does not read as a second result.
    const QString about = QString::fromStdString(line.text);
    uncertainty->setText(line.warning ? about : "Uncertainty of the result above: " + about);
    // The empty style matters: it clears the red that a warning from an earlier run may have left.
    uncertainty->setStyleSheet(line.warning ? "color: red" : "");
    uncertainty->setVisible(!line.text.empty());
}

} // namespace gui
