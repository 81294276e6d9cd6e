/*
 * Builds a dialog that groups a session's parts into sets of two or four, either by the checked
 * parameters or by their curves. The constructor lays out the inputs and fills the parameter list
 * from the session's table; the button then runs match(), which reads the fields afresh each time.
 * Both ways of matching fill one MatchedSets, where the IDs and the line of a set share an index.
 * That index also picks the set's colour, so a listener given the result can colour the same set
 * alike. Failures are told in the outcome label and leave the last made sets in place.
 */
#include "gui/match_window.h"

#include "session/database.h"
#include "session/matching.h"
#include "session/shown.h"
#include "work/work.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace gui {
namespace {

QString text_of(const std::string& text) {
    return QString::fromStdString(text);
}

QString number(double value) {
    return value == std::round(value) && std::fabs(value) < 1e9 ? QString::number(value, 'f', 0)
                                                                : QString::number(value, 'g', 4);
}

// Any size other than 2 reads as a quad, and a count of 0 takes the plural, as in "0 pairs".
QString sets_word(std::size_t size, std::size_t count) {
    return size == 2 ? (count == 1 ? "pair" : "pairs") : (count == 1 ? "quad" : "quads");
}

} // namespace

QColor set_colour(std::size_t k) {
    // Steps of 137 degrees keep neighbouring sets apart in hue: k = 0, 1, 2, 3 give 0, 137, 274,
    // 51. As 137 and 360 have no common factor, a hue first repeats at k = 360.
    return QColor::fromHsv(static_cast<int>((k * 137) % 360), 70, 255);
}

MatchWindow::MatchWindow(session::Session& session, QWidget* parent)
    : QDialog(parent)
    , by_parameters(new QRadioButton("By parameters", this))
    , parameters(new QListWidget(this))
    , by_curves(new QRadioButton("By curves (RMS difference, % of full scale)", this))
    , remove_offset(new QCheckBox("Mean offset removed", this))
    , within(new QLineEdit("1", this))
    , size(new QComboBox(this))
    , match_button(new QPushButton("Match", this))
    , sets(new QListWidget(this))
    , outcome(new QLabel(this))
    , session_(session) {
    setWindowTitle("Match parts of " + text_of(session.shown_location()));
    auto* group = new QButtonGroup(this);
    group->addButton(by_parameters);
    group->addButton(by_curves);
    by_parameters->setChecked(true);
    size->addItems({"2", "4"});
    parameters->setMaximumHeight(110);
    outcome->setWordWrap(true);
    outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Set by hand to suit the initial choice by parameters, since the toggled handler is connected
    // further down and has not run.
    remove_offset->setEnabled(false);
    // A session that cannot be read still gets a window, with the error in the outcome label and
    // no parameters to check.
    try {
        const std::vector<std::string> names = session.table().parameters;
        for (const std::string& name : names) {
            auto* item = new QListWidgetItem(text_of(name), parameters);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // The item has already joined the list through its constructor, so the count is 1 for
            // the first parameter only, which starts out checked.
            item->setCheckState(parameters->count() == 1 ? Qt::Checked : Qt::Unchecked);
        }
    } catch (const session::DatabaseError& error) {
        outcome->setText(text_of(error.what()));
    }

    auto* column = new QVBoxLayout(this);
    column->addWidget(by_parameters);
    column->addWidget(parameters);
    column->addWidget(by_curves);
    column->addWidget(remove_offset);
    auto* form = new QFormLayout;
    form->addRow("Within (%)", within);
    form->addRow("Size", size);
    column->addLayout(form);
    column->addWidget(match_button);
    column->addWidget(sets, 1);
    column->addWidget(outcome);

    // The two buttons exclude each other, so the signal of this one covers a change in either
    // direction.
    connect(by_curves, &QRadioButton::toggled, this, [this](bool on) {
        remove_offset->setEnabled(on);
        parameters->setEnabled(!on);
    });
    // The returned bool is dropped here because the outcome label already carries the reason for a
    // failure.
    connect(match_button, &QPushButton::clicked, this, [this] { match(); });
    resize(440, 520);
}

