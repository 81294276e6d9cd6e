#pragma once

// The verdict on each run measured against a reference with a tolerance: a large PASS, FAIL or
// "cannot compare", the deviation line of the curve that decided it, and how many parts passed
// and failed this session, with a Reset for the count. The judging is the model's, the same as
// the command line's --tolerance.

#include "record/record.h"

#include <QFrame>

#include <vector>

class QLabel;
class QPushButton;

namespace gui {

// A curve of the run, as the log names it, and its comparison.
struct JudgedCurve {
    QString name;
    record::ComparisonRecord comparison;
};

class VerdictView : public QFrame {
public:
    explicit VerdictView(QWidget* parent = nullptr);

    QLabel* indicator;  // "PASS", "FAIL" or "cannot compare"
    QLabel* deciding;   // the deviation line of the curve that decided it
    QLabel* counts;     // "This session: 3 passed, 1 failed"
    QPushButton* reset; // "Reset count"
    QLabel* bin;        // the last part's bin in the session, large: "Bin A"
    QLabel* bin_counts; // "A 3, B 1, fail 0"

    // Judges one run, a part: FAIL when any curve is out of tolerance, "cannot compare" when
    // none is but some curve could not be compared, else PASS; and counts it. False, and
    // nothing shown or counted, when the run has no verdict (no reference or no tolerance).
    bool judge(const std::vector<JudgedCurve>& curves, const std::string& x_unit);
    int passed() const { return passed_; }
    int failed() const { return failed_; }
    int not_compared() const { return not_compared_; }
    // While the next part is measured, and after a run that judged nothing: no verdict shown,
    // only why (the last part's verdict is not this part's). The count stays.
    void measuring();
    void no_verdict(const QString& why);
    // Forgets the count and the last verdict.
    void reset_count();
    // The bin the session put the last part in, and every bin's count.
    void show_bin(const QString& name, const QString& counts);

private:
    void show_counts();

    int passed_ = 0;
    int failed_ = 0;
    int not_compared_ = 0;
};

} // namespace gui
