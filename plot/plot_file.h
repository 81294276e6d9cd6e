#pragma once

// Saving a figure where the user points: rendered in memory first, then written with the same
// care as every output file, so a full disk is an error and the previous file stays intact.

#include "plot/plot_drawing.h"

#include <QSize>
#include <QString>

#include <optional>
#include <stop_token>
#include <string>

namespace plot {

class CurvePlot;

// "png", "jpg" or "pdf" by the file name's suffix (.jpeg counts as jpg, case ignored);
// nothing for any other suffix or none.
std::optional<QString> figure_format(const QString& file_name);

// Writes the figure at `size` (the plot's own when empty) in the format of its name, PNG when
// the name has no known suffix. Nothing on success, else what went wrong in plain words. A FIFO
// nobody reads is waited for only until `stop` (files::write_output_file: files::Stopped).
std::optional<std::string> save_figure(CurvePlot& plot, const QString& file_name, QSize size = {},
                                       const std::stop_token& stop = {});

// Draws the curves as a curve screen does, in a plot that is never shown, and writes it to
// `path`, whose suffix must be .png, .jpg, .jpeg or .pdf. Needs a QApplication (the offscreen
// platform will do). Nothing on success, else what went wrong; files::Stopped when `stop` ended
// a wait for a FIFO's reader.
std::optional<std::string> write_plot(const std::string& path, const Curves& X, const Curves& Y,
                                      const Labels& labels, const std::string& x_label,
                                      const std::string& y_label, QSize size = {640, 480},
                                      const std::stop_token& stop = {});

} // namespace plot
