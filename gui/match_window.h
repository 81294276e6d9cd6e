#pragma once

// Match...: pairs or quads of a session's parts, by the parameters chosen (all within PERCENT of
// each other) or by their curves (RMS difference, optionally with the mean offset removed), made
// by the session library as `vantrel-cli session match` makes them. Each set is listed in a
// colour of its own, which the parts window gives its parts' rows.

#include "session/session.h"

#include <QColor>
#include <QDialog>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace gui {

// The colour of matched set `k`: light enough to read a row's text on.
QColor set_colour(std::size_t k);

// The sets last made: each set's part IDs and its line as listed.
struct MatchedSets {
    std::vector<std::vector<std::string>> ids;
    QStringList lines;
    QString outcome; // "3 pairs within 1 %; 4 of 10 parts left over", and any note
};

class MatchWindow : public QDialog {
public:
    MatchWindow(session::Session& session, QWidget* parent);

    QRadioButton* by_parameters;
    QListWidget* parameters; // the session's parameters, checked to be matched
    QRadioButton* by_curves;
    QCheckBox* remove_offset;
    QLineEdit* within; // PERCENT
    QComboBox* size;   // 2 or 4
    QPushButton* match_button;
    QListWidget* sets; // a set a line, in its colour
    QLabel* outcome;   // how many sets, the parts left over; or why there are none

    // After each match that was made.
    std::function<void(const MatchedSets&)> on_matched;

    // Matches as the fields say; false, with the reason in `outcome`, when it cannot.
    bool match();
    const MatchedSets& matched() const { return matched_; }

private:
    session::Session& session_;
    MatchedSets matched_;
};

} // namespace gui
