#include "gui/results_view.h"

#include <QHeaderView>

#include <algorithm>

namespace gui {
namespace {

constexpr int VISIBLE_ROWS = 6;

enum Column { CURVE, NAME, VALUE, UNIT, HOW, COLUMNS };

} // namespace

QStringList parameter_cells(const analysis::Parameter& p) {
    if (!p.value) {
        return {QString::fromStdString(p.name),
                "not available (" + QString::fromStdString(p.note.empty() ? "no reason given" : p.note) +
                    ")"};
    }
    QString how = QString::fromStdString(p.model);
    if (!p.note.empty()) {
        how += (how.isEmpty() ? "" : "; ") + QString::fromStdString(p.note);
    }
    return {QString::fromStdString(p.name),
            QString::fromStdString(analysis::value_with_uncertainty(*p.value, p.uncertainty)),
            QString::fromStdString(p.unit), how};
}

ResultsView::ResultsView(QWidget* parent)
    : QTableWidget(0, COLUMNS, parent) {
    setHorizontalHeaderLabels({"Curve", "Parameter", "Value", "Unit", "Model / note"});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus); // read only: Tab walks the form, not the results
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setStretchLastSection(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(horizontalHeader()->sizeHint().height() +
                   VISIBLE_ROWS * verticalHeader()->defaultSectionSize() + 2 * frameWidth());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    hide();
}

void ResultsView::add_curve(const QString& name, const QColor& colour,
                            const std::vector<analysis::Parameter>& parameters) {
    for (const analysis::Parameter& parameter : parameters) {
        const int row = rowCount();
        insertRow(row);
        auto* curve = new QTableWidgetItem(name);
        curve->setForeground(colour);
        curve->setToolTip(name);
        setItem(row, CURVE, curve);
        const QStringList cells = parameter_cells(parameter);
        for (int k = 0; k < cells.size(); ++k) {
            auto* item = new QTableWidgetItem(cells[k]);
            item->setToolTip(cells[k]);
            setItem(row, NAME + k, item);
        }
        if (!parameter.value) {
            setSpan(row, VALUE, 1, COLUMNS - VALUE);
        }
    }
    if (rowCount() == 0) {
        return;
    }
    // Sized by what they hold; a missing value's reason spans the value, unit and note and
    // sizes none of them.
    for (int column : {CURVE, NAME, UNIT}) {
        resizeColumnToContents(column);
    }
    int value_width = horizontalHeader()->sectionSizeHint(VALUE);
    for (int row = 0; row < rowCount(); ++row) {
        if (columnSpan(row, VALUE) == 1 && item(row, VALUE) != nullptr) {
            value_width =
                std::max(value_width, fontMetrics().horizontalAdvance(item(row, VALUE)->text()) + 12);
        }
    }
    setColumnWidth(VALUE, value_width);
    show();
}

void ResultsView::clear_results() {
    clearSpans();
    setRowCount(0);
    hide();
}

QString ResultsView::row_text(int row) const {
    QStringList cells;
    for (int column = 0; column < columnCount(); ++column) {
        if (const QTableWidgetItem* cell = item(row, column)) {
            cells << cell->text();
        }
    }
    return cells.join(" | ");
}

} // namespace gui
