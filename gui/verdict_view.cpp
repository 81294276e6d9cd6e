/*
 * Turns the comparisons of one run into a single verdict, shows it with the line of the curve that
 * decided it, and keeps the session's counts. judge does the deciding and counting, while
 * measuring and no_verdict replace only what is shown, so an old verdict does not stand beside a
 * new part. The bin labels are set separately by show_bin and take no part in the verdict.
 */
#include "gui/verdict_view.h"

#include "work/work.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace gui {
namespace {

// The word and colours of one state of the indicator. The colours go in front of more style
// properties in show_look, so they must end with a semicolon.
struct Look {
    const char* text;
    const char* colours; // style sheet
};

// Told apart by the word as well as the colour, so no one needs to see colour to read it.
constexpr Look PASS_LOOK{"PASS", "color: white; background: #1a7f37;"};
constexpr Look FAIL_LOOK{"FAIL", "color: white; background: #c62828;"};
constexpr Look CANNOT_LOOK{"cannot compare", "color: black; background: #f2c94c;"};
constexpr Look WAITING_LOOK{"", "background: palette(window);"};
constexpr Look MEASURING_LOOK{"…", "color: palette(text); background: palette(midlight);"};

void show_look(QLabel* indicator, const Look& look) {
    indicator->setText(look.text);
    indicator->setStyleSheet(
        QString("QLabel { %1 padding: 2px 12px; border-radius: 4px; }").arg(look.colours));
}

} // namespace

VerdictView::VerdictView(QWidget* parent)
    : QFrame(parent)
    , indicator(new QLabel(this))
    , deciding(new QLabel(this))
    , counts(new QLabel(this))
    , reset(new QPushButton("Reset count", this))
    , bin(new QLabel(this))
    , bin_counts(new QLabel(this)) {
    setFrameShape(QFrame::StyledPanel);
    QFont large = indicator->font();
    large.setPointSizeF(large.pointSizeF() * 1.6);
    large.setBold(true);
    indicator->setFont(large);
    indicator->setAlignment(Qt::AlignCenter);
    // As wide as its longest word, so the panel does not jump from one verdict to the next.
    indicator->setMinimumWidth(QFontMetrics(large).horizontalAdvance(CANNOT_LOOK.text) + 28);
    deciding->setWordWrap(true);
    deciding->setTextInteractionFlags(Qt::TextSelectableByMouse);
    reset->setToolTip("Start counting the parts of this session from zero");

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    // The indicator spans two rows, beside the deciding line and the counts.
    grid->addWidget(indicator, 0, 0, 2, 1);
    grid->addWidget(deciding, 0, 1, 1, 2);
    grid->addWidget(counts, 1, 1);
    grid->addWidget(reset, 1, 2);
    grid->addWidget(bin, 2, 0);
    grid->addWidget(bin_counts, 2, 1, 1, 2);
    // The middle column takes the spare width, which gives the deciding line room before it wraps.
    grid->setColumnStretch(1, 1);
    bin->setFont(large);
    bin->setAlignment(Qt::AlignCenter);
    // Both bin labels stay hidden until show_bin first has a bin to name.
    bin->hide();
    bin_counts->hide();

    connect(reset, &QPushButton::clicked, this, &VerdictView::reset_count);
    reset_count();
}

// One pass keeps a candidate for each outcome, then a failure outranks a curve that could not be
// compared, which outranks a pass. With one curve passing at 1 percent and two failing at 3 and 5,
// the curve at 5 is shown and failed_ rises by one, since the run counts as one part.
bool VerdictView::judge(const std::vector<JudgedCurve>& curves, const std::string& x_unit) {
    const JudgedCurve* worst_fail = nullptr;
    const JudgedCurve* not_compared = nullptr;
    const JudgedCurve* worst_pass = nullptr;
    // A pass within the readings' resolution may have no share of a reference that is zero.
    const auto share = [](const JudgedCurve& c) { return c.comparison.comparison.max_percent.value_or(0); };
    // The first candidate is taken whatever its share, even 0; after that only a strictly larger
    // share replaces it, so on a tie the earlier curve stays.
    const auto worse = [&share](const JudgedCurve* a, const JudgedCurve& b) {
        return a == nullptr || share(b) > share(*a);
    };
    for (const JudgedCurve& curve : curves) {
        switch (work::verdict_of(curve.comparison)) {
        case work::Verdict::None:
            break;
        case work::Verdict::Fail:
            worst_fail = worse(worst_fail, curve) ? &curve : worst_fail;
            break;
        case work::Verdict::CannotCompare:
            not_compared = not_compared ? not_compared : &curve;
            // These curves are not ranked by share; the first one found is kept.
            break;
        case work::Verdict::Pass:
            worst_pass = worse(worst_pass, curve) ? &curve : worst_pass;
            break;
        }
    }
    const JudgedCurve* decided = worst_fail ? worst_fail : not_compared ? not_compared : worst_pass;
    // Reached when the list is empty or no curve has a verdict. The display is left alone, so a
    // "Measuring" text stays until the caller replaces it, for example with no_verdict.
    if (decided == nullptr) {
        return false;
    }
    if (worst_fail) {
        show_look(indicator, FAIL_LOOK);
        ++failed_;
    } else if (not_compared) {
        show_look(indicator, CANNOT_LOOK);
        ++not_compared_;
    } else {
        show_look(indicator, PASS_LOOK);
        ++passed_;
    }
    const QString line = QString::fromStdString(work::comparison_line(decided->comparison, x_unit));
    deciding->setText(decided->name + ": " + line);
    show_counts();
    return true;
}

void VerdictView::measuring() {
    show_look(indicator, MEASURING_LOOK);
    deciding->setText("Measuring the next part…");
}

void VerdictView::no_verdict(const QString& why) {
    show_look(indicator, WAITING_LOOK);
    deciding->setText(why);
}

void VerdictView::reset_count() {
    // The bin labels are not touched here and keep what show_bin last gave them.
    passed_ = failed_ = not_compared_ = 0;
    show_look(indicator, WAITING_LOOK);
    deciding->setText("No part judged yet.");
    show_counts();
}

void VerdictView::show_counts() {
    QString text = QString("This session: %1 passed, %2 failed").arg(passed_).arg(failed_);
    // The third count appears only once it is above zero, so a usual session reads "This session:
    // 3 passed, 1 failed".
    if (not_compared_ > 0) {
        text += QString(", %1 not compared").arg(not_compared_);
    }
    counts->setText(text);
}

// The caller supplies the whole text of the bin counts; nothing is added up here.
void VerdictView::show_bin(const QString& name, const QString& bin_count) {
    bin->setText("Bin " + name);
    bin_counts->setText("Bins: " + bin_count);
    bin->show();
    bin_counts->show();
}

} // namespace gui
