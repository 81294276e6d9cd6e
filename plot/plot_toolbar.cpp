#include "plot/plot_toolbar.h"

#include "plot/curve_plot.h"
#include "plot/plot_file.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>

#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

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
    cursor_readout->hide();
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
    connect(log_x, &QToolButton::toggled, this, [this](bool on) {
        plot_->set_log_x(on);
        forget_views();
    });
    connect(log_y, &QToolButton::toggled, this, [this](bool on) {
        plot_->set_log_y(on);
        forget_views(); // views on the other scale mean nothing on this one
    });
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
    connect(plot_, &CurvePlot::cursors_changed, this, &PlotToolbar::show_cursors);
    plot_->installEventFilter(this);
    update_buttons();
}

// The readout names the measured point nearest the cursor (and its curve's label), so what it
// shows is a value the board gave, not a place between two points; with no curve drawn it shows
// the cursor's own position. Each value is named and in its unit, as the axes give them.
void PlotToolbar::show_nearest(QPointF position) {
    const auto format = [this](double x, double y) {
        return axis_value(plot_->xAxis->label(), "x", x) + ", " + axis_value(plot_->yAxis->label(), "y", y);
    };
    if (const std::optional<NearestPoint> point = plot_->nearest_point(position)) {
        coordinates->setText((point->label.isEmpty() ? QString() : point->label + ": ") +
                             format(point->x, point->y));
    } else {
        coordinates->setText(
            format(plot_->xAxis->pixelToCoord(position.x()), plot_->yAxis->pixelToCoord(position.y())));
    }
}

QString axis_value(const QString& axis_label, const QString& fallback, double value) {
    static const QRegularExpression named(R"(^\s*(.*\S)\s*\[(.+)\]\s*$)");
    const QString number = QString::number(value, 'g', 6);
    const QRegularExpressionMatch match = named.match(axis_label);
    if (match.hasMatch()) {
        return match.captured(1) + " = " + number + " " + match.captured(2);
    }
    return (axis_label.trimmed().isEmpty() ? fallback : axis_label.trimmed()) + " = " + number;
}

namespace {

struct NameUnit {
    QString name, unit;
};

NameUnit name_unit(const QString& axis_label, const QString& fallback) {
    static const QRegularExpression named(R"(^\s*(.*\S)\s*\[(.+)\]\s*$)");
    const QRegularExpressionMatch match = named.match(axis_label);
    if (match.hasMatch()) {
        return {match.captured(1), match.captured(2)};
    }
    return {axis_label.trimmed().isEmpty() ? fallback : axis_label.trimmed(), {}};
}

QString with_unit(double value, const QString& unit) {
    return QString::number(value, 'g', 4) + (unit.isEmpty() ? "" : " " + unit);
}

// A ratio of two values in the board's units, in the unit it makes with a prefix that keeps it
// readable: mV/mA is Ω, mA/mV is S (shown in mS), like over like has none.
QString ratio_text(double value, const QString& top, const QString& bottom) {
    QString unit;
    if (top == bottom) {
        return QString::number(value, 'g', 4);
    }
    if (top == "mV" && bottom == "mA") {
        unit = "Ω";
    } else if (top == "mA" && bottom == "mV") {
        unit = "S";
    } else {
        return with_unit(value, top + "/" + bottom);
    }
    const std::pair<double, const char*> prefixes[] = {
        {1e6, "M"}, {1e3, "k"}, {1, ""}, {1e-3, "m"}, {1e-6, "µ"}};
    for (const auto& [scale, prefix] : prefixes) {
        if (std::abs(value) >= scale || scale == 1e-6) {
            return with_unit(value / scale, QString::fromUtf8(prefix) + unit);
        }
    }
    return with_unit(value, unit);
}

} // namespace

void PlotToolbar::set_slope(const Slope& slope) {
    slope_ = slope;
    show_cursors();
}

// "A (U_g = 1800 mV): U_d = 500 mV, I_d = 2.1 mA   B (…): …   ΔU_d = 100 mV, ΔI_d = 0.4 mA,
// r_ds = ΔU_d/ΔI_d = 250 Ω": both points as measured, their differences and, on one curve, the
// slope between them, named as the screen names it.
void PlotToolbar::show_cursors() {
    const std::optional<CursorPoint> a = plot_->cursor(0);
    const std::optional<CursorPoint> b = plot_->cursor(1);
    cursor_readout->setVisible(a || b);
    if (!a && !b) {
        cursor_readout->clear();
        return;
    }
    const NameUnit x = name_unit(plot_->xAxis->label(), "x");
    const NameUnit y = name_unit(plot_->yAxis->label(), "y");
    QStringList parts;
    for (const auto& [letter, c] : {std::pair{QString("A"), a}, std::pair{QString("B"), b}}) {
        if (c) {
            parts << letter + (c->label.isEmpty() ? "" : " (" + c->label + ")") + ": " + x.name + " = " +
                         with_unit(c->x, x.unit) + ", " + y.name + " = " + with_unit(c->y, y.unit);
        }
    }
    if (a && b) {
        const double dx = b->x - a->x;
        const double dy = b->y - a->y;
        QString delta =
            "Δ" + x.name + " = " + with_unit(dx, x.unit) + ", Δ" + y.name + " = " + with_unit(dy, y.unit);
        const QString top = slope_.x_over_y ? "Δ" + x.name : "Δ" + y.name;
        const QString bottom = slope_.x_over_y ? "Δ" + y.name : "Δ" + x.name;
        const double numerator = slope_.x_over_y ? dx : dy;
        const double denominator = slope_.x_over_y ? dy : dx;
        if (a->reference != b->reference || a->curve != b->curve) {
            delta += " (A and B on different curves: no " + slope_.name + ")";
        } else if (denominator == 0) {
            delta += " (" + bottom + " = 0: no " + slope_.name + ")";
        } else {
            delta += ", " + slope_.name + " = " + top + "/" + bottom + " = " +
                     ratio_text(numerator / denominator, slope_.x_over_y ? x.unit : y.unit,
                                slope_.x_over_y ? y.unit : x.unit);
        }
        parts << delta;
    }
    cursor_readout->setText(parts.join("    "));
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

void PlotToolbar::apply(const View& view) {
    plot_->xAxis->setRange(view.x);
    plot_->yAxis->setRange(view.y);
    plot_->replot();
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
    plot_->hold_view();
    apply(views_[static_cast<std::size_t>(index_)]);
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
