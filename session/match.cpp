#include "session/match.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace session {

bool within(double a, double b, double percent) {
    if (!std::isfinite(a) || !std::isfinite(b) || a == 0 || b == 0 || (a > 0) != (b > 0)) {
        return false;
    }
    return std::fabs(a - b) * 100 <= percent * std::min(std::fabs(a), std::fabs(b));
}

double spread_percent(double a, double b) {
    return std::fabs(a - b) * 100 / std::min(std::fabs(a), std::fabs(b));
}

std::vector<Set> sweep_sets(const std::vector<std::size_t>& order, std::size_t size,
                            const std::function<bool(std::size_t, std::size_t)>& reach,
                            const std::function<bool(std::size_t, std::size_t)>& partners) {
    std::vector<bool> taken(order.size(), false); // by place in the order
    std::vector<Set> sets;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (taken[i]) {
            continue;
        }
        const std::size_t a = order[i];
        // Its free partners within reach, in order, until a set is complete: a pair with the
        // first; a quad with the first partner that makes three with two before it.
        std::vector<std::size_t> open;                            // places in the order
        std::vector<std::pair<std::size_t, std::size_t>> couples; // of `open` that are partners
        Set set;
        for (std::size_t j = i + 1; j < order.size() && set.empty() && reach(a, order[j]); ++j) {
            if (taken[j] || !partners(a, order[j])) {
                continue;
            }
            if (size == 2) {
                set = {i, j};
                break;
            }
            std::vector<bool> with(open.size());
            for (std::size_t k = 0; k < open.size(); ++k) {
                with[k] = partners(order[open[k]], order[j]);
            }
            for (const auto& [x, y] : couples) {
                if (with[x] && with[y]) {
                    set = {i, open[x], open[y], j};
                    break;
                }
            }
            for (std::size_t k = 0; k < open.size(); ++k) {
                if (with[k]) {
                    couples.emplace_back(k, open.size());
                }
            }
            open.push_back(j);
        }
        if (set.empty()) {
            continue; // left over: no set is open to it, now or later
        }
        for (std::size_t& member : set) {
            taken[member] = true;
            member = order[member];
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

std::vector<Set> match_values(const std::vector<std::vector<double>>& values, double percent,
                              std::size_t size) {
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&values](std::size_t a, std::size_t b) { return values[a][0] < values[b][0]; });
    // In order of the first parameter, a part beyond the first that is too far is further still.
    const auto reach = [&](std::size_t a, std::size_t b) {
        return within(values[a][0], values[b][0], percent);
    };
    const auto partners = [&](std::size_t a, std::size_t b) {
        for (std::size_t p = 0; p < values[a].size(); ++p) {
            if (!within(values[a][p], values[b][p], percent)) {
                return false;
            }
        }
        return true;
    };
    return sweep_sets(order, size, reach, partners);
}

} // namespace session
