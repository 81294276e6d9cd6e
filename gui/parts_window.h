#pragma once

// A session's parts: the table (sorted by any column; choosing a part shows its curves), the bins
// as typed (one a line, "A:beta=290..310"), the summary with each parameter's mean, σ and yield,
// Export table... as the command line's `session export` writes it, and Match..., whose sets'
// parts take their set's colour in the table, Lot... with the histograms, and Report... for the
// lot report as a PDF.

#include "gui/file_writer.h"
#include "gui/lot_view.h"
#include "gui/match_window.h"
#include "session/session.h"

#include <QDialog>

#include <functional>
#include <string>

class QCloseEvent;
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
    QPushButton* match_button;
    QPushButton* lot_button;
    QPushButton* report_button;
    QLabel* saving;             // "Saving <name>…" while a file is written, beside...
    QPushButton* cancel_saving; // ...Cancel, which ends a wait for the target

    // Replaceable for tests: the CSV file's name; empty when cancelled.
    std::function<QString(QWidget*)> choose_csv_file;
    std::function<QString(QWidget*)> choose_pdf_file;
    // The chosen part's record (a part of curves).
    std::function<void(const std::string& record)> show_record;

    // Reads the session again into the table and the summary.
    void refresh();
    // The bins typed, into the session; false, with the reason beside the button, when one is wrong.
    bool set_bins();
    // The table as CSV into `path`; the error, or empty. Written on a worker thread, as every
    // file the window writes, with "Saving <name>…" and Cancel; it has been when this returns.
    QString export_to(const QString& path);
    // The lot report (lot_report.h) into `path`, the same way.
    QString report_to(const QString& path);
    // Lot...: the histograms.
    LotView* show_lot();
    // Match...: the window that makes matched sets; each set's parts then take its colour here.
    MatchWindow* show_match();
    // Colours the rows of the sets' parts, a colour per set as Match... lists them; the rest plain.
    void highlight(const MatchedSets& sets);
    const MatchedSets& matched() const { return matched_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    // Writes what `bytes` makes into `path` through the writer; the error, or empty.
    QString save(const QString& path, FileWriter::Bytes bytes);

    session::Session& session_;
    FileWriter* writer_;
    std::function<void()> cancel_;
    QLabel* bins_error_;
    MatchedSets matched_;
};

} // namespace gui
