#include "plot/legend.h"

#include "plot/curve_plot.h"

#include <qcustomplot.h>

#include <algorithm>
#include <climits>

namespace plot {
namespace {

// The legend may always take this many pixels, whatever the plot's width: room for a family's
// value or a reference's name in full ("U_g = 1600 mV", "known good (reference)").
constexpr int LEAST_WIDTH = 220;

} // namespace

// An entry: its curve's pen across the icon, its text beside it, greyed and struck through
// while the curve is hidden. Every entry is as wide as the widest, so the legend keeps its
// width from page to page.
class Legend::Item : public QCPAbstractLegendItem {
public:
    Item(QCPLegend* legend, LegendEntry entry, QString text, int text_width)
        : QCPAbstractLegendItem(legend)
        , entry_(std::move(entry))
        , text_(std::move(text))
        , text_width_(text_width) {
        setTextColor(entry_.shown ? Qt::black : Qt::gray);
        QFont font = legend->font();
        font.setStrikeOut(!entry_.shown);
        setFont(font);
    }
    const LegendEntry& entry() const { return entry_; }
    const QString& text() const { return text_; }

    QSize minimumOuterSizeHint() const override {
        const QSize icon = mParentLegend->iconSize();
        return {icon.width() + mParentLegend->iconTextPadding() + text_width_ + mMargins.left() +
                    mMargins.right(),
                height() + mMargins.top() + mMargins.bottom()};
    }

protected:
    void draw(QCPPainter* painter) override {
        const QSize icon = mParentLegend->iconSize();
        painter->setFont(font());
        painter->setPen(QPen(textColor()));
        painter->drawText(QRect(mRect.x() + icon.width() + mParentLegend->iconTextPadding(), mRect.y(),
                                text_width_, height()),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text_);
        const QRect icon_rect(mRect.topLeft(), QSize(icon.width(), height()));
        painter->save();
        painter->setClipRect(icon_rect, Qt::IntersectClip);
        painter->setAntialiasing(true);
        painter->setPen(entry_.pen);
        const double middle = icon_rect.top() + icon_rect.height() / 2.0;
        painter->drawLine(QLineF(icon_rect.left(), middle, icon_rect.right() + 5, middle));
        painter->restore();
    }

private:
    int height() const { return std::max(QFontMetrics(font()).height(), mParentLegend->iconSize().height()); }

