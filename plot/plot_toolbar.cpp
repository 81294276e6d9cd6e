#include "plot/plot_toolbar.h"

#include "plot/curve_plot.h"
#include "plot/plot_file.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>

#include <QToolButton>
#include <QVBoxLayout>

namespace plot {
namespace {

QToolButton* tool(const QString& text, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

bool same(const QCPRange& a, const QCPRange& b) {
    return a.lower == b.lower && a.upper == b.upper;
}

} // namespace

PlotToolbar::PlotToolbar(CurvePlot* plot, QWidget* parent)
    : QWidget(parent)
    , home(tool("Home", "Fit the axes to every curve", this))
    , back(tool("Back", "Previous view", this))
    , forward(tool("Forward", "Next view", this))
    , pan(tool("Pan", "Drag to move the view", this))
    , zoom(tool("Zoom", "Drag a rectangle to zoom into", this))
    , log_x(tool("Log x", "Logarithmic x axis; points with x at or below zero are not drawn on it", this))
    , log_y(tool("Log y", "Logarithmic y axis; points with y at or below zero are not drawn on it", this))
    , save(tool("Save", "Save the figure as PNG, PDF or JPG", this))
    , coordinates(new QLabel(this))
    , cursor_readout(new QLabel(this))
    , plot_(plot) {
    pan->setCheckable(true);
    zoom->setCheckable(true);
    log_x->setCheckable(true);
    log_y->setCheckable(true);
    // The readout has a line of its own above the buttons, and wraps rather than lose a value.
    coordinates->setWordWrap(true);
    coordinates->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(coordinates);
    cursor_readout->setWordWrap(true);
    cursor_readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(cursor_readout);
    auto* row = new QHBoxLayout;
    for (QToolButton* button : {home, back, forward, pan, zoom, log_x, log_y, save}) {
        row->addWidget(button);
    }
    row->addStretch(1);
    column->addLayout(row);

    choose_file = [](QWidget* owner) {
        return QFileDialog::getSaveFileName(
            owner, "Save the figure", "./",
            "PNG image (*.png);;PDF document (*.pdf);;JPEG image (*.jpg *.jpeg)");
    };

    connect(home, &QToolButton::clicked, this, [this] {
        const View before = current();
        plot_->fit();
        remember(before);
    });
    // The view and the views visited stay: a view that reaches zero is shown from its smallest
    // positive value on.
    connect(log_x, &QToolButton::toggled, this, [this](bool on) { plot_->set_log_x(on); });
    connect(log_y, &QToolButton::toggled, this, [this](bool on) { plot_->set_log_y(on); });
    connect(back, &QToolButton::clicked, this, [this] { step(-1); });
    connect(forward, &QToolButton::clicked, this, [this] { step(+1); });
    connect(pan, &QToolButton::toggled, this, [this](bool on) { set_mode(pan, on); });
    connect(zoom, &QToolButton::toggled, this, [this](bool on) { set_mode(zoom, on); });
    connect(save, &QToolButton::clicked, this, &PlotToolbar::save_figure);

    // A drag (pan) or a rectangle (zoom) changes the view between press and release.
    connect(plot_, &QCustomPlot::mousePress, this, [this](QMouseEvent*) { pressed_ = current(); });
    // The plot applies a zoom rectangle after it reports the release, so the new view is read
    // once that is done.
    connect(plot_, &QCustomPlot::mouseRelease, this, [this](QMouseEvent*) {
        QMetaObject::invokeMethod(
            this,
            [this, before = pressed_] {
                if (remember(before)) {
                    plot_->hold_view(); // the user chose this view: a live run leaves it
                }
            },
            Qt::QueuedConnection);
    });
    connect(plot_, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent* event) { show_nearest(event->position()); });
    connect(&plot_->cursors(), &Cursors::changed, this, &PlotToolbar::show_cursors);
    plot_->installEventFilter(this);
    update_buttons();
}

// The readout names the measured point nearest the pointer (and its curve), so what it shows is a
// value the board gave, not a place between two points; with no curve drawn it shows the
// pointer's own position.
void PlotToolbar::show_nearest(QPointF position) {
    coordinates->setText(plot_->readout().at(position));
}

void PlotToolbar::set_slope(const Slope& slope) {
    plot_->readout().set_slope(slope);
    show_cursors();
}

void PlotToolbar::show_cursors() {
    cursor_readout->setText(plot_->readout().cursors());
}

bool PlotToolbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == plot_ && event->type() == QEvent::Leave) {
        coordinates->clear();
    }
    return QWidget::eventFilter(watched, event);
}

void PlotToolbar::forget_views() {
    views_.clear();
    index_ = -1;
    update_buttons();
}

PlotToolbar::View PlotToolbar::current() const {
    return {plot_->xAxis->range(), plot_->yAxis->range()};
}

// Records a view change that started at `before`, dropping any views ahead of the current one.
bool PlotToolbar::remember(const View& before) {
    const View after = current();
    if (same(before.x, after.x) && same(before.y, after.y)) {
        return false;
    }
    if (index_ < 0) {
        views_ = {before};
        index_ = 0;
    }
    views_.resize(static_cast<std::size_t>(index_) + 1);
    views_.push_back(after);
    ++index_;
    update_buttons();
    return true;
}

void PlotToolbar::step(int by) {
    const int target = index_ + by;
    if (index_ < 0 || target < 0 || target >= static_cast<int>(views_.size())) {
        return;
    }
    index_ = target;
    const View& view = views_[static_cast<std::size_t>(index_)];
    plot_->show_view(view.x, view.y);
    update_buttons();
}

// Pan and Zoom exclude each other; with neither on, the mouse only reports its position.
void PlotToolbar::set_mode(QToolButton* button, bool on) {
    if (on) {
        QToolButton* other = button == pan ? zoom : pan;
        other->setChecked(false);
    }
    plot_->setInteraction(QCP::iRangeDrag, pan->isChecked());
    plot_->setSelectionRectMode(zoom->isChecked() ? QCP::srmZoom : QCP::srmNone);
}

void PlotToolbar::save_figure() {
    const QString name = choose_file ? choose_file(this) : QString();
    if (name.isEmpty()) {
        return;
    }
    if (write_figure) {
        const std::optional<QByteArray> bytes = plot_->render(figure_format(name).value_or("png"));
        if (!bytes) {
            emit figure_saved(name, "the figure could not be drawn");
            return;
        }
        write_figure(name, *bytes);
        return;
    }
    const std::optional<std::string> error = plot::save_figure(*plot_, name);
    emit figure_saved(name, error ? QString::fromStdString(*error) : QString());
}

void PlotToolbar::update_buttons() {
    back->setEnabled(index_ > 0);
    forward->setEnabled(index_ >= 0 && index_ + 1 < static_cast<int>(views_.size()));
}

} // namespace plot
