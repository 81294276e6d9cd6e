#pragma once

// A one-line progress bar on standard error, redrawn in place.

#include <chrono>
#include <ostream>

namespace cli {

class ProgressBar {
public:
    // `planned` points, or 0 when the count is not known ahead.
    ProgressBar(std::ostream& out, int planned);
    void point();  // one more point measured
    void finish(); // ends the line
    void busy(const char* what);

private:
    void draw(bool force);
    std::ostream& out_;
    int planned_;
    int done_ = 0;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

} // namespace cli
