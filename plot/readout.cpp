#include "plot/readout.h"

#include "plot/curve_plot.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace plot {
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

QString with_unit(const QString& number, const QString& unit) {
    return unit.isEmpty() ? number : number + " " + unit;
}

// The decimal exponent of `value` once rounded to `digits` significant digits (9.9996 is 10.00).
int exponent_of(double value, int digits) {
    const QString text = QString::number(value, 'e', digits - 1);
    return text.mid(text.indexOf('e') + 1).toInt();
}

// The decimals significant() writes `value` with; a zero has as many as anything beside it.
int decimals_of(double value) {
    constexpr int ANY = 99;
    return value == 0 || !std::isfinite(value) ? ANY : std::max(0, 3 - exponent_of(value, 4));
}

// An axis' name for a curve drawn multiplied by `factor`: "I×1000", the quantity the value shown
// is, so that its unit stays the axis' own.
NameUnit scaled_name(const NameUnit& axis, double factor) {
    if (factor == 1) {
        return axis;
    }
    const QString number = QString::number(factor, 'g', 6);
    return {axis.name + "×" + (factor < 0 ? "(" + number + ")" : number), axis.unit};
}

// The axes' names and units for a point of a curve drawn with `scale`.
struct Names {
    NameUnit x, y;
};

Names names_of(const NameUnit& x, const NameUnit& y, const Scale& scale) {
    return {scaled_name(x, scale.x), scaled_name(y, scale.y)};
}

QString values(const Names& names, double x, double y) {
    return names.x.name + " = " + with_unit(significant(x), names.x.unit) + ", " + names.y.name + " = " +
           with_unit(significant(y), names.y.unit);
}

// A difference of two values shown with significant(): with the fewer decimals of the two.
struct Difference {
    double value = 0;
    int decimals = 0;
    QString text() const { return QString::number(value, 'f', decimals); }
    // The significant digits it is shown with; none when it shows as zero.
    int digits() const {
        const double shown = text().toDouble();
        return shown == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::abs(shown)))) + 1 + decimals;
    }
};

Difference difference(double from, double to) {
    return {to - from, std::min({decimals_of(from), decimals_of(to), 12})};
}

// A ratio of two values in the board's units, in the unit it makes with a prefix that keeps it
// readable: mV/mA is Ω, mA/mV is S (shown in mS), like over like has none.
QString ratio_text(double value, int digits, const QString& top, const QString& bottom) {
    if (top == bottom) {
        return significant(value, digits);
    }
    QString unit;
    if (top == "mV" && bottom == "mA") {
        unit = "Ω";
    } else if (top == "mA" && bottom == "mV") {
        unit = "S";
    } else {
        return with_unit(significant(value, digits), top + "/" + bottom);
    }
    const std::pair<double, const char*> prefixes[] = {
        {1e6, "M"}, {1e3, "k"}, {1, ""}, {1e-3, "m"}, {1e-6, "µ"}};
    for (const auto& [scale, prefix] : prefixes) {
        if (std::abs(value) >= scale || scale == 1e-6) {
            return with_unit(significant(value / scale, digits), QString::fromUtf8(prefix) + unit);
        }
    }
    return with_unit(significant(value, digits), unit);
}

} // namespace

QString significant(double value, int digits) {
    if (!std::isfinite(value)) {
        return QString::number(value);
    }
    if (value == 0) {
        return "0";
    }
    const int exponent = exponent_of(value, digits);
    if (exponent < -7 || exponent >= 9) {
        return QString::number(value, 'e', digits - 1);
    }
    return QString::number(value, 'f', std::max(0, digits - 1 - exponent));
}

QString axis_value(const QString& axis_label, const QString& fallback, double value) {
    const NameUnit axis = name_unit(axis_label, fallback);
    return axis.name + " = " + with_unit(significant(value), axis.unit);
}

