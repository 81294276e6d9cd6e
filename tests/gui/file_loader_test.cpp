// Files opened in the window: a read that waits (a FIFO nobody writes into) gives way when the
// window closes, and what a file says — labels, names, its faults — is shown with its control
// characters escaped.

#include "support/gui_test.h"
#include "support/waiting.h"

#include "gui/file_loader.h"
#include "gui/references.h"
#include "gui/work_files.h"

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace gui_testing {
namespace {

using namespace gui;
using Clock = std::chrono::steady_clock;

class FileLoaderTest : public GuiTest {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    VAChar& va() {
        window->show_frame<VAChar>();
        return window->frame<VAChar>();
    }
    QTemporaryDir dir;
};

TEST_F(FileLoaderTest, AReadWaitingForAFifoGivesWayWhenTheWindowCloses) {
    ASSERT_EQ(::mkfifo(path("pipe.json").toLocal8Bit().constData(), 0600), 0);
    va().work->open_file(path("pipe.json"));
    va().references->load_file(path("pipe.json"));
    ASSERT_TRUE(va().work->loading());
    ASSERT_TRUE(va().references->loading());
    // Both reads are in their wait for a writer.
    ASSERT_TRUE(QTest::qWaitFor([] { return testing_support::threads_in_poll(::getpid()) >= 2; }, 20000));

    const auto closing = Clock::now();
    window->close();
    window.reset();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - closing).count(), 1.0);
}

TEST_F(FileLoaderTest, ALoaderOnItsOwnHandsItsReadTheStopRequest) {
    std::atomic<bool> reading{false}, stopped{false};
    auto loader = std::make_unique<FileLoader>();
    ASSERT_TRUE(loader->start(
        [&reading, &stopped](const std::stop_token& stop) -> record::Record {
            reading = true;
            // A read that waits until it is told to give way, as a FIFO's does.
            std::mutex mutex;
            std::condition_variable_any woken;
            std::unique_lock lock(mutex);
            woken.wait(lock, stop, [] { return false; });
            stopped = true;
            return {};
        },
        [](record::Record&) {}, [](const QString&) {}));
    ASSERT_TRUE(QTest::qWaitFor([&reading] { return reading.load(); }, 20000));
    const auto closing = Clock::now();
    loader.reset();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - closing).count(), 1.0);
    EXPECT_TRUE(stopped);
}

TEST_F(FileLoaderTest, LabelsAndFaultsFromAFileAreShownWithTheirControlCharactersEscaped) {
    std::ofstream(path("work.json").toStdString())
        << R"({"format": "vantrel-record", "format_version": 1, "measurement": "va",
              "curves": [{"label": "\u001b[2Jowned\u0007", "x": [1, 2], "y": [1, 2]}]})";
    va().work->open_file(path("work.json"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !va().work->loading(); }, 20000));
    // The store keeps the label as the file has it, so that Save work writes it back unchanged;
    // the legend shows it escaped.
    ASSERT_EQ(va().labels.size(), 1u);
    EXPECT_EQ(va().labels[0], "\x1b[2Jowned\a");
    EXPECT_EQ(va().canvas->drawn_curves().at(0).name, "\\x1b[2Jowned\\x07");

    std::ofstream(path("bad.json").toStdString()) << R"({"measurement": "\u001b[2J"})";
    va().references->load_file(path("bad.json"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !va().references->loading(); }, 20000));
    const QString shown = log(va());
    EXPECT_TRUE(shown.contains("a record of '\\x1b[2J', which is no measurement of this program"))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(QChar(0x1b)));
}

} // namespace
} // namespace gui_testing
