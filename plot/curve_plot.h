#pragma once

// The plot of a curve screen: the stored curves on a buffered layer of their own, the curve being
// measured on another, so a live tick repaints only what changed; reference curves beside the
// store; a logarithmic y axis on request; and the view the user chose kept while a run goes on.

#include "plot/plot_drawing.h"

#include <QTimer>

#include <qcustomplot.h>

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace plot {

using Points = std::vector<std::pair<double, double>>;

// A cursor's place: point `point` of a stored curve or of a reference, as measured.
struct CursorPoint {
    QString label; // the curve's label; empty when it has none
    bool reference = false;
    std::size_t curve = 0;
    std::size_t point = 0;
    double x = 0;
    double y = 0;
};

// The measured point nearest to a position on the plot, and the curve it belongs to.
struct NearestPoint {
    QString label; // the curve's label; empty when it has none
    double x = 0;
    double y = 0;
    QColor colour;
};

class CurvePlot : public QCustomPlot {
    Q_OBJECT
public:
    explicit CurvePlot(QWidget* parent = nullptr);

    // The plotting component's default size; the curve screens' natural size follows from it.
    QSize sizeHint() const override { return {640, 480}; }
    QSize minimumSizeHint() const override { return {160, 120}; }

    // Draws the stored curves anew with their labels and the axis labels, after the references;
    // the axes are fitted unless the user chose the view during the current run.
    void show_curves(const Curves& X, const Curves& Y, const Labels& labels, const QString& x_label,
                     const QString& y_label);
    // No curves, no axis labels, grid on; the references stay.
    void clear();

    // The curve being measured, in the colour of curve `index`. Points arrive in batches and are
    // shown at most about 30 times a second.
    void start_live(std::size_t index);
    void add_live_points(const Points& points);
    void refresh_live(); // what one live tick does; normally run by a timer
    void drop_live();    // the run ended without a curve: refit to what is kept
    QCPCurve* live() const { return live_; }

    // Reference curves: grey and dashed, named in the legend, drawn under the stored curves; not
    // part of the store, so Clear leaves them.
    void add_reference(const QString& label, const std::vector<double>& x, const std::vector<double>& y);
    void clear_references();
    std::size_t reference_count() const { return references_.size(); }

    // The band of the first reference ± `half_width` (in y), a light fill under every curve; none
    // when empty or without a reference. It is no curve: not in the legend, the fit or the
    // cursors; it is hidden with its reference, and goes with clear_references().
    void set_tolerance_band(std::optional<double> half_width);
    std::optional<double> tolerance_band() const { return band_half_width_; }
    // The band's edges as drawn; null when there is none.
    const QCPGraph* band_lower() const { return band_[0]; }
    const QCPGraph* band_upper() const { return band_[1]; }

    // A logarithmic y axis leaves out the points with y <= 0 (they have no place on it) and fits
    // the axis to the positive values; the same for x.
    void set_log_y(bool on);
    bool log_y() const { return log_y_; }
    void set_log_x(bool on);
    bool log_x() const { return log_x_; }

    // A click on a curve's legend entry hides the curve (its entry greyed) or shows it again;
    // hidden curves stay hidden when the store is drawn anew, until Clear.
    void set_curve_shown(const QCPAbstractPlottable* curve, bool shown);
    bool curve_shown(const QCPAbstractPlottable* curve) const;

    // Fits the axes to everything shown and lets later runs fit them again (Home).
    void fit();
    // The user moved the view: keep it until fit() or the next run.
    void hold_view() { view_held_ = true; }
    bool view_held() const { return view_held_; }

    // The measured point nearest to `position` (widget pixels) over every curve shown (hidden
    // ones are not).
    std::optional<NearestPoint> nearest_point(QPointF position) const;

    // Two cursors, A (0) and B (1), each on a measured point of a curve shown: a click places A
    // (with neither Pan nor Zoom on), Shift+click or the right button places B; the arrow keys
    // move the cursor placed last (or chosen with the A and B keys) point by point along its
    // curve; Escape removes both. Clear removes them too.
    void place_cursor(int which, QPointF position);
    void move_cursor(int which, int by);
    void clear_cursors();
    std::optional<CursorPoint> cursor(int which) const { return cursors_[which]; }
    int active_cursor() const { return active_; }

    // Renders the figure to PNG, JPEG or PDF bytes (by `format`: "png", "jpg", "pdf") at `size`
    // (the plot's own when empty): images at their resolution, PDF as vectors of every point.
    std::optional<QByteArray> render(const QString& format, QSize size = {});

signals:
    void cursors_changed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Reference {
        QString label;
        std::vector<double> x, y;
    };
    void rebuild();
    bool stored_live_curve(const Curves& X, const Curves& Y, const Labels& labels, const QString& x_label,
                           const QString& y_label);
    QCPAbstractPaintBuffer* paint_buffer(const QCPLayer* layer) const;
    const std::vector<double>* curve_x(bool reference, std::size_t curve) const;
    const std::vector<double>* curve_y(bool reference, std::size_t curve) const;
    bool drawable(double x, double y) const;
    void show_cursors();
    void make_live();
    void end_live();
    bool outside_view(const Points& points) const;
    void make_band();

    QCPLayer* band_layer_;
    QCPLayer* references_layer_;
    QCPLayer* stored_layer_;
    QCPLayer* live_layer_;
    Curves X_, Y_;
    Labels labels_;
    std::vector<Reference> references_;
    std::optional<double> band_half_width_;
    QCPGraph* band_[2] = {nullptr, nullptr}; // lower and upper edge, the fill between them
    QCPCurve* live_ = nullptr;
    std::size_t live_index_ = 0;
    Points live_points_;  // every point of the live curve, as measured
    Points live_pending_; // arrived since the last tick
    QTimer tick_;
    bool log_y_ = false;
    bool log_x_ = false;
    bool view_held_ = false;
    std::set<std::pair<bool, std::size_t>> hidden_; // (reference?, index) of curves hidden
    std::optional<CursorPoint> cursors_[2];
    QCPItemTracer* cursor_marks_[2] = {nullptr, nullptr};
    QCPItemText* cursor_names_[2] = {nullptr, nullptr};
    int active_ = 0;
};

} // namespace plot
