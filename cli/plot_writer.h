#pragma once

#include <string>
#include <vector>

namespace cli {

// Draws the curves as the window's plot does and saves them to `path` (.png, .jpg or .pdf).
// Needs a QApplication.
bool write_plot(const std::string& path, const std::vector<std::vector<double>>& X,
                const std::vector<std::vector<double>>& Y, const std::string& x_label,
                const std::string& y_label, std::string& error);

} // namespace cli