bool MatchWindow::match() {
    const auto percent = work::parse_tolerance(within->text().trimmed().toStdString());
    if (!percent) {
        outcome->setText("Within: '" + within->text() + "' is not a decimal number of at least 0");
        return false;
    }
    const std::size_t set_size = size->currentText() == "4" ? 4 : 2;
    // Filled apart from matched_, so an early return or a DatabaseError halfway leaves the
    // previous sets and their list untouched.
    MatchedSets made;
    try {
        if (by_curves->isChecked()) {
            const session::CurveSets found =
                session::match_part_curves(session_, *percent, remove_offset->isChecked(), set_size);
            // Having no curves at all is a failure, whereas curves that form no set still count as
            // a match made, with "0 pairs" in the outcome.
            if (found.ids.empty()) {
                outcome->setText("No part of the session has curves to match.");
                return false;
            }
            for (std::size_t k = 0; k < found.sets.size(); ++k) {
                std::vector<std::string> ids;
                // Members are indices into found.ids, not IDs, and are turned into IDs here
                // because found does not outlive this block.
                for (std::size_t member : found.sets[k]) {
                    ids.push_back(found.ids[member]);
                }
                made.ids.push_back(std::move(ids));
                made.lines << text_of(session::set_line(found, k));
            }
            // The parts left over are those in no set: 10 parts in 3 pairs leave 10 - 3 * 2 = 4.
            // This counts on no part being in two sets.
            made.outcome = QString::number(found.sets.size()) + " " + sets_word(set_size, found.sets.size()) +
                           " within " + number(*percent) + " % by curves; " +
                           QString::number(found.ids.size() - found.sets.size() * set_size) + " of " +
                           QString::number(found.ids.size()) + " parts left over";
        } else {
            std::vector<std::string> names;
            for (int i = 0; i < parameters->count(); ++i) {
                if (parameters->item(i)->checkState() == Qt::Checked) {
                    names.push_back(parameters->item(i)->text().toStdString());
                }
            }
            if (names.empty()) {
                outcome->setText("Choose the parameters to match, or match by curves.");
                return false;
            }
            const session::ParameterSets found =
                session::match_parameters(session_, names, *percent, set_size);
            for (std::size_t k = 0; k < found.sets.size(); ++k) {
                std::vector<std::string> ids;
                for (std::size_t member : found.sets[k]) {
                    ids.push_back(found.parts[member].id);
                }
                made.ids.push_back(std::move(ids));
                made.lines << text_of(session::set_line(found, k));
            }
            made.outcome = QString::number(found.sets.size()) + " " + sets_word(set_size, found.sets.size()) +
                           " within " + number(*percent) + " %; " +
                           QString::number(found.parts.size() - found.sets.size() * set_size) + " of " +
                           QString::number(found.parts.size()) + " parts left over";
            if (found.missing > 0) {
                made.outcome += "; " + QString::number(found.missing) + " without a value of each parameter";
            }
            // The index p follows the order of names, the same list that was passed to
            // match_parameters. A parameter known to about 2.5 % when 1 % was asked for adds a
            // note, but the sets are kept.
            for (std::size_t p = 0; p < names.size(); ++p) {
                const double known = session::typical_uncertainty_percent(found.parts, p);
                if (known > *percent) {
                    made.outcome += "\nNote: " + text_of(names[p]) + " is known to about ± " +
                                    text_of(session::shown_percent(known)) +
                                    " % from the readings, more than the " + number(*percent) +
                                    " % asked for: the readings cannot tell these sets "
                                    "from others.";
                }
            }
        }
    } catch (const session::DatabaseError& error) {
        outcome->setText(text_of(error.what()));
        return false;
    }
    // From here on nothing is refused: the new result replaces the old one, and the list is
    // rebuilt from it.
    matched_ = std::move(made);
    sets->clear();
    for (int k = 0; k < matched_.lines.size(); ++k) {
        auto* item = new QListWidgetItem(matched_.lines[k], sets);
        item->setBackground(set_colour(static_cast<std::size_t>(k)));
        // The text is fixed to black because the backgrounds are light whatever the palette; a
        // dark theme's light text would be hard to read on them.
        item->setForeground(QColor(Qt::black));
    }
    outcome->setText(matched_.outcome);
    // Called last, so the listener finds the list, the outcome label and matched() already up to
    // date. The callback may be left unset.
    if (on_matched) {
        on_matched(matched_);
    }
    return true;
}

} // namespace gui
