/*
 * Hands the curves to the GUI's drawing code, with labels and path converted from UTF-8 to
 * QString, and turns a failed save into one fixed message; error is left unchanged on success.
 */
#include "cli/plot_writer.h"

#include "gui/plot_drawing.h"

namespace cli {

bool write_plot(const std::string& path, const std::vector<std::vector<double>>& X,
                const std::vector<std::vector<double>>& Y, const std::string& x_label,
                const std::string& y_label, std::string& error) {
    if (gui::render_plot(X, Y, QString::fromStdString(x_label), QString::fromStdString(y_label),
                         QString::fromStdString(path))) {
        return true;
    }
    error = "cannot write the file";
    return false;
}

} // namespace cli
