#pragma once

// The right-hand panel of a curve screen, top to bottom: the plot, the status log, and what only
// some runs show (the verdict on a reference, the results). Its natural size is that of the parts
// always shown: whatever appears later takes its room from the plot, so the window's natural
// size, which is also its least size, stays what it was and fits a laptop's screen. The user can
// drag each part's edge, and fold the results away.

#include <QSplitter>

#include <map>
#include <vector>

namespace gui {

class PanelSplitter : public QSplitter {
public:
    explicit PanelSplitter(QWidget* parent = nullptr);

    // Appends `widget`. `stretch` shares the extra height of a taller window; a part `counted`
    // makes the natural size; a `collapsible` one can be dragged shut.
    void add(QWidget* widget, int stretch, bool counted, bool collapsible);
    // Shows or hides a part that is not counted. A part that appears gets the height it had when
    // it was hidden, or its natural height (at most `share` of the panel), taken from the first
    // part, the plot.
    void show_part(QWidget* widget, bool on, double share = 0.3);

    QSize sizeHint() const override;

private:
    std::vector<QWidget*> counted_;
    std::map<QWidget*, int> kept_; // the heights parts had when they were hidden
};

} // namespace gui
