/*
 * Sorts a session's measured values into histograms and draws them, for the lot dialog and the lot
 * report. lot_histograms reads the summary, the bins and the values; histogram_of turns one
 * parameter's values into bar edges, counts and limit lines; draw_histogram puts the result on a
 * plot. The LotView constructor runs this chain once and does not keep the session, so the dialog
 * shows the lot as it was when opened.
 */
#include "gui/lot_view.h"

#include "session/bins.h"
#include "session/database.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace gui {
namespace {

QString text_of(const std::string& text) {
    return QString::fromStdString(text);
}

QString number(double value) {
    return QString::number(value, 'g', 4);
}

} // namespace

Histogram histogram_of(const session::ParameterSummary& summary, std::vector<double> values,
                       const std::vector<session::Bin>& bins) {
    Histogram h{summary, std::move(values), {}, {}, {}};
    for (const session::Bin& bin : bins) {
        for (const session::BinLimit& limit : bin.limits) {
            if (limit.parameter != summary.name) {
                continue;
            }
            const QString name = text_of(bin.name);
            // An infinite side of a limit is an open one and gets no line: low 290 with an
            // infinite high gives just "A ≥ 290".
            if (std::isfinite(limit.low)) {
                h.limits.push_back({limit.low, name + " ≥ " + number(limit.low)});
            }
            if (std::isfinite(limit.high)) {
                h.limits.push_back({limit.high, name + " ≤ " + number(limit.high)});
            }
        }
    }
    // Comes after the limits, so a parameter without values still shows them; edges and counts
    // stay empty, which draw_histogram checks for.
    if (h.values.empty()) {
        return h;
    }
    const auto [low_it, high_it] = std::minmax_element(h.values.begin(), h.values.end());
    double low = *low_it, high = *high_it;
    // About the square root of the parts as bars (5 to 40); beta's whole numbers keep whole bars.
    const std::size_t bars =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::ceil(std::sqrt(h.values.size()))), 5, 40);
    double width = (high - low) / static_cast<double>(bars);
    // 20 whole values from 100 to 130 give a width of 30 / 5 = 6 and a start of 99.5. The count
    // below is then floor(30.5 / 6) + 1 = 6, with edges from 99.5 to 135.5, so no edge falls on a
    // whole number.
    if (summary.whole_numbers) {
        width = std::max(1.0, std::ceil(width));
        low -= 0.5;
    }
    if (!(width > 0)) { // one value, or all alike: one bar around it
        // Values all at 0.65 get a bar 0.0065 wide, from 0.64675 to 0.65325; values all at 0 get
        // one from -0.5 to 0.5. Setting `high` to `low` makes the count below come out as one.
        width = low != 0 ? std::fabs(low) * 0.01 : 1;
        low -= width / 2;
        high = low;
    }
    // Whole numbers: bars from half below the lowest, so each value sits inside its bar; else
    // `bars` bars, the highest value in the last.
    const std::size_t count = summary.whole_numbers || high <= low
                                  ? static_cast<std::size_t>(std::floor((high - low) / width)) + 1
                                  : bars;
    // One more edge than bars. Multiplying instead of adding up widths keeps rounding errors from
    // growing along the axis.
    for (std::size_t k = 0; k <= count; ++k) {
        h.edges.push_back(low + width * static_cast<double>(k));
    }
    h.counts.assign(count, 0);
    for (double v : h.values) {
        // With 5 bars the highest value comes out at 5.0 and is held at 4, the last bar. Clamping
        // before the cast also keeps a slightly negative rounding result from becoming a huge
        // unsigned index.
        const auto k =
            static_cast<std::size_t>(std::clamp((v - low) / width, 0.0, static_cast<double>(count - 1)));
        ++h.counts[k];
    }
    return h;
}

QString yield_text(const session::Summary& summary) {
    if (summary.bins.empty()) {
        return "no bins set, so no yield";
    }
    std::size_t good = 0;
    QStringList names;
    // Every bin but FAIL_BIN counts as good. The divisor is all parts, so a part in no bin lowers
    // the yield: A 12 and B 5 of 20 parts give 85.0 %.
    for (const auto& [bin, count] : summary.bins) {
        if (bin != session::FAIL_BIN) {
            good += count;
            names << text_of(bin);
        }
    }
    // Tested before the division below, which would otherwise be 0 / 0.
    if (summary.parts == 0) {
        return "no parts, so no yield";
    }
    return "yield " +
           QString::number(100.0 * static_cast<double>(good) / static_cast<double>(summary.parts), 'f', 1) +
           " % (" + QString::number(good) + " of " + QString::number(summary.parts) + " parts in bins " +
           names.join(", ") + ")";
}

