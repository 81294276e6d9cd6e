#pragma once

// A session's parts: the table (sorted by any column; choosing a part shows its curves), the bins
// as typed (one a line, "A:beta=290..310"), the summary with each parameter's mean, σ and yield,
// and Export table... as the command line's `session export` writes it.

#include "session/session.h"

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace gui {

class PartsWindow : public QDialog {
public:
    PartsWindow(session::Session& session, QWidget* parent);

    QTableWidget* table;
    QLabel* summary;
    QPlainTextEdit* bins_in;
    QPushButton* apply_bins;
    QPushButton* export_button;

    // Replaceable for tests: the CSV file's name; empty when cancelled.
    std::function<QString(QWidget*)> choose_csv_file;
    // The chosen part's record (a part of curves).
    std::function<void(const std::string& record)> show_record;

    // Reads the session again into the table and the summary.
    void refresh();
    // The bins typed, into the session; false, with the reason beside the button, when one is wrong.
    bool set_bins();
    // The table as CSV into `path`; the error, or empty.
    QString export_to(const QString& path);

private:
    session::Session& session_;
    QLabel* bins_error_;
};

} // namespace gui
