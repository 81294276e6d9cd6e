#pragma once

// The plot of a curve screen, the canvas both front ends draw curves on. It keeps the curves
// shown — the stored ones, the references and the one being measured — and which of them are
// hidden, owns the axes and the view, and hands the rest to its parts:
//   StoredLayer    the stored curves as one picture, drawn off the GUI thread when that takes long;
//                  the references as another, under it
//   LiveCurve      the curve being measured, on a layer of its own
//   ToleranceBand  the band a tolerance allows around the first reference
//   Legend         the named curves beside the axes, width capped, paged beyond
//   Cursors        cursors A and B on measured points of curves shown
//   Readout        what the navigation bar's lines say about the pointer and the cursors
// Every change of the curves reaches every part through one place (curves_changed), so no part
// keeps a curve that is gone or shows one that is hidden.

#include "plot/cursors.h"
#include "plot/legend.h"
#include "plot/live_curve.h"
#include "plot/plot_drawing.h"
#include "plot/plot_types.h"
#include "plot/readout.h"
#include "plot/tolerance_band.h"

#include <qcustomplot.h>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace plot {

class StoredLayer;

class CurvePlot : public QCustomPlot {
    Q_OBJECT
public:
    explicit CurvePlot(QWidget* parent = nullptr);
    ~CurvePlot() override;

    // The plotting component's default size; the curve screens' natural size follows from it.
    QSize sizeHint() const override { return {640, 480}; }
    QSize minimumSizeHint() const override { return {160, 120}; }

    // The stored curves: curve j from X[j] and Y[j], named labels[j] (none when empty or
    // missing), drawn with the multipliers scales[j] (1 when missing) already applied, in the
    // pen for j; then the axis labels. Curves that did not change are not drawn again. The axes
    // are fitted unless the user chose the view during the current run.
    void show_curves(const Curves& X, const Curves& Y, const Labels& labels, const QString& x_label,
                     const QString& y_label, const Scales& scales = {});
    // No stored curves and no axis labels; the references stay.
    void clear();

    // The curve being measured, in the pen of stored curve `index` (live() for the rest). A new
    // run fits the axes again.
    void start_live(std::size_t index);
    void add_live_points(const Points& points);
    void drop_live(); // the run ended without a curve: refit to what is kept
    LiveCurve& live() { return *live_; }

    // Reference curves: grey and dashed, named in the legend, drawn under the stored curves; not
    // part of the store, so Clear leaves them. The tolerance band lies around the first.
    void add_reference(const QString& label, const std::vector<double>& x, const std::vector<double>& y);
    // Many at once: the references drawn and the plot redrawn once for all of them.
    struct ReferenceCurve {
        QString label;
        std::vector<double> x, y;
    };
    void add_references(std::vector<ReferenceCurve> curves);
    void clear_references();
    std::size_t reference_count() const { return references_.size(); }
    void set_tolerance_band(std::optional<double> half_width);
    const ToleranceBand& band() const { return band_; }

    // A hidden curve is not drawn, fitted, read out or walked by a cursor; it stays hidden when
    // the store is drawn anew, until Clear (a reference until the references are removed).
    void set_curve_shown(CurveId curve, bool shown);
    bool curve_shown(CurveId curve) const { return hidden_.count(curve) == 0; }

    // The curves as drawn: the stored ones in store order, the references, the live one.
    std::vector<DrawnCurve> drawn_curves() const;
    // The measured point nearest `position` (widget pixels) of every curve shown, the live one
    // too unless `with_live` is false.
    std::optional<CurvePoint> nearest_point(QPointF position, bool with_live = true) const;

    // A logarithmic axis leaves out the points at or below zero and keeps a view the user chose,
    // moved off zero if it reached that far.
    void set_log_x(bool on);
    void set_log_y(bool on);
    bool log_x() const { return log_x_; }
    bool log_y() const { return log_y_; }
    // Fits the axes to everything shown and lets later runs fit them again (Home).
    void fit();
    // Shows a view the user had (Back, Forward) and keeps it.
    void show_view(const QCPRange& x, const QCPRange& y);
    // The user moved the view: keep it until fit() or the next run.
    void hold_view() { view_held_ = true; }
    bool view_held() const { return view_held_; }

    Cursors& cursors() { return *cursors_; }
    const Cursors& cursors() const { return *cursors_; }
    const Legend& curve_legend() const { return *legend_; }
    Legend& curve_legend() { return *legend_; }
    Readout& readout() { return readout_; }
    const Readout& readout() const { return readout_; }

    // Renders the figure to PNG, JPEG or PDF bytes (by `format`: "png", "jpg", "pdf") at `size`
    // (the plot's own when empty), the legend whole: images at their resolution, PDF as vectors
    // of every point.
    std::optional<QByteArray> render(const QString& format, QSize size = {});

    // Whether the stored curves' picture is being drawn off the GUI thread; finish_drawing()
    // waits for it, so that the screen shows the curves exactly.
    bool drawing() const;
    void finish_drawing();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    friend class Cursors;
    friend class LiveCurve;
    friend class Readout;

    struct Stored {
        SharedCurve data;
        std::string label;
        Scale scale;
    };
    struct Reference {
        QString label;
        SharedCurve data;
    };

    // For the parts.
    QString curve_name(CurveId curve) const;
    const CurveData* curve_data(CurveId curve) const;
    Scale scale_of(CurveId curve) const;
    bool drawable(double x, double y) const;
    void fit_axes();
    template <typename F> void each_shown_point(F&& f) const;
    void keep_buffers();

    void curves_changed();
    void remove_stored_from(std::size_t first);
    bool any_named() const;
    void set_log(QCPAxis& axis, bool& log, bool on);
    std::optional<QCPRange> shown_on_log(const QCPRange& range, bool x) const;

    QCPLayer* band_layer_;
    QCPLayer* references_layer_;
    QCPLayer* stored_layer_;
    QCPLayer* live_layer_;
    std::vector<Stored> stored_;
    std::vector<Reference> references_;
    std::set<CurveId> hidden_;
    bool log_x_ = false;
    bool log_y_ = false;
    bool view_held_ = false;

    std::unique_ptr<StoredLayer> references_picture_;
    std::unique_ptr<StoredLayer> stored_picture_;
    ToleranceBand band_;
    LiveCurve* live_;  // owned by the plot, as a QObject
    Cursors* cursors_; // likewise
    Legend* legend_;   // likewise
    Readout readout_;
};

} // namespace plot
