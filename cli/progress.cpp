/*
 * Keeps one status line up to date by starting each draw with a carriage return and writing over
 * the last one. point() counts and asks for a draw, draw() skips those that come too soon, and
 * finish() ends the line if something was drawn.
 */
#include "cli/progress.h"

#include <string>

namespace cli {

namespace {
constexpr int WIDTH = 40;
// At most about 20 draws a second, however fast the points come.
constexpr std::chrono::milliseconds REDRAW_INTERVAL{50};
} // namespace

ProgressBar::ProgressBar(std::ostream& out, int planned)
    : out_(out)
    , planned_(planned) {}

void ProgressBar::busy(const char* what) {
    out_ << '\r' << what << std::flush;
    drawn_ = true;
}

void ProgressBar::point() {
    ++done_;
    // The last planned point is drawn regardless of the interval, so the bar does not stop short
    // of full.
    draw(done_ == planned_);
}

void ProgressBar::draw(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last_ < REDRAW_INTERVAL) {
        return;
    }
    last_ = now;
    std::string line = "\r[";
    if (planned_ > 0) {
        // Multiplying before the integer division keeps the fraction: 5 of 20 points fill 40 * 5 /
        // 20 = 10 cells. The cap stops extra points from making the count of blanks negative.
        const int filled = WIDTH * std::min(done_, planned_) / planned_;
        line += std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(WIDTH - filled), ' ');
        line += "] " + std::to_string(done_) + "/" + std::to_string(planned_) + " points";
    } else {
        line += std::to_string(done_) + " points]";
    }
    // The escape sequence erases to the end of the line, which removes what a longer busy() text
    // left there.
    out_ << line << "\x1b[K" << std::flush;
    drawn_ = true;
}

void ProgressBar::finish() {
    if (drawn_) {
        out_ << '\n' << std::flush;
        drawn_ = false;
    }
}

} // namespace cli
