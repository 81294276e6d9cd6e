// Every file the window writes goes out on a thread of its own: while it waits for its target (a
// FIFO no program reads yet) the window answers, the progress row says "Saving <name>…" beside
// Cancel, and Cancel, or the window closing, ends the wait; the file is then said not saved.

#include "support/gui_test.h"

#include "gui/file_writer.h"
#include "gui/model_export.h"
#include "gui/references.h"
#include "gui/work_files.h"
#include "plot/plot_toolbar.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <functional>

#include <sys/stat.h>

namespace gui_testing {
namespace {

using namespace gui;

class WritesTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        window->show_frame<VAChar>();
        fill_va(va(), "sim:diode", "0", "1500", "100");
        measure_and_wait(va());
        ASSERT_EQ(va().X.size(), 1u) << log(va()).toStdString();
    }
    VAChar& va() { return window->frame<VAChar>(); }
    QString fifo(const QString& name) {
        const QString path = dir.filePath(name);
        EXPECT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        return path;
    }
    // The moment the progress row shows a file being saved, `then` runs, once: from the event
    // loop the window keeps running while it waits.
    void when_saving(std::function<void()> then) {
        auto* timer = new QTimer(window.get());
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, then = std::move(then)] {
            if (va().cancel->isVisible() && va().progress_label->text().startsWith("Saving")) {
                timer->stop();
                then();
                timer->deleteLater();
            }
        });
        timer->start();
    }
    void wait_until_written() {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !va().writer->busy() && !(va().model_export && va().model_export->busy()); },
            30000));
    }
    static QString last_line(const MeasurementScreen& s) {
        const QStringList lines = log(s).split('\n', Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.back();
    }

    QTemporaryDir dir;
};

struct Write {
    const char* what;
    const char* file;
    std::function<void(VAChar&, const QString& path)> start;
    const char* refusal; // the log's line, before " (<path>: cancelled)"
};

const Write WRITES[] = {
    {"Export to CSV", "out.csv",
     [](VAChar& va, const QString& path) {
         va.choose_csv_file = [path](QWidget*) { return path; };
         QTest::mouseClick(va.export_, Qt::LeftButton);
     },
     "Could not save the file!"},
    {"Save work", "out.json",
     [](VAChar& va, const QString& path) {
         va.work->choose_save_file = [path](QWidget*) { return path; };
         QTest::mouseClick(va.work->save_button, Qt::LeftButton);
     },
     "Could not save the work!"},
    {"Export model", "out.lib",
     [](VAChar& va, const QString& path) {
         va.model_export->choose_file = [path](QWidget*) { return path; };
         QTest::mouseClick(va.model_export->button, Qt::LeftButton);
     },
     "Could not save the model!"},
    {"Save figure", "out.png",
     [](VAChar& va, const QString& path) {
         va.toolbar->choose_file = [path](QWidget*) { return path; };
         QTest::mouseClick(va.toolbar->save, Qt::LeftButton);
     },
     "Could not save the figure!"},
};

TEST_F(WritesTest, AWriteWaitingForAFifoShowsSavingAndCancelEndsIt) {
    for (const Write& w : WRITES) {
        SCOPED_TRACE(w.what);
        const QString path = fifo(w.file);
        QString shown;
        bool other_write_refused = false;
        when_saving([&] {
            shown = va().progress_label->text();
            // One write at a time: another is refused, not queued behind the wait.
            other_write_refused = !va().writer->write(
                dir.filePath("other"), [](const std::stop_token&) { return std::string(); },
                [](const std::optional<std::string>&) {});
            QTest::mouseClick(va().cancel, Qt::LeftButton);
        });
        w.start(va(), path);
        wait_until_written();
        EXPECT_EQ(shown, QString("Saving %1…").arg(w.file));
        EXPECT_TRUE(other_write_refused);
        EXPECT_EQ(last_line(va()), QString("%1 (%2: cancelled)").arg(w.refusal, path));
        EXPECT_TRUE(std::filesystem::is_fifo(path.toStdString()));
        EXPECT_FALSE(std::filesystem::exists(dir.filePath("other").toStdString()));
        // The progress row is empty again.
        EXPECT_FALSE(va().cancel->isVisible());
        EXPECT_TRUE(va().progress_label->text().isEmpty());
        EXPECT_FALSE(va().progress->isVisible());
    }
}

TEST_F(WritesTest, ClosingTheWindowEndsAWriteThatWaits) {
    const QString path = fifo("out.csv");
    when_saving([&] { window->close(); });
    WRITES[0].start(va(), path);
    EXPECT_FALSE(va().writer->busy());
    EXPECT_EQ(last_line(va()), "Could not save the file! (" + path + ": cancelled)");
}

TEST_F(WritesTest, EachWriteSavesItsFile) {
    for (const Write& w : WRITES) {
        SCOPED_TRACE(w.what);
        const QString path = dir.filePath(w.file);
        w.start(va(), path);
        wait_until_written();
        EXPECT_FALSE(file_bytes(path).empty());
        EXPECT_FALSE(log(va()).contains("Could not")) << log(va()).toStdString();
    }
}

} // namespace
} // namespace gui_testing

namespace gui_testing {
namespace {

// A run is judged against the references it started with, and a fit owns its button until it ends.
class RunLocksTest : public WritesTest {};

TEST_F(RunLocksTest, ReferencesCannotBeLoadedOrRemovedDuringARun) {
    va().choose_csv_file = [this](QWidget*) { return dir.filePath("ref.csv"); };
    va().csv_save();
    faults->paced = true;
    fill_va(va(), "sim:diode", "0", "3300", "10");
    QTest::mouseClick(va().measure, Qt::LeftButton);
    ASSERT_TRUE(va().running());
    EXPECT_FALSE(va().references->load_button->isEnabled());
    EXPECT_FALSE(va().references->remove_button->isEnabled());
    va().references->load_file(dir.filePath("ref.csv")); // as the recent files or a shortcut would
    EXPECT_FALSE(va().references->loading());
    press_stop(va());
    wait_until_idle(va());
    EXPECT_TRUE(va().references->load_button->isEnabled());
    EXPECT_TRUE(va().model.references().empty());
}

TEST_F(RunLocksTest, ClosingTheWindowStopsAFitWithoutWaitingForIt) {
    const QString path = dir.filePath("model.lib");
    va().model_export->export_to(path);
    ASSERT_TRUE(va().model_export->busy());
    EXPECT_FALSE(va().model_export->button->isEnabled());
    EXPECT_TRUE(va().cancel->isVisible());
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !va().model_export->busy(); }, 30000));
    EXPECT_EQ(last_line(va()), "No model card! (curve 1: the fit was stopped)") << log(va()).toStdString();
    EXPECT_FALSE(std::filesystem::exists(path.toStdString()));
}

} // namespace
} // namespace gui_testing
