/*
 * Picks tick positions for a logarithmic axis by how many decades its range spans. generate()
 * settles the style first, then the base class calls back into the tick and sub tick overrides,
 * which read that one stored style. They therefore depend on generate() having run for the same
 * range.
 */
#include "plot/log_ticker.h"

#include <cmath>

namespace plot {
namespace {

// Three labels a decade stay apart on a plot of ordinary height up to this many decades.
constexpr double MOST_DECADES_AT_ONE_TWO_FIVE = 3.5;

} // namespace

void LogTicker::generate(const QCPRange& range, const QLocale& locale, QChar format, int precision,
                         QVector<double>& ticks, QVector<double>* sub_ticks, QVector<QString>* labels) {
    // Must come before the base call: set afterwards, the callbacks would tick by the previous
    // range's style.
    style_ = style_for(range);
    QCPAxisTicker::generate(range, locale, format, precision, ticks, sub_ticks, labels);
}

int LogTicker::getSubTickCount(double tick_step) {
    return style_ == Style::Linear ? QCPAxisTicker::getSubTickCount(tick_step)
                                   : QCPAxisTickerLog::getSubTickCount(tick_step);
}

QVector<double> LogTicker::createTickVector(double tick_step, const QCPRange& range) {
    switch (style_) {
    case Style::Linear:
        return QCPAxisTicker::createTickVector(tick_step, range);
    case Style::OneTwoFive:
        return one_two_five(range);
    case Style::Powers:
        break;
    }
    return QCPAxisTickerLog::createTickVector(tick_step, range);
}

QVector<double> LogTicker::createSubTickVector(int count, const QVector<double>& ticks) {
    if (style_ != Style::OneTwoFive) {
        return QCPAxisTicker::createSubTickVector(count, ticks);
    }
    QVector<double> sub;
    for (qsizetype i = 0; i + 1 < ticks.size(); ++i) {
        // The 1e-9 keeps a power of ten in its own decade should log10 come out a hair low: 1000
        // must give 1000, not 100.
        const double power = std::pow(10.0, std::floor(std::log10(ticks[i]) + 1e-9));
        const double from = std::round(ticks[i] / power);
        const double to = std::round(ticks[i + 1] / power);
        // From tick 5 to 10 the power is 1, so m runs 6, 7, 8, 9; between 1 and 2 nothing is
        // added.
        for (double m = from + 1; m < to; ++m) {
            sub.append(m * power);
        }
    }
    return sub;
}

LogTicker::Style LogTicker::style_for(const QCPRange& range) {
    // Negated comparisons also catch a NaN bound.
    if (!(range.lower > 0) || !(range.upper > range.lower)) {
        return Style::Powers;
    }
    const double decades = std::log10(range.upper / range.lower);
    if (decades < 1 - 1e-9) {
        return Style::Linear;
    }
    // 1 to 1000 is 3 decades and gets 1, 2, 5; 1 to 10000 is 4 and gets powers alone.
    return decades <= MOST_DECADES_AT_ONE_TWO_FIVE ? Style::OneTwoFive : Style::Powers;
}

// 1, 2, 5, 10, 20 ... from the decade the range starts in to the first at or above its end.
QVector<double> LogTicker::one_two_five(const QCPRange& range) {
    QVector<double> ticks;
    // Needs a positive lower bound, which style_for() ensures. For 3 to 40 it yields 1, 2, 5, 10,
    // 20, 50.
    for (int exponent = static_cast<int>(std::floor(std::log10(range.lower)));; ++exponent) {
        const double power = std::pow(10.0, exponent);
        for (double mantissa : {1.0, 2.0, 5.0}) {
            const double tick = mantissa * power;
            ticks.append(tick); // those beyond the first outside either end are trimmed
            if (tick >= range.upper) {
                return ticks;
            }
        }
    }
}

} // namespace plot
