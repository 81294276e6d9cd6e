// The Session panel on the simulated boards, each holding the next part of a lot, with real
// SQLite files: parts added as they are measured, the ID counting up, a run that does not belong
// refused before the board is touched, the table, the bins with the last part's bin in the
// verdict panel, a part's curves shown again, and the table exported.

#include "support/gui_test.h"

#include "gui/link_factory.h"
#include "gui/lot_view.h"
#include "gui/match_window.h"
#include "gui/parts_window.h"
#include "gui/session_panel.h"
#include "gui/verdict_view.h"
#include "session/bins.h"
#include "session/match.h"
#include "session/session.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <qcustomplot.h>

#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <set>

namespace gui_testing {
namespace {

using namespace gui;
using testing::HasSubstr;

// Gives each test its own window and an empty temporary folder for its database files.
// QTemporaryDir deletes the folder with its contents, so no lot carries over into another test.
class SessionTest : public GuiTest {
protected:
    void SetUp() override {
        // The window's own simulated boards, starting at part 1 of the lot.
        window = std::make_unique<VantrelGUI>(with_simulated_boards({}, /*paced=*/false, 1));
        window->show();
    }
    // Brings the screen to the front and returns it with its concrete type, so a test can use its
    // own members without a cast.
    template <class Screen> Screen& show() {
        window->show_frame<Screen>();
        return window->frame<Screen>();
    }
    // Just builds the name and creates nothing; a path such as "none/lot.sqlite" therefore lies in
    // a folder that does not exist.
    std::string path(const QString& name) const { return dir.filePath(name).toStdString(); }

