#include "cli/app.h"
#include "cli/fd_output.h"
#include "cli/interrupt.h"
#include "plot/plot_file.h"
#include "plot/runtime_dir.h"

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>

#include <unistd.h>

int main(int argc, char** argv) {
    cli::InterruptWatcher interrupts; // first, so that every later thread leaves the signals to it
    const std::vector<std::string> args(argv + 1, argv + argc);

    // Drawing a plot needs the widget toolkit. The command line never shows a window, so it
    // always draws off screen: a display it does not need (or one with no server behind it, which
    // would end the program before it measured) is never asked.
    const bool plots =
        std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.rfind("--plot", 0) == 0; });
    if (plots) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    std::unique_ptr<QCoreApplication> app;
    if (plots) {
        plot::provide_runtime_dir();
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }

    // A FIFO nobody reads is waited for only until a stop signal.
    const cli::PlotWriter write_plot =
        [&interrupts](const std::string& path, const plot::Curves& X, const plot::Curves& Y,
                      const std::vector<std::string>& labels, const std::string& x_label,
                      const std::string& y_label, std::string& error) {
            const std::optional<std::string> failed =
                plot::write_plot(path, X, Y, labels, x_label, y_label, {640, 480}, interrupts.token());
            if (failed) {
                error = *failed;
            }
            return !failed;
        };
    // Standard output that a stop request can end a wait for (a pipe nobody reads).
    cli::FdOutput output(STDOUT_FILENO, interrupts.token());
    std::ostream out(&output);
    cli::Environment env{
        out, std::cerr, isatty(STDERR_FILENO) != 0, interrupts.token(), write_plot, {}, [&interrupts] {
            return interrupts.signal();
        }};
    return cli::run(args, env);
}
