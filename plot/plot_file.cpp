/*
 * Turns a plot into an image file: the name's suffix picks the format, the plot renders to bytes
 * in memory, and those go to the output file writer. write_plot() fills a plot of its own and
 * passes it to save_figure(). An empty result means success.
 */
#include "plot/plot_file.h"

#include "files/output_file.h"
#include "plot/curve_plot.h"

#include <QFileInfo>

namespace plot {

std::optional<QString> figure_format(const QString& file_name) {
    // Only what follows the last dot counts: "run.2.PNG" gives "png".
    const QString suffix = QFileInfo(file_name).suffix().toLower();
    if (suffix == "png" || suffix == "pdf") {
        return suffix;
    }
    if (suffix == "jpg" || suffix == "jpeg") {
        return QString("jpg");
    }
    return std::nullopt;
}

std::optional<std::string> save_figure(CurvePlot& plot, const QString& file_name, QSize size,
                                       const std::stop_token& stop) {
    const std::optional<QByteArray> bytes = plot.render(figure_format(file_name).value_or("png"), size);
    // Writing has not begun here, so a failed render leaves an existing file untouched.
    if (!bytes) {
        return "the figure could not be drawn";
    }
    return files::write_output_file(
        file_name.toStdString(),
        std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())), stop);
}

std::optional<std::string> write_plot(const std::string& path, const Curves& X, const Curves& Y,
                                      const Labels& labels, const std::string& x_label,
                                      const std::string& y_label, QSize size, const std::stop_token& stop) {
    const QString name = QString::fromStdString(path);
    // Checked here because save_figure() would write PNG data under an unknown suffix.
    if (!figure_format(name)) {
        return "unknown file type (use .png, .jpg or .pdf)";
    }
    CurvePlot plot;
    plot.resize(size);
    plot.show_curves(X, Y, labels, QString::fromStdString(x_label), QString::fromStdString(y_label));
    return save_figure(plot, name, size, stop);
}

} // namespace plot
