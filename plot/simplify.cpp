#include "plot/simplify.h"

#include <algorithm>
#include <cmath>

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
// it. Appends the vertices kept after the first, the last one included.
void reduce(const QPointF* run, qsizetype n, double tolerance, QVector<QPointF>& out) {
    qsizetype anchor = 0;
    bool cone = false;
    QPointF lo;
    QPointF hi;
    double farthest = 0;
    for (qsizetype k = 1; k < n; ++k) {
        const QPointF v = run[k] - run[anchor];
        // Not std::hypot: its care for overflow costs more than the rest of the loop, and pixel
        // coordinates are far from overflowing.
        const double d = std::sqrt(v.x() * v.x() + v.y() * v.y());
        const bool inside = !cone || (cross(lo, v) >= 0 && cross(v, hi) >= 0);
        if (k > anchor + 1 && (!inside || d < farthest - tolerance)) {
            anchor = k - 1;
            out.append(run[anchor]);
            cone = false;
            farthest = 0;
            --k; // the same point again, from the new anchor
            continue;
        }
        farthest = std::max(farthest, d);
        if (d <= tolerance) {
            continue; // within reach of the anchor, whatever the direction
        }
        // The directions that pass within the tolerance of this point: its own, turned either way
        // by asin(tolerance / d).
        const double s = tolerance / d;
        const double c = std::sqrt(1 - s * s);
        const QPointF u = v / d;
        const QPointF lo_k(u.x() * c + u.y() * s, -u.x() * s + u.y() * c);
        const QPointF hi_k(u.x() * c - u.y() * s, u.x() * s + u.y() * c);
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
    out.append(run[n - 1]);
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
                reduce(line.constData() + start, end - start, tolerance, out);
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

} // namespace plot