QString Readout::at(QPointF position) const {
    const NameUnit x = name_unit(plot_.xAxis->label(), "x");
    const NameUnit y = name_unit(plot_.yAxis->label(), "y");
    if (const std::optional<CurvePoint> point = plot_.nearest_point(position)) {
        const QString name = plot_.curve_name(point->curve);
        return (name.isEmpty() ? QString() : name + ": ") +
               values(names_of(x, y, plot_.scale_of(point->curve)), point->x, point->y);
    }
    return values({x, y}, plot_.xAxis->pixelToCoord(position.x()), plot_.yAxis->pixelToCoord(position.y()));
}

// "A (U_g = 1800 mV): U_d = 500.0 mV, I_d = 2.100 mA    B (…): …    ΔU_d = 100.0 mV, ΔI_d = 0.400 mA,
// r_ds = ΔU_d/ΔI_d = 250.0 Ω": both points as the plot shows them, their differences and, on one
// curve, the slope between them, named as the screen names it. A curve drawn multiplied names its
// values so ("I×1000 = 9265 mA"); its slope is the measured quantities' own, the multipliers
// divided out of the differences, so that a resistor of 4 Ω reads 4 Ω whatever it is drawn with.
QString Readout::cursors() const {
    const std::optional<CurvePoint> a = plot_.cursors().at(0);
    const std::optional<CurvePoint> b = plot_.cursors().at(1);
    if (!a && !b) {
        return {};
    }
    const NameUnit x = name_unit(plot_.xAxis->label(), "x");
    const NameUnit y = name_unit(plot_.yAxis->label(), "y");
    QStringList parts;
    for (int which : {0, 1}) {
        if (const std::optional<CurvePoint> c = which == 0 ? a : b) {
            const QString name = plot_.curve_name(c->curve);
            parts << QString(which == 0 ? "A" : "B") + (name.isEmpty() ? "" : " (" + name + ")") + ": " +
                         values(names_of(x, y, plot_.scale_of(c->curve)), c->x, c->y);
        }
    }
    if (a && b) {
        const Scale scale = plot_.scale_of(a->curve);
        if (plot_.scale_of(b->curve) != scale) {
            parts << "(A and B drawn with different multipliers: no differences)";
            return parts.join("    ");
        }
        const Names shown = names_of(x, y, scale);
        const Difference dx = difference(a->x, b->x);
        const Difference dy = difference(a->y, b->y);
        QString delta = "Δ" + shown.x.name + " = " + with_unit(dx.text(), x.unit) + ", Δ" + shown.y.name +
                        " = " + with_unit(dy.text(), y.unit);
        const Difference& top = slope_.x_over_y ? dx : dy;
        const Difference& bottom = slope_.x_over_y ? dy : dx;
        const QString top_name = slope_.x_over_y ? "Δ" + x.name : "Δ" + y.name;
        const QString bottom_name = slope_.x_over_y ? "Δ" + y.name : "Δ" + x.name;
        const double top_factor = slope_.x_over_y ? scale.x : scale.y;
        const double bottom_factor = slope_.x_over_y ? scale.y : scale.x;
        if (a->curve != b->curve) {
            delta += " (A and B on different curves: no " + slope_.name + ")";
        } else if (bottom.digits() == 0) {
            delta += " (" + bottom_name + " = 0: no " + slope_.name + ")";
        } else if (top_factor == 0 || bottom_factor == 0) {
            delta += " (drawn × 0: no " + slope_.name + ")";
        } else {
            const int digits = std::clamp(std::min(top.digits(), bottom.digits()), 1, 4);
            const double ratio = (top.value / top_factor) / (bottom.value / bottom_factor);
            delta += ", " + slope_.name + " = " + top_name + "/" + bottom_name + " = " +
                     ratio_text(ratio, digits, slope_.x_over_y ? x.unit : y.unit,
                                slope_.x_over_y ? y.unit : x.unit);
        }
        parts << delta;
    }
    return parts.join("    ");
}

} // namespace plot