    QTemporaryDir dir;
};

TEST_F(SessionTest, EachMeasuredPartGoesIntoTheSessionUnderTheNextId) {
    auto& s = show<NPNBeta>();
    fill(s, "sim:npn", {{"base_resistor", "10000"}, {"collector_resistor", "100"}, {"start", "0.02"}});
    ASSERT_TRUE(s.session->open_session(QString::fromStdString(path("lot.sqlite"))));
    // A plain ID ending in a number is counted up after each run: four runs take Q7 to Q10 and
    // leave Q11 in the field for the next part.
    s.session->part_in->setText("Q7");
    for (int i = 0; i < 4; ++i) {
        measure_and_wait(s);
    }
    EXPECT_EQ(s.session->part_in->text(), "Q11");
    EXPECT_THAT(log(s).toStdString(), HasSubstr("Part Q10 added to "));
    // Opens the file a second time, for reading, while the panel still has its session. The four
    // rows are there, so each part is in the file by the time its run is over.
    const session::PartTable table = session::Session(path("lot.sqlite"), session::Access::Read).table();
    ASSERT_EQ(table.rows.size(), 4u);
    EXPECT_EQ(table.rows[0].part.id, "Q7");
    // Four parts of the lot, not one part four times.
    std::set<double> betas;
    for (const auto& row : table.rows) {
        // A set drops equal values, so four entries mean four different betas; value() throws if a
        // row has no beta.
        betas.insert(row.values.at(0).value());
    }
    EXPECT_EQ(betas.size(), 4u);
    // The simulated board started at part 1 and moved on once per run, so after four runs it holds
    // part 5. The same number after the two refusals below shows that they never got as far as a
    // measurement.
    EXPECT_EQ(simulated_part(window->links()), 5u);

    // Another base current, or an ID that is taken: refused before a byte is sent.
    const std::size_t runs = table.rows.size();
    s.session->part_in->setText("Q8");
    measure_and_wait(s);
    EXPECT_THAT(log(s).toStdString(), HasSubstr("Part ID: Q8 is already in the session"));
    // With {n} the session picks a free number, so the ID cannot be the reason for the next
    // refusal; the changed base current is.
    s.session->part_in->setText("Q{n}");
    static_cast<QLineEdit*>(s.field_input("start"))->setText("0.03");
    measure_and_wait(s);
    EXPECT_THAT(log(s).toStdString(), HasSubstr("this part with base-current 0.03"));
    EXPECT_EQ(session::Session(path("lot.sqlite"), session::Access::Read).parts().size(), runs);
    EXPECT_EQ(simulated_part(window->links()), 5u);

    // A database that cannot be opened says so and leaves the panel without a session.
    SessionPanel other;
    // SQLite creates a missing file but not a missing folder, so opening fails.
    EXPECT_FALSE(other.open_session(QString::fromStdString(path("none/lot.sqlite"))));
    EXPECT_EQ(other.session(), nullptr);
}

TEST_F(SessionTest, TheSessionMenuOffersTheLotsWindowsOnceASessionIsOpen) {
    auto& s = show<NPNBeta>();
    SessionPanel& panel = *s.session;
    // These four work on the lot's parts and therefore stay disabled until a session is open.
    const std::vector<QAction*> lot_actions{panel.parts_action, panel.match_action, panel.lot_action,
                                            panel.report_action};
    EXPECT_EQ(panel.location_label->text(), "No session");
    for (QAction* action : lot_actions) {
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    }
    // Without a session there is no window to return, so callers have to allow for null.
    EXPECT_EQ(panel.show_parts(), nullptr);

    // Takes the place of the file dialog, which would otherwise wait for a user when the action is
    // triggered.
    panel.choose_new_file = [this](QWidget*) { return QString::fromStdString(path("menu.sqlite")); };
    panel.new_action->trigger();
    ASSERT_NE(panel.session(), nullptr);
    // The label has room for the file name and the count; the full location is in the tooltip.
    EXPECT_EQ(panel.location_label->text(), "menu.sqlite, 0 parts");
    EXPECT_EQ(panel.location_label->toolTip().toStdString(), panel.session()->shown_location());
    for (QAction* action : lot_actions) {
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    }
    // Matching works from the parts window, so this one action opens both: the parts window under
    // the panel and the match window under that.
    panel.match_action->trigger();
    auto* parts = panel.findChild<PartsWindow*>();
    ASSERT_NE(parts, nullptr);
    EXPECT_TRUE(parts->isVisible());
    EXPECT_NE(parts->findChild<MatchWindow*>(), nullptr);
    parts->close();
}

TEST_F(SessionTest, BinsTheVerdictPanelsBinTheTableAndItsExport) {
    auto& va = show<VAChar>();
    fill_va(va, "sim:diode", "0", "3300", "100");
    ASSERT_TRUE(va.session->open_session(QString::fromStdString(path("va.sqlite"))));
    va.session->part_in->setText("D{n}");
    measure_and_wait(va);
    measure_and_wait(va);
    {
        // Works on the panel's own session: the bins set here decide the verdict of the run after
        // this block. The window is gone by then, and the bins stay with the session.
        PartsWindow parts(*va.session->session(), &va);
        ASSERT_EQ(parts.table->rowCount(), 2);
        EXPECT_EQ(parts.table->item(0, 0)->text(), "D1");
        EXPECT_THAT(parts.summary->text().toStdString(), HasSubstr("2 parts"));
        // One bin per line, as name:parameter=limits, with either end left open. The two meet at
        // 2.52e-9, so together they take every value and the yield is 100 % wherever the parts
        // fall.
        parts.bins_in->setPlainText("low:saturation_current=..2.52e-9\nhigh:saturation_current=2.52e-9..");
        ASSERT_TRUE(parts.set_bins());
        EXPECT_THAT(parts.summary->text().toStdString(), HasSubstr("yield 100.0 %"));
        // The limits are well formed; it is the name that is refused, since "fail" stands for the
        // parts in no bin. The earlier bins remain in force, as the low or high verdict below
        // shows.
        parts.bins_in->setPlainText("fail:saturation_current=..1");
        EXPECT_FALSE(parts.set_bins());

        // The table sorts by any column; a part chosen shows its curves.
        std::vector<std::string> shown;
        parts.show_record = [&shown](const std::string& record) { shown.push_back(record); };
        parts.table->sortItems(0, Qt::DescendingOrder);
        EXPECT_EQ(parts.table->item(0, 0)->text(), "D2");
        // Selects by the row now on view, which after the sort is D2; one selection must call the
        // hook once.
        parts.table->selectRow(0);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(record::read_record(shown[0]).curves.size(), 1u);

        const QString csv = QString::fromStdString(path("parts.csv"));
        // An empty string means success; otherwise the text is the message for the user.
        EXPECT_EQ(parts.export_to(csv), "");
        std::ifstream in(csv.toStdString(), std::ios::binary);
        const std::string table{std::istreambuf_iterator<char>(in), {}};
        EXPECT_THAT(table, testing::StartsWith("part,"));
        // Three line ends: the header and one row for each of the two parts.
        EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3);
        // Writing the export over the open database would destroy the lot, so that path is turned
        // down.
        EXPECT_THAT(parts.export_to(QString::fromStdString(path("va.sqlite"))).toStdString(),
                    HasSubstr("the session's own file"));
    }
    measure_and_wait(va);
    EXPECT_TRUE(va.verdict->isVisible());
    // Either bin will do, because the test does not fix on which side of 2.52e-9 the third part
    // falls.
    EXPECT_THAT(va.verdict->bin->text().toStdString(), testing::MatchesRegex("Bin (low|high)"));
    // The bins leave no gap, so no part can fail.
    EXPECT_THAT(va.verdict->bin_counts->text().toStdString(), HasSubstr("fail 0"));

