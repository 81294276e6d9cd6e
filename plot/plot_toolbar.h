#pragma once

// The plot's navigation bar: Home, Back, Forward through the views visited, Pan, Zoom to a
// rectangle, logarithmic axes, Save the figure, and the measured point nearest the cursor.

#include "plot/readout.h"

#include <QWidget>

#include <qcustomplot.h>

#include <functional>
#include <vector>

class QLabel;
class QToolButton;

namespace plot {

class CurvePlot;

class PlotToolbar : public QWidget {
    Q_OBJECT
public:
    explicit PlotToolbar(CurvePlot* plot, QWidget* parent = nullptr);

    QToolButton* home;
    QToolButton* back;
    QToolButton* forward;
    QToolButton* pan;
    QToolButton* zoom;
    QToolButton* log_x; // a logarithmic x axis
    QToolButton* log_y; // a logarithmic y axis
    QToolButton* save;
    QLabel* coordinates;    // the readout, on its own line
    QLabel* cursor_readout; // cursors A and B, their differences and the slope between them; its
                            // line is kept while no cursor is placed, so the plot does not jump

    // How the screen names the slope between the cursors.
    void set_slope(const Slope& slope);
    void show_cursors();

    // Asks for the figure's file name; empty when cancelled. Replaceable for tests.
    std::function<QString(QWidget* parent)> choose_file;
    // Where the figure, drawn here, is written; it then emits figure_saved itself. Unset, it is
    // written here and at once.
    std::function<void(const QString& file_name, const QByteArray& bytes)> write_figure;

    // Forgets the views visited; called whenever the curves are drawn anew.
    void forget_views();

signals:
    // `error` is empty when the figure was written, else what went wrong.
    void figure_saved(const QString& file_name, const QString& error);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct View {
        QCPRange x, y;
    };
    View current() const;
    bool remember(const View& before); // true when the view changed
    void step(int by);
    void set_mode(QToolButton* button, bool on);
    void save_figure();
    void update_buttons();
    void show_nearest(QPointF position);

    CurvePlot* plot_;
    std::vector<View> views_;
    int index_ = -1;
    View pressed_{};
};

} // namespace plot
