#pragma once

// The plot's navigation bar: Home, Back, Forward through the views visited, Pan, Zoom to a
// rectangle, Save the figure, and the cursor's position in plot coordinates.

#include <QWidget>

#include <qcustomplot.h>

#include <functional>
#include <vector>

class QLabel;
class QToolButton;

namespace gui {

class PlotToolbar : public QWidget {
    Q_OBJECT
public:
    explicit PlotToolbar(QCustomPlot* plot, QWidget* parent = nullptr);

    QToolButton* home;
    QToolButton* back;
    QToolButton* forward;
    QToolButton* pan;
    QToolButton* zoom;
    QToolButton* save;
    QLabel* coordinates;

    // Asks for the figure's file name; empty when cancelled. Replaceable for tests.
    std::function<QString(QWidget* parent)> choose_file;

    // Forgets the views visited; called whenever the curves are drawn anew.
    void forget_views();

signals:
    void figure_saved(const QString& file_name, bool ok);

private:
    struct View {
        QCPRange x, y;
    };
    View current() const;
    void apply(const View& view);
    void remember(const View& before);
    void step(int by);
    void set_mode(QToolButton* button, bool on);
    void save_figure();
    void update_buttons();

    QCustomPlot* plot_;
    std::vector<View> views_;
    int index_ = -1;
    View pressed_{};
};

} // namespace gui