    LegendEntry entry_;
    QString text_;
    int text_width_;
};

// The line under a paged legend: "▲  10–18 of 40  ▼". A click on its left half turns back a
// page, on its right half on; the whole line takes the click, not only its letters.
class Legend::Pager : public QCPTextElement {
public:
    using QCPTextElement::QCPTextElement;
    double selectTest(const QPointF& pos, bool only_selectable, QVariant* = nullptr) const override {
        if (only_selectable && !mSelectable) {
            return -1;
        }
        return mOuterRect.contains(pos.toPoint()) ? mParentPlot->selectionTolerance() * 0.99 : -1;
    }
};

Legend::Legend(CurvePlot& plot)
    : QObject(&plot)
    , plot_(plot)
    , pager_(new Pager(&plot, QString(), plot.legend->font())) {
    QCPLegend* legend = plot.legend;
    legend->setVisible(false);
    legend->setBorderPen(Qt::NoPen);
    legend->setIconSize(40, 16); // room for a dash pattern to show, and for descenders
    legend->setRowSpacing(1);
    legend->setColumnSpacing(8);
    legend->setFillOrder(QCPLayoutGrid::foRowsFirst, false);
    pager_->setVisible(false);
    pager_->setTextColor(QColor(60, 60, 60));
    connect(pager_, &QCPTextElement::clicked, this, [this](QMouseEvent* event) {
        page(event->position().x() < pager_->outerRect().center().x() ? -1 : 1);
    });
    connect(&plot, &QCustomPlot::legendClick, this,
            [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
                if (auto* entry = dynamic_cast<Item*>(item)) {
                    emit clicked(entry->entry().curve);
                }
            });
}

void Legend::set_entries(std::vector<LegendEntry> entries) {
    entries_ = std::move(entries);
    arrange(plot_.size());
}

// The texts that may be the widest: all of them when there are few, else the longest in
// characters (laying out a hundred thousand names to find the widest would hold the window up
// for a second; names of one kind differ in width by their length).
std::vector<const QString*> Legend::widest_candidates() const {
    std::vector<const QString*> texts;
    texts.reserve(entries_.size());
    for (const LegendEntry& entry : entries_) {
        texts.push_back(&entry.text);
    }
    if (texts.size() > MEASURED_TEXTS) {
        const auto longer = [](const QString* a, const QString* b) { return a->size() > b->size(); };
        std::nth_element(texts.begin(), texts.begin() + MEASURED_TEXTS, texts.end(), longer);
        texts.resize(MEASURED_TEXTS);
    }
    return texts;
}

QString Legend::shortened(const QString& text, const QFont& font, int width) {
    return QFontMetrics(font).elidedText(text, Qt::ElideMiddle, width);
}

// The legend lives in a column of its own right of the axes, so it never covers a curve; it
// starts at the top, with the page line under it.
void Legend::place(bool shown) {
    QCPLegend* legend = plot_.legend;
    QCPLayoutGrid* layout = plot_.plotLayout();
    legend->setVisible(shown);
    if (shown && column_ == nullptr) {
        if (legend->layout() != nullptr) {
            legend->layout()->take(legend); // out of the axes' inset
        }
        column_ = new QCPLayoutGrid;
        layout->addElement(0, 1, column_);
        layout->setColumnStretchFactor(1, 0.001);
        column_->setRowSpacing(0);
        column_->addElement(0, 0, legend);
        column_->addElement(2, 0, new QCPLayoutElement(&plot_)); // takes the height below them
        column_->setRowStretchFactor(0, 0.001);
        column_->setRowStretchFactor(1, 0.001);
        column_->setRowStretchFactor(2, 1);
    } else if (!shown && column_ != nullptr) {
        column_->take(legend);
        if (pager_->layout() == column_) {
            column_->take(pager_);
        }
        pager_->setVisible(false);
        layout->remove(column_);
        layout->simplify();
        column_ = nullptr;
    }
}

void Legend::arrange(QSize size) {
    place(!entries_.empty());
    if (entries_.empty()) {
        first_ = on_page_ = 0;
        paged_ = false;
        return;
    }
    QCPLegend* legend = plot_.legend;
    const QFontMetrics metrics(legend->font());
    const QSize icon = legend->iconSize();
    const QMargins margins = legend->margins();
    const int room = std::max(LEAST_WIDTH, size.width() / 4) - margins.left() - margins.right();
    const int text_limit = whole_ ? INT_MAX : room - icon.width() - legend->iconTextPadding();
    int text_width = 0;
    for (const QString* text : widest_candidates()) {
        text_width = std::max(text_width, std::min(text_limit, metrics.horizontalAdvance(*text)));
    }
    const int column_width = icon.width() + legend->iconTextPadding() + text_width;
    const int row = std::max(metrics.height(), icon.height()) + legend->rowSpacing();
    const int height = size.height() - margins.top() - margins.bottom() - 8;
    const std::size_t columns =
        whole_ ? entries_.size()
               : static_cast<std::size_t>(std::max(1, (room + legend->columnSpacing()) /
                                                          (column_width + legend->columnSpacing())));
    int rows = std::max(1, height / row);
    const std::size_t n = entries_.size();
    paged_ = n > static_cast<std::size_t>(rows) * columns;
    if (paged_) {
        pager_->setText("▲  ▼");
        rows = std::max(
            1, (height - static_cast<QCPLayoutElement*>(pager_)->minimumOuterSizeHint().height()) / row);
    }
    const std::size_t per_page = paged_ ? static_cast<std::size_t>(rows) * columns : n;
    const std::size_t first = paged_ ? std::min(first_, n - per_page) : 0;
    if (!whole_) {
        first_ = first; // a figure leaves the screen's page as it was
    }
    on_page_ = std::min(per_page, n - first);
    fill(first, on_page_, text_width, rows);
    if (paged_) {
        pager_->setText(QString("▲  %1–%2 of %3  ▼").arg(first + 1).arg(first + on_page_).arg(n));
        if (pager_->layout() != column_) {
            column_->addElement(1, 0, pager_);
        }
    } else if (pager_->layout() == column_) {
        column_->take(pager_);
    }
    pager_->setVisible(paged_);
}

void Legend::fill(std::size_t from, std::size_t count, int text_width, int rows) {
    QCPLegend* legend = plot_.legend;
    legend->clearItems();
    legend->setWrap(rows);
    for (std::size_t k = from; k < from + count; ++k) {
        const LegendEntry& entry = entries_[k];
        legend->addItem(
            new Item(legend, entry, shortened(entry.text, legend->font(), text_width), text_width));
    }
}

void Legend::scroll(int by) {
    scroll_to(static_cast<long long>(first_) + by);
}

void Legend::page(int by) {
    scroll_to(static_cast<long long>(first_) +
              by * static_cast<long long>(std::max<std::size_t>(on_page_, 1)));
}

void Legend::scroll_to(long long first) {
    if (!paged_) {
        return;
    }
    const long long last = static_cast<long long>(entries_.size() - on_page_);
    first_ = static_cast<std::size_t>(std::clamp(first, 0LL, last));
    arrange(plot_.size());
    plot_.replot();
}

void Legend::set_whole(bool whole, QSize size) {
    whole_ = whole;
    arrange(size);
}

QRect Legend::area() const {
    if (column_ == nullptr) {
        return {};
    }
    QRect area = plot_.legend->outerRect();
    if (paged_) {
        area = area.united(pager_->outerRect());
    }
    return area;
}

} // namespace plot
