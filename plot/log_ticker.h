#pragma once

// Ticks for a logarithmic axis that always carry labels.

#include <qcustomplot.h>

namespace plot {

// Ticks for a logarithmic axis. Over a decade or more, at 1, 2 and 5 times the powers of ten
// with the other integer multiples as sub ticks; over more decades than leave room for three
// labels each, at the powers alone. Under a decade the powers would leave the axis with one label
// or none, so it is ticked as a linear axis is.
class LogTicker : public QCPAxisTickerLog {
public:
    void generate(const QCPRange& range, const QLocale& locale, QChar format, int precision,
                  QVector<double>& ticks, QVector<double>* sub_ticks, QVector<QString>* labels) override;

protected:
    int getSubTickCount(double tick_step) override;
    QVector<double> createTickVector(double tick_step, const QCPRange& range) override;
    QVector<double> createSubTickVector(int count, const QVector<double>& ticks) override;

private:
    enum class Style { Linear, OneTwoFive, Powers };
    static Style style_for(const QCPRange& range);
    static QVector<double> one_two_five(const QCPRange& range);

    Style style_ = Style::Powers;
};

} // namespace plot
