/*
 * Shows a session's parts in a sortable table, with bins, summary, matching and file export around
 * it. The session holds the data: refresh() rebuilds table and summary from it, and set_bins()
 * stores the typed bins in it before refreshing. matched_ outlives a rebuild, so refresh() colours
 * the new rows again through highlight(). CSV and PDF both go through save() and the one
 * FileWriter, whose callbacks show and hide the saving row. bins_error_ is the error line for
 * bins, files and record look-ups alike.
 */
#include "gui/parts_window.h"

#include "files/output_file.h"
#include "gui/lot_report.h"
#include "session/bins.h"
#include "session/database.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <sstream>

namespace gui {
namespace {

QString text_of(const std::string& text) {
    return QString::fromStdString(text);
}

// A number in a cell that sorts as a number.
QTableWidgetItem* number_item(const std::optional<double>& value) {
    // Stored as a double, 9 sorts before 10, where text would put "10" first. A missing value
    // still gets an item, an empty one, so highlight() can colour its cell.
    auto* item = new QTableWidgetItem;
    if (value) {
        item->setData(Qt::DisplayRole, *value);
    }
    return item;
}

// "beta: mean 301, σ 41.2, 226 to 372 (20 parts)": four figures, which the lot's spread stands
// behind far better than one part's reading does.
QString parameter_line(const session::ParameterSummary& p) {
    const QString unit = p.unit.empty() ? QString() : " " + text_of(p.unit);
    QString line = text_of(p.name) + ": mean " + QString::number(p.mean, 'g', 4) + unit + ", σ " +
                   QString::number(p.deviation, 'g', 3) + unit + ", " + QString::number(p.low, 'g', 4) +
                   " to " + QString::number(p.high, 'g', 4) + unit + " (" + QString::number(p.available) +
                   " parts";
    // With 18 readings and 2 parts lacking one, the line ends in "(18 parts, 2 without)".
    if (p.missing > 0) {
        line += ", " + QString::number(p.missing) + " without";
    }
    return line + ")";
}

} // namespace

PartsWindow::PartsWindow(session::Session& session, QWidget* parent)
    : QDialog(parent)
    , table(new QTableWidget(this))
    , summary(new QLabel(this))
    , bins_in(new QPlainTextEdit(this))
    , apply_bins(new QPushButton("Apply bins", this))
    , export_button(new QPushButton("Export table...", this))
    , match_button(new QPushButton("Match...", this))
    , lot_button(new QPushButton("Lot...", this))
    , report_button(new QPushButton("Report...", this))
    , saving(new QLabel(this))
    , cancel_saving(new QPushButton("Cancel", this))
    , session_(session)
    , writer_(new FileWriter(
          this,
          [this](const QString& what, std::function<void()> cancel) {
              saving->setText(what);
              saving->show();
              cancel_saving->show();
              // The writer hands over the function that ends its write. It is kept for the Cancel
              // button and dropped when the write is over, so a later click finds nothing to call.
              cancel_ = std::move(cancel);
          },
          [this] {
              saving->hide();
              cancel_saving->hide();
              cancel_ = {};
          }))
    , bins_error_(new QLabel(this)) {
    setWindowTitle("Parts of " + text_of(session.shown_location()));
    table->setSortingEnabled(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    summary->setWordWrap(true);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bins_in->setPlaceholderText("One bin a line, tried in order: A:beta=290..310");
    bins_in->setMaximumHeight(80);
    bins_error_->setStyleSheet("color: red");
    choose_csv_file = [](QWidget* owner) {
        return QFileDialog::getSaveFileName(owner, "Export table", "parts.csv",
                                            "csv files (*.csv);;all files (*.*)");
    };
    choose_pdf_file = [](QWidget* owner) {
        return QFileDialog::getSaveFileName(owner, "Lot report", "lot-report.pdf",
                                            "PDF files (*.pdf);;all files (*.*)");
    };
    saving->hide();
    cancel_saving->hide();
    connect(cancel_saving, &QPushButton::clicked, this, [this] {
        if (cancel_) {
            cancel_();
        }
    });

    auto* column = new QVBoxLayout(this);
    column->addWidget(table, 1);
    column->addWidget(summary);
    column->addWidget(new QLabel("Bins", this));
    column->addWidget(bins_in);
    auto* row = new QHBoxLayout;
    row->addWidget(apply_bins);
    row->addWidget(bins_error_, 1);
    row->addWidget(match_button);
    row->addWidget(lot_button);
    row->addWidget(report_button);
    row->addWidget(export_button);
    column->addLayout(row);
    auto* busy = new QHBoxLayout;
    busy->addWidget(saving, 1);
    busy->addWidget(cancel_saving);
    column->addLayout(busy);

    connect(apply_bins, &QPushButton::clicked, this, [this] { set_bins(); });
    connect(match_button, &QPushButton::clicked, this, [this] { show_match(); });
    connect(export_button, &QPushButton::clicked, this, [this] {
        const QString path = choose_csv_file ? choose_csv_file(this) : QString();
        if (!path.isEmpty()) {
            // A success returns an empty text, which also clears an earlier error.
            bins_error_->setText(export_to(path));
        }
    });
    connect(report_button, &QPushButton::clicked, this, [this] {
        const QString path = choose_pdf_file ? choose_pdf_file(this) : QString();
        if (!path.isEmpty()) {
            bins_error_->setText(report_to(path));
        }
    });
    connect(lot_button, &QPushButton::clicked, this, [this] { show_lot(); });
    connect(table, &QTableWidget::itemSelectionChanged, this, [this] {
        const auto rows = table->selectionModel()->selectedRows();
        if (rows.isEmpty() || !show_record) {
            return;
        }
        // Sorting moves rows, so the part is found by the id in its first cell, not by its row
        // number.
        const std::string id = table->item(rows.front().row(), 0)->text().toStdString();
        try {
            for (const auto& [part, record] : session_.records()) {
                if (part == id) {
                    show_record(record);
                }
            }
        } catch (const session::DatabaseError& error) {
            bins_error_->setText(text_of(error.what()));
        }
    });

    // Puts the session's bins back into the form set_bins() reads, one a line: a bin A with two
    // limits becomes "A:", the first limit, a comma and the second.
    QString typed;
    for (const session::Bin& bin : session.bins()) {
        QString limits;
        for (const session::BinLimit& limit : bin.limits) {
            limits += (limits.isEmpty() ? "" : ",") + text_of(session::limit_text(limit));
        }
        typed += text_of(bin.name) + ":" + limits + "\n";
    }
    bins_in->setPlainText(typed);
    refresh();
    resize(720, 520);
}

void PartsWindow::refresh() {
    const session::PartTable parts = session_.table();
    // With sorting on, filling a cell of the sorted column could move its row at once, and the
    // values after it would land in another part's row. Turning it on again below sorts the
    // finished rows.
    table->setSortingEnabled(false);
    table->clear();
    QStringList header{"part"};
    for (const std::string& name : parts.parameters) {
        header << text_of(name);
    }
    header << "verdict"
           << "bin"
           << "date";
    table->setColumnCount(static_cast<int>(header.size()));
    table->setHorizontalHeaderLabels(header);
    table->setRowCount(static_cast<int>(parts.rows.size()));
    for (std::size_t r = 0; r < parts.rows.size(); ++r) {
        const auto& row = parts.rows[r];
        const int at = static_cast<int>(r);
        table->setItem(at, 0, new QTableWidgetItem(text_of(row.part.id)));
        // c runs on in header order: with 2 parameters the values take columns 1 and 2, then
        // verdict, bin and date take 3, 4 and 5. Each row must therefore hold one value, empty or
        // not, per parameter.
        int c = 1;
        for (const std::optional<double>& value : row.values) {
            table->setItem(at, c++, number_item(value));
        }
        table->setItem(at, c++, new QTableWidgetItem(text_of(row.part.verdict.value_or(""))));
        table->setItem(at, c++, new QTableWidgetItem(text_of(row.part.bin.value_or(""))));
        table->setItem(at, c, new QTableWidgetItem(text_of(row.part.date)));
    }
    table->setSortingEnabled(true);
    table->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    // Comes after the sorting and filling, as the colours go by the id found in each row; clear()
    // dropped the old ones with their items.
    highlight(matched_);

    const session::Summary s = session_.summary();
    QStringList lines{QString::number(s.parts) + (s.parts == 1 ? " part" : " parts")};
    if (!s.bins.empty()) {
        // Yield sets the parts in bins other than FAIL_BIN against all parts: with 12 in A, 6 in B
        // and 2 in FAIL_BIN out of 20, good is 18 and the line says 90.0 %.
        std::size_t good = 0;
        QString counts;
        for (const auto& [bin, count] : s.bins) {
            counts += (counts.isEmpty() ? "" : ", ") + text_of(bin) + " " + QString::number(count);
            good += bin == session::FAIL_BIN ? 0 : count;
        }
        lines.front() +=
            "; bins " + counts + "; yield " +
            (s.parts > 0
                 ? QString::number(100.0 * static_cast<double>(good) / static_cast<double>(s.parts), 'f', 1) +
                       " %"
                 : QString("-"));
    }
    for (const session::ParameterSummary& p : s.parameters) {
        lines << parameter_line(p);
    }
    summary->setText(lines.join("\n"));
}

MatchWindow* PartsWindow::show_match() {
    auto* window = new MatchWindow(session_, this);
    // The window deletes itself when closed, so the returned pointer must not be used after that.
    // The sets it made stay here in matched_.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->on_matched = [this](const MatchedSets& sets) { highlight(sets); };
    window->show();
    return window;
}

void PartsWindow::highlight(const MatchedSets& sets) {
    // Kept as well as drawn, for the next refresh() and for the lot report.
    matched_ = sets;
    std::map<QString, std::size_t> set_of;
    for (std::size_t k = 0; k < sets.ids.size(); ++k) {
        for (const std::string& id : sets.ids[k]) {
            // An id listed in two sets ends up with the later set's colour.
            set_of[text_of(id)] = k;
        }
    }
    for (int r = 0; r < table->rowCount(); ++r) {
        // Needs an item in column 0 of each row, which refresh() provides.
        const auto found = set_of.find(table->item(r, 0)->text());
        for (int c = 0; c < table->columnCount(); ++c) {
            if (QTableWidgetItem* item = table->item(r, c)) {
                // A default QBrush gives the cell back the view's own colours. A coloured cell
                // gets black text, whatever text colour the palette has.
                item->setBackground(found == set_of.end() ? QBrush() : QBrush(set_colour(found->second)));
                item->setForeground(found == set_of.end() ? QBrush() : QBrush(Qt::black));
            }
        }
    }
}

bool PartsWindow::set_bins() {
    // Every line is parsed before the session is touched, so one wrong line leaves the session's
    // bins as they were. Blank lines are skipped, and a text of nothing else passes on an empty
    // list.
    std::vector<session::Bin> bins;
    std::istringstream in(bins_in->toPlainText().toStdString());
    for (std::string line; std::getline(in, line);) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        try {
            bins.push_back(session::parse_bin(line));
        } catch (const std::invalid_argument& error) {
            bins_error_->setText("'" + text_of(line) + "': " + text_of(error.what()));
            return false;
        }
    }
    try {
        session_.set_bins(bins);
    } catch (const session::DatabaseError& error) {
        bins_error_->setText(text_of(error.what()));
        return false;
    }
    bins_error_->clear();
    refresh();
    return true;
}

QString PartsWindow::save(const QString& path, FileWriter::Bytes bytes) {
    // Writing there would replace the session itself with an exported file.
    if (files::same_file(session_.shown_location(), path.toStdString())) {
        return "Could not save the file! (" + path + " is the session's own file)";
    }
    // The callback fills this local by reference, so save() depends on write() calling it before
    // returning. Still empty afterwards, it means success.
    QString outcome;
    const bool started =
        writer_->write(path, std::move(bytes), [&outcome, path](const std::optional<std::string>& error) {
            if (error) {
                outcome = "Could not save the file! (" + path + ": " + text_of(*error) + ")";
            }
        });
    return started ? outcome : "Could not save the file! (another file is being saved)";
}

QString PartsWindow::export_to(const QString& path) {
    try {
        // The table is read and turned into text here, on the calling thread, so a DatabaseError
        // is caught below and the worker does not touch the session.
        return save(path,
                    [csv = session::table_csv(session_.table())](const std::stop_token&) { return csv; });
    } catch (const session::DatabaseError& error) {
        return text_of(error.what());
    }
}

QString PartsWindow::report_to(const QString& path) {
    try {
        // Drawn here, where the histograms can be; written on the worker.
        const QByteArray pdf = lot_report_pdf(session_, matched_);
        return save(path, [pdf](const std::stop_token&) { return pdf.toStdString(); });
    } catch (const session::DatabaseError& error) {
        return text_of(error.what());
    }
}

LotView* PartsWindow::show_lot() {
    auto* view = new LotView(session_, this);
    // As in show_match(), closing deletes the view, so the pointer lasts only until then.
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->show();
    return view;
}

// A file being written keeps the window: Cancel ends the write first.
void PartsWindow::closeEvent(QCloseEvent* event) {
    // This close only cancels the write. Nothing here closes the window later, so the user has to
    // close it again.
    if (writer_->busy()) {
        writer_->cancel();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void PartsWindow::reject() {
    // Escape reaches reject() without a close event, so the check is needed here too; without it
    // the dialog would vanish with the write still going.
    if (writer_->busy()) {
        writer_->cancel();
        return;
    }
    QDialog::reject();
}

} // namespace gui