    // A part's curves shown from the table take the plot's place.
    va.clear_char();
    // The record is the second half of each pair. The curves were cleared just before, so the one
    // found afterwards comes from the file and not from the last run.
    va.session->show_record(
        session::Session(path("va.sqlite"), session::Access::Read).records().at(0).second);
    EXPECT_EQ(va.model.curves().size(), 1u);
}

// The rows of the parts in `ids` have `colour` behind every cell; the other rows none.
void expect_rows_coloured(const QTableWidget& table, const std::set<std::string>& ids, const QColor& colour) {
    for (int r = 0; r < table.rowCount(); ++r) {
        // Looks the ID up in the row's first cell, so the check holds in whatever order the table
        // is sorted.
        const bool in = ids.count(table.item(r, 0)->text().toStdString()) > 0;
        for (int c = 0; c < table.columnCount(); ++c) {
            // Compares just the rows in `ids`; other rows may carry another set's colour, and the
            // caller looks at the parts in no set itself.
            if (in) {
                EXPECT_EQ(table.item(r, c)->background().color(), colour) << r << "," << c;
            }
        }
    }
}

TEST_F(SessionTest, MatchListsTheSetsAndColoursTheirPartsInTheTable) {
    auto& s = show<NPNBeta>();
    fill(s, "sim:npn", {{"base_resistor", "10000"}, {"collector_resistor", "100"}, {"start", "0.02"}});
    ASSERT_TRUE(s.session->open_session(QString::fromStdString(path("lot.sqlite"))));
    for (int i = 0; i < 12; ++i) {
        measure_and_wait(s);
    }
    PartsWindow parts(*s.session->session(), &s);
    MatchWindow* match = parts.show_match();
    ASSERT_GE(match->parameters->count(), 1);
    // The parameter is ticked from the start, so a tolerance is all a first match needs.
    EXPECT_EQ(match->parameters->item(0)->text(), "beta");
    EXPECT_EQ(match->parameters->item(0)->checkState(), Qt::Checked);

    // A tolerance that is not one, and no parameter chosen, are said and change nothing.
    match->within->setText("1 %");
    EXPECT_FALSE(match->match());
    EXPECT_THAT(match->outcome->text().toStdString(), HasSubstr("not a decimal number"));
    match->within->setText("10");
    match->parameters->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(match->match());
    // Both refusals must leave the result empty, not half filled.
    EXPECT_TRUE(parts.matched().ids.empty());
    match->parameters->item(0)->setCheckState(Qt::Checked);

    // Pairs by beta: each within 10 % by the session's own values, listed and coloured a colour
    // per set, which the rows keep when the table is sorted.
    ASSERT_TRUE(match->match());
    const auto& sets = parts.matched().ids;
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(match->sets->count(), static_cast<int>(sets.size()));
    EXPECT_THAT(match->outcome->text().toStdString(),
                testing::MatchesRegex(".* within 10 %; .* of 12 parts left over.*"));
    std::size_t missing = 0;
    std::map<std::string, double> beta;
    // Asks for one parameter, so values[0] is beta. This reads the session directly and gives
    // figures to check the sets against that do not pass through the window.
    for (const auto& v : s.session->session()->values({"beta"}, missing)) {
        beta[v.id] = v.values[0];
    }
    // Sorting after the match moves the rows; the colours have to travel with the parts and not
    // stay at their old row numbers.
    parts.table->sortItems(1, Qt::DescendingOrder);
    for (std::size_t k = 0; k < sets.size(); ++k) {
        // Pairs are the size used when none is chosen.
        ASSERT_EQ(sets[k].size(), 2u);
        EXPECT_TRUE(session::within(beta.at(sets[k][0]), beta.at(sets[k][1]), 10))
            << sets[k][0] << " " << sets[k][1];
        EXPECT_THAT(match->sets->item(static_cast<int>(k))->text().toStdString(),
                    testing::StartsWith(sets[k][0] + " " + sets[k][1] + ": beta "));
        EXPECT_EQ(match->sets->item(static_cast<int>(k))->background().color(), set_colour(k));
        expect_rows_coloured(*parts.table, {sets[k].begin(), sets[k].end()}, set_colour(k));
    }
    EXPECT_NE(set_colour(0), set_colour(1));
    // A part in no set has no colour; a new match takes the old colours away.
    std::set<std::string> placed;
    for (const auto& set : sets) {
        placed.insert(set.begin(), set.end());
    }
    for (int r = 0; r < parts.table->rowCount(); ++r) {
        if (placed.count(parts.table->item(r, 0)->text().toStdString()) == 0) {
            // An item that was never coloured, or was cleared again, has no brush at all, which
            // differs from a white one.
            EXPECT_EQ(parts.table->item(r, 0)->background().style(), Qt::NoBrush);
        }
    }
    // With a tolerance of 0 just equal betas could pair, and the lot has none. That counts as a
    // successful match with no sets, unlike the refused input above, and it must still take the
    // old colours away.
    match->within->setText("0");
    ASSERT_TRUE(match->match());
    EXPECT_TRUE(parts.matched().ids.empty());
    EXPECT_EQ(parts.table->item(0, 0)->background().style(), Qt::NoBrush);
    // A single-value session has no curves to match by.
    match->by_curves->setChecked(true);
    EXPECT_FALSE(match->match());
    EXPECT_THAT(match->outcome->text().toStdString(), HasSubstr("No part of the session has curves"));
}

TEST_F(SessionTest, MatchByCurvesPairsTheLotsDiodesByTheirCurves) {
    auto& va = show<VAChar>();
    fill_va(va, "sim:diode", "0", "3300", "100");
    ASSERT_TRUE(va.session->open_session(QString::fromStdString(path("va.sqlite"))));
    va.session->part_in->setText("D{n}");
    for (int i = 0; i < 6; ++i) {
        measure_and_wait(va);
    }
    PartsWindow parts(*va.session->session(), &va);
    MatchWindow* match = parts.show_match();
    // Choosing curves swaps the controls: the offset option becomes usable and the parameter list,
    // which has no say in this mode, is switched off.
    match->by_curves->setChecked(true);
    EXPECT_TRUE(match->remove_offset->isEnabled());
    EXPECT_FALSE(match->parameters->isEnabled());
    // The tolerance is so wide that the grouping depends on the count alone: six parts in fours
    // make one quad and leave two over.
    match->within->setText("100");
    match->size->setCurrentText("4");
    ASSERT_TRUE(match->match());
    // Every part's curve lies within 100 % of full scale of every other's: one quad, two left.
    ASSERT_EQ(parts.matched().ids.size(), 1u);
    EXPECT_EQ(parts.matched().ids[0].size(), 4u);
    EXPECT_THAT(match->sets->item(0)->text().toStdString(), HasSubstr(": RMS difference at most "));
    EXPECT_EQ(match->outcome->text(), "1 quad within 100 % by curves; 2 of 6 parts left over");
    expect_rows_coloured(*parts.table, {parts.matched().ids[0].begin(), parts.matched().ids[0].end()},
                         set_colour(0));
}

// Ten parts of known beta, and bins: A 295..310, B up to 330, the rest fail.
void known_lot(const std::string& location) {
    // The session is a local and closes on return, so the test can then open the finished file for
    // reading.
    session::Session s(location, session::Access::Write);
    // Every part gets the same settings, because a session refuses a part measured with others.
    const record::Settings settings{{"base-current", 0.02}, {"base-resistor", 10000.0}};
    for (double beta : {290, 295, 300, 300, 305, 310, 320, 330, 350, 400}) {
        session::NewPart part{"Q{n}", "sim:npn", "2026-12-16T10:00:00Z", std::nullopt, {}, std::nullopt};
        part.parameters.push_back({"beta", beta, 2, "", "", ""});
        s.add_part("npn-beta", settings, part);
    }
    // The limits are inclusive. A takes 295, 300, 300, 305 and 310; B adds 290, 320 and 330; 350
    // and 400 fail. That makes 8 of 10, or 80 %. A value such as 300 fits both bins but counts
    // once towards the yield.
    s.set_bins({session::parse_bin("A:beta=295..310"), session::parse_bin("B:beta=..330")});
}

TEST_F(SessionTest, TheLotViewDrawsAHistogramWithTheBinLimitsMeanSigmaAndYield) {
    known_lot(path("known.sqlite"));
    session::Session s(path("known.sqlite"), session::Access::Read);
    LotView lot(s, nullptr);
    lot.show();
    // Lets the pending layout and paint events run, so that the picture taken next shows the
    // finished view. The picture is for looking at and is not checked.
    QApplication::processEvents();
    lot.grab().save("/tmp/vantrel-lot.png");
    ASSERT_EQ(lot.plots.size(), 1u);
    EXPECT_EQ(lot.heading->text(), "10 parts; yield 80.0 % (8 of 10 parts in bins A, B)");
    const Histogram& h = lot.histograms.at(0);
    // Whole bars for beta, each value inside one, every part counted once.
    EXPECT_EQ(std::accumulate(h.counts.begin(), h.counts.end(), 0.0), 10);
    // n bars side by side have n + 1 edges.
    EXPECT_EQ(h.edges.size(), h.counts.size() + 1);
    // Strictly outside the smallest and largest value, so neither lies on the border of the
    // drawing.
    EXPECT_LT(h.edges.front(), 290);
    EXPECT_GT(h.edges.back(), 400);
    // A width equal to its own rounding is a whole number, which keeps the bar borders readable
    // for a parameter like beta.
    EXPECT_EQ(h.edges[1] - h.edges[0], std::round(h.edges[1] - h.edges[0]));

    QCustomPlot& plot = *lot.plots[0];
    ASSERT_EQ(plot.plottableCount(), 1);
    auto* bars = qobject_cast<QCPBars*>(plot.plottable(0));
    ASSERT_NE(bars, nullptr);
    EXPECT_EQ(bars->data()->size(), static_cast<int>(h.counts.size()));
    // The limits on beta as dashed lines where they lie, each named by its bin, inside the view.
    std::vector<double> lines;
    QStringList labels;
    for (int i = 0; i < plot.itemCount(); ++i) {
        // The plot keeps lines and texts in one list of items; the casts sort them by type.
        if (auto* line = qobject_cast<QCPItemStraightLine*>(plot.item(i))) {
            lines.push_back(line->point1->coords().x());
            EXPECT_TRUE(plot.xAxis->range().contains(line->point1->coords().x()));
        } else if (auto* label = qobject_cast<QCPItemText*>(plot.item(i))) {
            labels << label->text();
        }
    }
    // A has two limits and B just an upper one, which makes three lines. Their order in the plot
    // does not matter.
    EXPECT_THAT(lines, testing::UnorderedElementsAre(295, 310, 330));
    EXPECT_THAT(labels, testing::UnorderedElementsAre("A ≥ 295", "A ≤ 310", "B ≤ 330"));
    const auto* title = qobject_cast<QCPTextElement*>(plot.plotLayout()->element(0, 0));
    ASSERT_NE(title, nullptr);
    // The ten values sum to 3200, so the mean is 320. The squared deviations sum to 10050; divided
    // by 9, not 10, and rooted, that gives 33.4.
    EXPECT_EQ(title->text(), "beta: 10 parts, mean 320, σ 33.4\nyield 80.0 % (8 of 10 parts in bins A, B)");

    // One part: no σ to state; no bins: no yield.
    const std::vector<double> one{0.0042};
    session::ParameterSummary single{"vf", "V", 1, 0, 0.0042, 0, 0.0042, 0.0042, 0, false};
    const Histogram h1 = histogram_of(single, one, {});
    // A single value has no spread to divide into bars, yet must still give one bar with a count
    // of 1.
    EXPECT_EQ(h1.counts, std::vector<double>{1});
    QCustomPlot alone;
    // A default Summary has no bins, so the text has to say so instead of stating a yield of 0 %.
    draw_histogram(alone, h1, yield_text(session::Summary{}));
    EXPECT_THAT(qobject_cast<QCPTextElement*>(alone.plotLayout()->element(0, 0))->text().toStdString(),
                HasSubstr("σ - (one part)\nno bins set, so no yield"));
}

TEST_F(SessionTest, TheLotReportIsAPdfWrittenLikeEveryOtherFile) {
    auto& s = show<NPNBeta>();
    fill(s, "sim:npn", {{"base_resistor", "10000"}, {"collector_resistor", "100"}, {"start", "0.02"}});
    ASSERT_TRUE(s.session->open_session(QString::fromStdString(path("lot.sqlite"))));
    for (int i = 0; i < 6; ++i) {
        measure_and_wait(s);
    }
    PartsWindow parts(*s.session->session(), &s);
    // The bin, and the match below, give the report a yield and sets to show as well as the plain
    // table.
    parts.bins_in->setPlainText("A:beta=..300");
    ASSERT_TRUE(parts.set_bins());
    MatchWindow* match = parts.show_match();
    match->within->setText("20");
    ASSERT_TRUE(match->match());

    parts.show();
    match->show();
    QApplication::processEvents();
    parts.grab().save("/tmp/vantrel-parts.png");
    match->grab().save("/tmp/vantrel-match.png");
    const QString pdf = QString::fromStdString(path("lot-report.pdf"));
    EXPECT_EQ(parts.report_to(pdf), "");
    // The saving notice is gone when report_to returns, so the file can be read straight away.
    EXPECT_FALSE(parts.saving->isVisible());
    std::ifstream in(pdf.toStdString(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_THAT(bytes, testing::StartsWith("%PDF-"));
    // The end marker within the last 8 bytes shows that the file was written to its end and not
    // cut short.
    EXPECT_THAT(bytes.substr(bytes.size() - 8), HasSubstr("%%EOF"));
    // The histogram's picture is in it.
    EXPECT_THAT(bytes, HasSubstr("/Subtype /Image"));

    // The report is held to the same rule as the table's export and may not replace the open
    // database.
    EXPECT_THAT(parts.report_to(QString::fromStdString(path("lot.sqlite"))).toStdString(),
                HasSubstr("the session's own file"));
    // The folder does not exist, so the write fails; the message goes on with the reason in
    // brackets.
    EXPECT_THAT(parts.report_to(QString::fromStdString(path("none/lot-report.pdf"))).toStdString(),
                HasSubstr("Could not save the file! ("));
}

} // namespace
} // namespace gui_testing
