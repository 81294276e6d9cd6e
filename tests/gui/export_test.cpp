// Export to CSV: the file is written where the user pointed (a FIFO stays a FIFO, a directory is
// refused), and both outcomes are scrolled into view in a log that has no scroll bar.

#include "support/gui_test.h"

#include <QScrollBar>

#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace gui_testing {
namespace {

namespace fs = std::filesystem;
using namespace gui;

class ExportTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        window->show_frame<VAChar>();
        dir = fs::temp_directory_path() / ("vantrel-export-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        va().X = {{1, 2}};
        va().Y = {{3, 4}};
        // More lines than the log shows, so the end is out of sight.
        for (int i = 0; i < 20; ++i) {
            va().status->append_message("earlier line\n");
        }
        va().status->verticalScrollBar()->setValue(0);
    }
    void TearDown() override {
        fs::remove_all(dir);
        GuiTest::TearDown();
    }
    VAChar& va() { return window->frame<VAChar>(); }
    void export_to(const fs::path& path) {
        va().choose_csv_file = [path](QWidget*) { return QString::fromStdString(path.string()); };
        QTest::mouseClick(va().export_, Qt::LeftButton);
    }
    bool end_in_view() {
        const QScrollBar* bar = va().status->verticalScrollBar();
        return bar->maximum() > 0 && bar->value() == bar->maximum();
    }
    fs::path dir;
};

TEST_F(ExportTest, ASavedFileIsReplacedWholeAndItsLineIsScrolledIntoView) {
    const fs::path csv = dir / "curves.csv";
    std::ofstream(csv) << "previous content";
    export_to(csv);
    EXPECT_EQ(testing_support::file_bytes(csv), "1.0,2.0\r\n3.0,4.0\r\n");
    EXPECT_EQ(fragments(*va().status).back(),
              (Fragment{"File saved as " + QString::fromStdString(csv.string()), false, false}));
    EXPECT_TRUE(end_in_view());
}

TEST_F(ExportTest, ADirectoryIsRefusedInRedScrolledIntoView) {
    export_to(dir);
    EXPECT_EQ(fragments(*va().status).back(), (Fragment{"Could not save the file!", true, false}));
    EXPECT_TRUE(end_in_view());
    EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(ExportTest, AFifoIsWrittenStraightAndStaysAFifo) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = testing_support::file_bytes(fifo); });
    export_to(fifo);
    reader.join();
    EXPECT_EQ(received, "1.0,2.0\r\n3.0,4.0\r\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(log(va()).endsWith("File saved as " + QString::fromStdString(fifo.string()) + "\n"));
}

} // namespace
} // namespace gui_testing
