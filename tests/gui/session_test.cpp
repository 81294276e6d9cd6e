// The Session panel on the simulated boards, each holding the next part of a lot, with real
// SQLite files: parts added as they are measured, the ID counting up, a run that does not belong
// refused before the board is touched, the table, the bins with the last part's bin in the
// verdict panel, a part's curves shown again, and the table exported.

#include "support/gui_test.h"

#include "gui/link_factory.h"
#include "gui/parts_window.h"
#include "gui/session_panel.h"
#include "gui/verdict_view.h"
#include "session/session.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <fstream>
#include <iterator>
#include <set>

namespace gui_testing {
namespace {

using namespace gui;
using testing::HasSubstr;

class SessionTest : public GuiTest {
protected:
    void SetUp() override {
        // The window's own simulated boards, starting at part 1 of the lot.
        window = std::make_unique<VantrelGUI>(with_simulated_boards({}, /*paced=*/false, 1));
        window->show();
    }
    template <class Screen> Screen& show() {
        window->show_frame<Screen>();
        return window->frame<Screen>();
    }
    std::string path(const QString& name) const { return dir.filePath(name).toStdString(); }

    QTemporaryDir dir;
};

TEST_F(SessionTest, EachMeasuredPartGoesIntoTheSessionUnderTheNextId) {
    auto& s = show<NPNBeta>();
    fill(s, "sim:npn", {{"base_resistor", "10000"}, {"collector_resistor", "100"}, {"start", "0.02"}});
    ASSERT_TRUE(s.session->open_session(QString::fromStdString(path("lot.sqlite"))));
    s.session->part_in->setText("Q7");
    for (int i = 0; i < 4; ++i) {
        measure_and_wait(s);
    }
    EXPECT_EQ(s.session->part_in->text(), "Q11");
    EXPECT_THAT(log(s).toStdString(), HasSubstr("Part Q10 added to "));
    const session::PartTable table = session::Session(path("lot.sqlite"), session::Access::Read).table();
    ASSERT_EQ(table.rows.size(), 4u);
    EXPECT_EQ(table.rows[0].part.id, "Q7");
    // Four parts of the lot, not one part four times.
    std::set<double> betas;
    for (const auto& row : table.rows) {
        betas.insert(row.values.at(0).value());
    }
    EXPECT_EQ(betas.size(), 4u);
    EXPECT_EQ(simulated_part(window->links()), 5u);

    // Another base current, or an ID that is taken: refused before a byte is sent.
    const std::size_t runs = table.rows.size();
    s.session->part_in->setText("Q8");
    measure_and_wait(s);
    EXPECT_THAT(log(s).toStdString(), HasSubstr("Part ID: Q8 is already in the session"));
    s.session->part_in->setText("Q{n}");
    static_cast<QLineEdit*>(s.field_input("start"))->setText("0.03");
    measure_and_wait(s);
    EXPECT_THAT(log(s).toStdString(), HasSubstr("this part with base-current 0.03"));
    EXPECT_EQ(session::Session(path("lot.sqlite"), session::Access::Read).parts().size(), runs);
    EXPECT_EQ(simulated_part(window->links()), 5u);

    // A database that cannot be opened says so and leaves the panel without a session.
    SessionPanel other;
    EXPECT_FALSE(other.open_session(QString::fromStdString(path("none/lot.sqlite"))));
    EXPECT_EQ(other.session(), nullptr);
}

TEST_F(SessionTest, BinsTheVerdictPanelsBinTheTableAndItsExport) {
    auto& va = show<VAChar>();
    fill_va(va, "sim:diode", "0", "3300", "100");
    ASSERT_TRUE(va.session->open_session(QString::fromStdString(path("va.sqlite"))));
    va.session->part_in->setText("D{n}");
    measure_and_wait(va);
    measure_and_wait(va);
    {
        PartsWindow parts(*va.session->session(), &va);
        ASSERT_EQ(parts.table->rowCount(), 2);
        EXPECT_EQ(parts.table->item(0, 0)->text(), "D1");
        EXPECT_THAT(parts.summary->text().toStdString(), HasSubstr("2 parts"));
        parts.bins_in->setPlainText("low:saturation_current=..2.52e-9\nhigh:saturation_current=2.52e-9..");
        ASSERT_TRUE(parts.set_bins());
        EXPECT_THAT(parts.summary->text().toStdString(), HasSubstr("yield 100.0 %"));
        parts.bins_in->setPlainText("fail:saturation_current=..1");
        EXPECT_FALSE(parts.set_bins());

        // The table sorts by any column; a part chosen shows its curves.
        std::vector<std::string> shown;
        parts.show_record = [&shown](const std::string& record) { shown.push_back(record); };
        parts.table->sortItems(0, Qt::DescendingOrder);
        EXPECT_EQ(parts.table->item(0, 0)->text(), "D2");
        parts.table->selectRow(0);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(record::read_record(shown[0]).curves.size(), 1u);

        const QString csv = QString::fromStdString(path("parts.csv"));
        EXPECT_EQ(parts.export_to(csv), "");
        std::ifstream in(csv.toStdString(), std::ios::binary);
        const std::string table{std::istreambuf_iterator<char>(in), {}};
        EXPECT_THAT(table, testing::StartsWith("part,"));
        EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3);
        EXPECT_THAT(parts.export_to(QString::fromStdString(path("va.sqlite"))).toStdString(),
                    HasSubstr("the session's own file"));
    }
    measure_and_wait(va);
    EXPECT_TRUE(va.verdict->isVisible());
    EXPECT_THAT(va.verdict->bin->text().toStdString(), testing::MatchesRegex("Bin (low|high)"));
    EXPECT_THAT(va.verdict->bin_counts->text().toStdString(), HasSubstr("fail 0"));

    // A part's curves shown from the table take the plot's place.
    va.clear_char();
    va.session->show_record(
        session::Session(path("va.sqlite"), session::Access::Read).records().at(0).second);
    EXPECT_EQ(va.model.curves().size(), 1u);
}

} // namespace
} // namespace gui_testing