void draw_histogram(QCustomPlot& plot, const Histogram& h, const QString& yield) {
    plot.clearPlottables();
    plot.clearItems();
    // More than one row means an earlier call put its title on top. It is removed and the empty
    // row closed up, or titles would pile up on a plot that is drawn again.
    if (plot.plotLayout()->rowCount() > 1) {
        plot.plotLayout()->removeAt(0);
        plot.plotLayout()->simplify();
    }
    const session::ParameterSummary& s = h.summary;
    const QString unit = s.unit.empty() ? QString() : " " + text_of(s.unit);
    QString title =
        text_of(s.name) + ": " + QString::number(s.available) + (s.available == 1 ? " part" : " parts");
    if (s.available > 0) {
        title += ", mean " + number(s.mean) + unit;
        title += s.available > 1 ? ", σ " + QString::number(s.deviation, 'g', 3) + unit
                                 : QString(", σ - (one part)");
    }
    if (s.missing > 0) {
        title += ", " + QString::number(s.missing) + " without";
    }
    // The new row pushes the axes down and takes the title, with the yield on its second line.
    plot.plotLayout()->insertRow(0);
    plot.plotLayout()->addElement(0, 0, new QCPTextElement(&plot, title + "\n" + yield));
    plot.xAxis->setLabel(text_of(s.name) + (s.unit.empty() ? QString() : " (" + text_of(s.unit) + ")"));
    plot.yAxis->setLabel("parts");

    // Without bars the axes start from 0 to 1, so a parameter that has limits but no values still
    // gets a usable range.
    double from = h.edges.empty() ? 0 : h.edges.front();
    double to = h.edges.empty() ? 1 : h.edges.back();
    double top = 1;
    if (!h.counts.empty()) {
        // The plot takes ownership through its axes, and clearPlottables deletes the bars at the
        // next drawing.
        auto* bars = new QCPBars(plot.xAxis, plot.yAxis);
        const double width = h.edges[1] - h.edges[0];
        bars->setWidth(width);
        QVector<double> x, y;
        for (std::size_t k = 0; k < h.counts.size(); ++k) {
            // QCPBars centres a bar on its key, hence the half width added to the left edge.
            x << h.edges[k] + width / 2;
            y << h.counts[k];
            top = std::max(top, h.counts[k]);
        }
        bars->setData(x, y);
        bars->setPen(QPen(QColor(40, 80, 160)));
        bars->setBrush(QColor(90, 140, 220));
    }
    // Widens the range so that limits outside the measured values stay in view.
    for (const Histogram::Limit& limit : h.limits) {
        from = std::min(from, limit.at);
        to = std::max(to, limit.at);
    }
    const double margin = to > from ? (to - from) * 0.05 : 1;
    plot.xAxis->setRange(from - margin, to + margin);
    plot.yAxis->setRange(0, top * 1.25);
    for (std::size_t k = 0; k < h.limits.size(); ++k) {
        // The line runs without end through its two points; heights 0 and 1 just make it vertical.
        auto* line = new QCPItemStraightLine(&plot);
        line->point1->setCoords(h.limits[k].at, 0);
        line->point2->setCoords(h.limits[k].at, 1);
        line->setPen(QPen(QColor(200, 40, 40), 1.5, Qt::DashLine));
        auto* label = new QCPItemText(&plot);
        // Labels take three heights in turn so that neighbours overlap less. With a tallest bar of
        // 10 they hang from 12, 11.2 and 10.4, under the axis end of 12.5.
        label->position->setCoords(h.limits[k].at, top * (1.2 - 0.08 * static_cast<double>(k % 3)));
        label->setPositionAlignment(Qt::AlignTop | Qt::AlignHCenter);
        label->setText(h.limits[k].label);
        label->setColor(QColor(200, 40, 40));
    }
    plot.replot();
}

std::vector<Histogram> lot_histograms(session::Session& session, session::Summary& summary) {
    summary = session.summary();
    const std::vector<session::Bin> bins = session.bins();
    std::vector<Histogram> histograms;
    for (const session::ParameterSummary& p : summary.parameters) {
        std::size_t missing = 0;
        std::vector<double> values;
        // One parameter is asked for, so its value is at index 0. The count in `missing` is not
        // used, as the summary carries its own.
        for (const session::PartValues& part : session.values({p.name}, missing)) {
            values.push_back(part.values[0]);
        }
        histograms.push_back(histogram_of(p, std::move(values), bins));
    }
    return histograms;
}

LotView::LotView(session::Session& session, QWidget* parent)
    : QDialog(parent)
    , heading(new QLabel(this)) {
    setWindowTitle("Lot of " + text_of(session.shown_location()));
    heading->setWordWrap(true);
    heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* column = new QVBoxLayout(this);
    column->addWidget(heading);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* inside = new QWidget(scroll);
    // The layout is set on `inside` before the scroll area takes it; QScrollArea would not show a
    // widget given its layout later.
    auto* plots_column = new QVBoxLayout(inside);
    scroll->setWidget(inside);
    column->addWidget(scroll, 1);

    session::Summary summary;
    // If the session cannot be read, the dialog still opens with the reason as its heading, and
    // `plots` and `histograms` stay empty.
    try {
        histograms = lot_histograms(session, summary);
    } catch (const session::DatabaseError& error) {
        heading->setText(text_of(error.what()));
        return;
    }
    const QString yield = yield_text(summary);
    heading->setText(QString::number(summary.parts) + (summary.parts == 1 ? " part; " : " parts; ") + yield);
    for (const Histogram& h : histograms) {
        auto* plot = new QCustomPlot(inside);
        // A fixed least height makes a long list of plots scroll instead of squeezing them flat.
        plot->setMinimumHeight(260);
        draw_histogram(*plot, h, yield);
        plots_column->addWidget(plot);
        plots.push_back(plot);
    }
    if (histograms.empty()) {
        plots_column->addWidget(new QLabel("No parameters yet: measure a part into the session.", inside));
    }
    resize(640, 620);
}

} // namespace gui
