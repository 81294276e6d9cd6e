// GoogleTest's main for widget tests: the widgets need a QApplication (offscreen under CTest).

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // CTest sets the offscreen platform; so does this, for test discovery and runs by hand.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Without a runtime folder (root in a container, CI) Qt warns on every start, once per test
    // case under CTest. QTemporaryDir makes it private (0700), as Qt requires.
    std::optional<QTemporaryDir> runtime_dir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime_dir.emplace();
        qputenv("XDG_RUNTIME_DIR", runtime_dir->path().toLocal8Bit());
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
