/*
 * Formats the parameters read off curves and lists them in a read-only table, one row per
 * parameter. parameter_cells() prepares a row's texts: plain_value() moves a shared power of ten
 * into the unit's prefix, and plain_numbers() writes out powers in notes, both shifting the
 * decimal point in the text through written_out(). add_curves() appends the rows, then sets column
 * widths, row heights and scroll position in that order, since each depends on the one before.
 * newest_ remembers where the last curve's rows begin, so that a resize can scroll back to them.
 */
#include "gui/results_view.h"

#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace gui {
namespace {

constexpr int NATURAL_ROWS = 6;
constexpr int LEAST_ROWS = 2;

enum Column { CURVE, NAME, VALUE, UNIT, HOW, COLUMNS };

// "1.71e+03" -> "1710", "-2.5e-05" -> "-0.000025": the digits as they stand, the point moved.
QString written_out(const QString& mantissa, int exponent) {
    QString digits = mantissa;
    const bool negative = digits.startsWith('-');
    if (negative || digits.startsWith('+')) {
        digits.remove(0, 1);
    }
    // The point's position is counted in digits. For "1.71" and exponent 3 it moves from 1 to 4,
    // past the three digits "171", so one zero is appended: "1710".
    qsizetype point = digits.indexOf('.');
    if (point < 0) {
        point = digits.size();
    }
    digits.remove('.');
    qsizetype new_point = point + exponent;
    // For "2.5" and exponent -5 the position becomes -4, so four zeros go in front of "25". The
    // whole part is then empty and becomes "0", giving "0.000025".
    if (new_point <= 0) {
        digits = QString(-new_point, '0') + digits;
        new_point = 0;
    }
    if (new_point >= digits.size()) {
        digits += QString(new_point - digits.size(), '0');
        new_point = digits.size();
    }
    QString whole = digits.left(new_point);
    const QString fraction = digits.mid(new_point); // every digit it had: they are significant
    // Moving the point can leave a leading zero: "0.28" shifted by 1 splits into "02" and "8",
    // which must read "2.8".
    while (whole.size() > 1 && whole.startsWith('0')) {
        whole.remove(0, 1);
    }
    if (whole.isEmpty()) {
        whole = "0";
    }
    return (negative ? "-" : "") + whole + (fraction.isEmpty() ? "" : "." + fraction);
}

// A unit the view may give a prefix: its name without one and the power of ten it stands for.
struct BaseUnit {
    const char* unit;
    const char* base;
    int power;
};
constexpr BaseUnit PREFIXABLE[] = {{"A", "A", 0},   {"mA", "A", -3},   {"V", "V", 0},
                                   {"mV", "V", -3}, {"ohm", "ohm", 0}, {"kohm", "ohm", 3}};

// A null result means that no prefix is offered for this power; plain_value() then returns its
// input unchanged.
const char* prefix_for(int power) {
    switch (power) {
    case -12:
        return "p";
    case -9:
        return "n";
    case -6:
        return "µ";
    case -3:
        return "m";
    case 0:
        return "";
    case 3:
        return "k";
    case 6:
        return "M";
    case 9:
        return "G";
    default:
        return nullptr;
    }
}

} // namespace

QString plain_numbers(const QString& text) {
    // A number standing on its own: not the end of a word or of "(2.50 ± 0.28)e-09".
    static const QRegularExpression with_power(R"((?<![\w.)])([-+]?\d+(?:\.\d+)?)[eE]([-+]?\d+)(?![\w.]))");
    QString out;
    qsizetype at = 0;
    // The text between matches is copied as it is; at marks the end of the last number replaced.
    for (auto it = with_power.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(at, m.capturedStart() - at);
        out += written_out(m.captured(1), m.captured(2).toInt());
        at = m.capturedEnd();
    }
    return out + text.mid(at);
}

std::pair<QString, QString> plain_value(const QString& value, const QString& unit) {
    // The pattern is anchored at both ends, so only a value made up entirely of this form is
    // converted.
    static const QRegularExpression shared_power(R"(^\(([-+]?[\d.]+) ± ([\d.]+)\)[eE]([-+]?\d+)$)");
    const QRegularExpressionMatch m = shared_power.match(value);
    if (!m.hasMatch()) {
        return {value, unit};
    }
    for (const BaseUnit& known : PREFIXABLE) {
        if (unit != known.unit) {
            continue;
        }
        const int power = m.captured(3).toInt() + known.power;
        // Rounds down to a multiple of three, leaving a shift of 0 to 2. Integer division
        // truncates towards zero, so negative powers need their own formula. For "(2.50 ±
        // 0.28)e-08" in A the power is -8, prefixed is -9 and the shift is 1, which gives "25.0 ±
        // 2.8" in nA.
        const int prefixed = power >= 0 ? power / 3 * 3 : -((-power + 2) / 3 * 3);
        const char* prefix = prefix_for(prefixed);
        if (prefix == nullptr) {
            break;
        }
        const int shift = power - prefixed;
        return {written_out(m.captured(1), shift) + " ± " + written_out(m.captured(2), shift),
                QString::fromUtf8(prefix) + known.base};
    }
    return {value, unit};
}

