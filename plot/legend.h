#pragma once

// The legend: one entry per named curve in a column right of the axes, never over the data. On
// screen it takes at most a quarter of the plot's width, or 220 pixels where that is more (long
// names shortened in the middle, the whole name in the readout); what does not fit goes on
// further pages, reached with the mouse
// wheel over the legend, Page Up and Page Down, or the arrows of the line under it. A figure
// saved to a file shows every entry in full, in as many columns as its height needs. A click on
// an entry hides its curve (the entry greyed and struck through) or shows it again.

#include "plot/plot_types.h"

#include <QObject>
#include <QRect>
#include <QSize>

#include <vector>

class QCPLayoutGrid;
class QCPTextElement;

namespace plot {

class CurvePlot;

struct LegendEntry {
    CurveId curve;
    QString text;
    QPen pen;
    bool shown = true;
};

class Legend : public QObject {
    Q_OBJECT
public:
    explicit Legend(CurvePlot& plot);

    // Every entry, in order; the legend is shown when there is one.
    void set_entries(std::vector<LegendEntry> entries);
    const std::vector<LegendEntry>& entries() const { return entries_; }

    // Lays the entries out for a plot of `size` pixels: as many rows as its height holds and as
    // many columns as its room holds (at least one); the rest on further pages.
    void arrange(QSize size);

    // The entries on the page shown are [first(), first() + on_page()); all of them when the
    // legend has one page.
    std::size_t first() const { return first_; }
    std::size_t on_page() const { return on_page_; }
    bool paged() const { return paged_; }
    // Moves the page by `by` entries, or by `by` pages, and repaints.
    void scroll(int by);
    void page(int by);

    // For a figure: every entry in full, in as many columns as `size` needs. Off: as on screen,
    // for `size` again.
    void set_whole(bool whole, QSize size);

    // Where the legend and the line under it are on the plot.
    QRect area() const;

    // The text shown of an entry: in full, or shortened in the middle to `width` pixels.
    static QString shortened(const QString& text, const QFont& font, int width);

signals:
    void clicked(CurveId curve);

private:
    class Item;
    class Pager;
    void place(bool shown);
    void fill(std::size_t from, std::size_t count, int text_width, int rows);
    static constexpr std::size_t MEASURED_TEXTS = 256;
    std::vector<const QString*> widest_candidates() const;
    void scroll_to(long long first);

    CurvePlot& plot_;
    std::vector<LegendEntry> entries_;
    QCPLayoutGrid* column_ = nullptr; // the legend, the page line and the room below them
    QCPTextElement* pager_;
    std::size_t first_ = 0;
    std::size_t on_page_ = 0;
    bool paged_ = false;
    bool whole_ = false;
};

} // namespace plot
