/*
 * Folds the shifts of parameters between the nominal list and the moved ones into their
 * uncertainties, in place, as a root sum of squares.
 */
#include "analysis/propagation.h"

#include <cmath>

namespace analysis {

void add_moved_in_quadrature(std::vector<Parameter>& nominal,
                             const std::vector<std::vector<Parameter>>& moved) {
    for (Parameter& p : nominal) {
        if (!p.value) {
            continue;
        }
        double sum = p.uncertainty * p.uncertainty;
        bool complete = true;
        for (const std::vector<Parameter>& list : moved) {
            const Parameter* same = nullptr;
            for (const Parameter& q : list) {
                if (q.name == p.name) {
                    same = &q;
                    break;
                }
            }
            // A non-finite value would spoil the whole sum, so that list is skipped while the
            // others still widen the interval.
            if (same == nullptr || !same->value || !std::isfinite(*same->value)) {
                complete = false;
                continue;
            }
            const double change = *same->value - *p.value;
            // Squaring drops the direction of the move: an uncertainty of 3 and one change of -4
            // give sqrt(9 + 16) = 5.
            sum += change * change;
        }
        p.uncertainty = std::sqrt(sum);
        if (!complete) {
            const std::string note = "the calibration's share of its uncertainty could not be worked out";
            p.note = p.note.empty() ? note : p.note + "; " + note;
        }
    }
}

} // namespace analysis