// A missing value yields two cells, the name and the reason; a present one yields four.
// add_curves() places them from the NAME column onwards, so their order must match Column.
QStringList parameter_cells(const analysis::Parameter& p) {
    const QString note = plain_numbers(QString::fromStdString(p.note));
    if (!p.value) {
        return {QString::fromStdString(p.name),
                "not available (" + (note.isEmpty() ? QString("no reason given") : note) + ")"};
    }
    QString how = QString::fromStdString(p.model);
    if (!note.isEmpty()) {
        how += (how.isEmpty() ? "" : "; ") + note;
    }
    const auto [value, unit] =
        plain_value(QString::fromStdString(analysis::value_with_uncertainty(*p.value, p.uncertainty)),
                    QString::fromStdString(p.unit));
    return {QString::fromStdString(p.name), value, unit, how};
}

ResultsView::ResultsView(QWidget* parent)
    : QTableWidget(0, COLUMNS, parent) {
    setHorizontalHeaderLabels({"Curve", "Parameter", "Value", "Unit", "Model / note"});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus); // read only: Tab walks the form, not the results
    // Notes are shown whole, over as many lines as the width leaves them.
    setWordWrap(true);
    setTextElideMode(Qt::ElideNone);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    // rows_height() multiplies this default height, so the size hints do not change with the
    // wrapped notes actually listed.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setStretchLastSection(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A wider or narrower note column wraps its notes anew.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { resizeRowsToContents(); });
    hide();
}

int ResultsView::rows_height(int rows) const {
    return horizontalHeader()->sizeHint().height() + rows * verticalHeader()->defaultSectionSize() +
           2 * frameWidth();
}

QSize ResultsView::sizeHint() const {
    return {QTableWidget::sizeHint().width(), rows_height(NATURAL_ROWS)};
}

QSize ResultsView::minimumSizeHint() const {
    return {QTableWidget::minimumSizeHint().width(), rows_height(LEAST_ROWS)};
}

// The new width can change how notes wrap, and so the row heights; the scroll position is set only
// after they are settled.
void ResultsView::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    resizeRowsToContents();
    scroll_to_newest();
}

void ResultsView::add_curve(const QString& name, const QColor& colour,
                            const std::vector<analysis::Parameter>& parameters) {
    add_curves({{name, colour, parameters}});
}

void ResultsView::add_curves(const std::vector<Curve>& curves) {
    const int first = rowCount();
    int rows = first;
    for (const Curve& c : curves) {
        rows += static_cast<int>(c.parameters.size());
    }
    setRowCount(rows);
    int row = first;
    for (const Curve& c : curves) {
        for (const analysis::Parameter& parameter : c.parameters) {
            auto* curve = new QTableWidgetItem(c.name);
            curve->setForeground(c.colour);
            curve->setToolTip(c.name);
            setItem(row, CURVE, curve);
            const QStringList cells = parameter_cells(parameter);
            for (int k = 0; k < cells.size(); ++k) {
                auto* item = new QTableWidgetItem(cells[k]);
                item->setToolTip(cells[k]);
                setItem(row, NAME + k, item);
            }
            // The reason sits in the VALUE column and is stretched over UNIT and HOW, for which no
            // items were created.
            if (!parameter.value) {
                setSpan(row, VALUE, 1, COLUMNS - VALUE);
            }
            ++row;
        }
    }
    if (rowCount() == first) {
        return;
    }
    // With 10 rows in all and 4 parameters in the last curve, its first row is 6. If the last
    // curve has no parameters this equals rowCount(), and scroll_to_newest() leaves the view where
    // it is.
    const int newest = rowCount() - static_cast<int>(curves.back().parameters.size());
    // Sized by what they hold; a missing value's reason spans the value, unit and note and
    // sizes none of them.
    for (int column : {CURVE, NAME, UNIT}) {
        resizeColumnToContents(column);
    }
    int value_width = horizontalHeader()->sectionSizeHint(VALUE);
    // Earlier rows are measured too, because they share the column. The item is null in a row from
    // note_unlisted(), which fills only the first column.
    for (int row = 0; row < rowCount(); ++row) {
        if (columnSpan(row, VALUE) == 1 && item(row, VALUE) != nullptr) {
            value_width =
                std::max(value_width, fontMetrics().horizontalAdvance(item(row, VALUE)->text()) + 12);
        }
    }
    setColumnWidth(VALUE, value_width);
    resizeRowsToContents();
    newest_ = newest;
    scroll_to_newest();
}

// The note goes after the rows already present, so it comes first only when the table is still
// empty.
void ResultsView::note_unlisted(std::size_t unlisted, std::size_t count) {
    const int row = rowCount();
    insertRow(row);
    const QString text = QString("The parameters of the first %1 of %2 curves are not listed here "
                                 "(vantrel-cli analyse lists every curve's)")
                             .arg(unlisted)
                             .arg(count);
    auto* note = new QTableWidgetItem(text);
    note->setToolTip(text);
    setItem(row, CURVE, note);
    setSpan(row, CURVE, 1, COLUMNS);
}

void ResultsView::scroll_to_newest() {
    if (newest_ < rowCount()) {
        // Its first row at the top when all of it does not fit; the list ends at its last row.
        scrollTo(model()->index(newest_, CURVE), QAbstractItemView::PositionAtTop);
    }
}

void ResultsView::clear_results() {
    clearSpans();
    setRowCount(0);
    newest_ = 0;
}

// Cells without an item are skipped, so a row with a missing value reads as three parts: curve,
// parameter and reason.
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
