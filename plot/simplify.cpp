#include "plot/simplify.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace plot {
namespace {

bool is_break(const QPointF& p) {
    return !std::isfinite(p.x()) || !std::isfinite(p.y());
}

double cross(const QPointF& a, const QPointF& b) {
    return a.x() * b.y() - a.y() * b.x();
}

// One unbroken stretch, in one pass: from each vertex kept (the anchor), the line goes on while
// every point skipped stays within `tolerance` of it. Each skipped point farther than the
// tolerance narrows the cone of directions the line may still take from the anchor; a point
// outside the cone, or one that runs back towards the anchor, ends the line at the point before
// it. Calls keep(k) for the vertices kept after the first, the last one included.
template <class Keep> void reduce(const QPointF* run, qsizetype n, double tolerance, Keep keep) {
    const double tolerance2 = tolerance * tolerance;
    qsizetype anchor = 0;
    bool cone = false;
    // The cone's edges as directions, not unit vectors: only the signs of cross products are read.
    QPointF lo;
    QPointF hi;
    double farthest = 0;
    for (qsizetype k = 1; k < n; ++k) {
        const QPointF v = run[k] - run[anchor];
        const double d2 = v.x() * v.x() + v.y() * v.y();
        // Not std::hypot: its care for overflow costs more than the rest of the loop, and pixel
        // coordinates are far from overflowing.
        const double d = std::sqrt(d2);
        const bool inside = !cone || (cross(lo, v) >= 0 && cross(v, hi) >= 0);
        if (k > anchor + 1 && (!inside || d < farthest - tolerance)) {
            anchor = k - 1;
            keep(anchor);
            cone = false;
            farthest = 0;
            --k; // the same point again, from the new anchor
            continue;
        }
        farthest = std::max(farthest, d);
        if (d2 <= tolerance2) {
            continue; // within reach of the anchor, whatever the direction
        }
        // The directions that pass within the tolerance of this point: its own, turned either way
        // by asin(tolerance / d), here each scaled by d squared, which saves the divisions.
        const double along = std::sqrt(d2 - tolerance2);
        const QPointF lo_k(v.x() * along + v.y() * tolerance, v.y() * along - v.x() * tolerance);
        const QPointF hi_k(v.x() * along - v.y() * tolerance, v.y() * along + v.x() * tolerance);
        if (!cone) {
            lo = lo_k;
            hi = hi_k;
            cone = true;
        } else {
            if (cross(lo, lo_k) > 0) {
                lo = lo_k;
            }
            if (cross(hi_k, hi) > 0) {
                hi = hi_k;
            }
        }
    }
    keep(n - 1);
}

} // namespace

QVector<QPointF> simplify(const QVector<QPointF>& line, double tolerance) {
    QVector<QPointF> out;
    out.reserve(std::min<qsizetype>(line.size(), 4096));
    qsizetype start = 0; // of the stretch not yet reduced
    auto flush = [&](qsizetype end) {
        if (end > start) {
            out.append(line[start]);
            if (end - start > 1) {
                const QPointF* run = line.constData() + start;
                reduce(run, end - start, tolerance, [&](qsizetype k) { out.append(run[k]); });
            }
        }
    };
    for (qsizetype k = 0; k < line.size(); ++k) {
        if (is_break(line[k])) {
            flush(k);
            out.append(line[k]);
            start = k + 1;
        }
    }
    flush(line.size());
    return out;
}

void thin(const QVector<QPointF>& line, double tolerance, std::vector<qsizetype>& kept) {
    kept.clear();
    // Scratch space kept from one call to the next: drawing calls this for every curve.
    thread_local std::vector<qsizetype> positions;
    thread_local std::vector<QPointF> points;
    const qsizetype n = line.size();
    qsizetype k = 0;
    while (k < n) {
        if (is_break(line[k])) {
            kept.push_back(k++);
            continue;
        }
        // One unbroken stretch. Of each run of its points in one pixel column: the first, the
        // lowest, the highest and the last, in their order. The line through them inks the column
        // from the lowest to the highest point as the full line does, and enters and leaves it
        // where the full line does.
        positions.clear();
        points.clear();
        auto add = [&](qsizetype p) {
            if (positions.empty() || positions.back() != p) {
                positions.push_back(p);
                points.push_back(line[p]);
            }
        };
        while (k < n && !is_break(line[k])) {
            const qsizetype first = k;
            const double column = std::floor(line[k].x());
            const double next = column + 1;
            qsizetype low = k;
            qsizetype high = k;
            double low_y = line[k].y();
            double high_y = low_y;
            for (++k; k < n && !is_break(line[k]) && line[k].x() >= column && line[k].x() < next; ++k) {
                const double y = line[k].y();
                if (y < low_y) {
                    low = k;
                    low_y = y;
                } else if (y > high_y) {
                    high = k;
                    high_y = y;
                }
            }
            add(first);
            add(std::min(low, high));
            add(std::max(low, high));
            add(k - 1);
        }
        kept.push_back(positions.front());
        if (points.size() > 1) {
            reduce(points.data(), static_cast<qsizetype>(points.size()), tolerance,
                   [&](qsizetype p) { kept.push_back(positions[static_cast<std::size_t>(p)]); });
        }
    }
}

void thin(const QVector<QPointF>& line, double tolerance, QVector<QPointF>& out) {
    thread_local std::vector<qsizetype> kept;
    thin(line, tolerance, kept);
    out.clear();
    out.reserve(static_cast<qsizetype>(kept.size()));
    for (qsizetype p : kept) {
        out.append(line[p]);
    }
}

void clip(const QVector<QPointF>& line, const QRectF& rect, QVector<QPointF>& out) {
    out.clear();
    out.reserve(line.size() + 16);
    const QPointF gap(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
    auto cut = [&] {
        if (!out.isEmpty() && !is_break(out.back())) {
            out.append(gap);
        }
    };
    const double left = rect.left();
    const double right = rect.right();
    const double top = rect.top();
    const double bottom = rect.bottom();
    auto inside = [&](const QPointF& p) {
        return p.x() >= left && p.x() <= right && p.y() >= top && p.y() <= bottom;
    };
    bool have_previous = false;
    QPointF previous;
    for (const QPointF& p : line) {
        if (is_break(p)) {
            cut();
            have_previous = false;
            continue;
        }
        const bool was_inside = have_previous && inside(previous);
        if (was_inside && inside(p)) {
            out.append(p); // the common case, at the cost of four comparisons
        } else if (!have_previous) {
            if (inside(p)) {
                out.append(p);
            }
        } else {
            // The part of the segment inside the rectangle, from t0 to t1 along it (Liang-Barsky).
            const QPointF d = p - previous;
            double t0 = 0;
            double t1 = 1;
            auto edge = [&](double q, double r) { // keeps the part with q t <= r
                if (q == 0) {
                    return r >= 0;
                }
                const double t = r / q;
                if (q < 0) {
                    t0 = std::max(t0, t);
                } else {
                    t1 = std::min(t1, t);
                }
                return t0 <= t1;
            };
            if (edge(-d.x(), previous.x() - left) && edge(d.x(), right - previous.x()) &&
                edge(-d.y(), previous.y() - top) && edge(d.y(), bottom - previous.y())) {
                if (!was_inside) {
                    cut();
                    out.append(previous + t0 * d);
                }
                out.append(t1 < 1 ? previous + t1 * d : p);
                if (t1 < 1) {
                    cut();
                }
            } else {
                cut();
            }
        }
        previous = p;
        have_previous = true;
    }
}

} // namespace plot
