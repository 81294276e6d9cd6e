#include "session/match.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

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

namespace {

std::vector<Set> match_one(const std::vector<double>& values, double percent, std::size_t size) {
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&values](std::size_t a, std::size_t b) { return values[a] < values[b]; });
    std::vector<Set> sets;
    for (std::size_t i = 0; i + size <= order.size();) {
        if (within(values[order[i]], values[order[i + size - 1]], percent)) {
            sets.emplace_back(order.begin() + static_cast<std::ptrdiff_t>(i),
                              order.begin() + static_cast<std::ptrdiff_t>(i + size));
            i += size;
        } else {
            ++i;
        }
    }
    return sets;
}

// The parts still to be placed, by how many partners they still have.
class Graph {
public:
    Graph(std::size_t count, const std::vector<Partners>& partners)
        : near_(count)
        , ids_(count)
        , alive_(count, true)
        , degree_(count, 0) {
        for (const Partners& p : partners) {
            near_[p.a].push_back({p.b, p.distance});
            near_[p.b].push_back({p.a, p.distance});
        }
        for (std::size_t v = 0; v < count; ++v) {
            std::stable_sort(near_[v].begin(), near_[v].end(),
                             [](const Near& x, const Near& y) { return x.distance < y.distance; });
            for (const Near& n : near_[v]) {
                ids_[v].push_back(n.part);
            }
            std::sort(ids_[v].begin(), ids_[v].end());
            degree_[v] = near_[v].size();
            queue_.insert({degree_[v], v});
        }
    }

    bool empty() const { return queue_.empty(); }
    // The part with the fewest partners left.
    std::size_t next() const { return queue_.begin()->second; }
    std::size_t degree(std::size_t v) const { return degree_[v]; }
    bool partners(std::size_t a, std::size_t b) const {
        return std::binary_search(ids_[a].begin(), ids_[a].end(), b);
    }

    // Its partners still to be placed, closest first.
    std::vector<std::size_t> open_partners(std::size_t v) const {
        std::vector<std::size_t> open;
        for (const Near& n : near_[v]) {
            if (alive_[n.part]) {
                open.push_back(n.part);
            }
        }
        return open;
    }

    void remove(std::size_t v) {
        queue_.erase({degree_[v], v});
        alive_[v] = false;
        for (const Near& n : near_[v]) {
            if (alive_[n.part]) {
                queue_.erase({degree_[n.part], n.part});
                queue_.insert({--degree_[n.part], n.part});
            }
        }
    }

private:
    struct Near {
        std::size_t part;
        double distance;
    };
    std::vector<std::vector<Near>> near_;
    std::vector<std::vector<std::size_t>> ids_; // the same, sorted by part
    std::vector<bool> alive_;
    std::vector<std::size_t> degree_;
    std::set<std::pair<std::size_t, std::size_t>> queue_;
};

// Three of `open` (closest first) that are partners of each other; empty for none.
std::vector<std::size_t> three_partners(const Graph& graph, const std::vector<std::size_t>& open) {
    for (std::size_t i = 0; i < open.size(); ++i) {
        for (std::size_t j = i + 1; j < open.size(); ++j) {
            if (!graph.partners(open[i], open[j])) {
                continue;
            }
            for (std::size_t k = j + 1; k < open.size(); ++k) {
                if (graph.partners(open[i], open[k]) && graph.partners(open[j], open[k])) {
                    return {open[i], open[j], open[k]};
                }
            }
        }
    }
    return {};
}

} // namespace

std::vector<Set> match_partners(std::size_t count, const std::vector<Partners>& partners, std::size_t size) {
    Graph graph(count, partners);
    std::vector<Set> sets;
    while (!graph.empty()) {
        const std::size_t v = graph.next();
        if (graph.degree(v) + 1 < size) {
            graph.remove(v); // no set is left for it
            continue;
        }
        const std::vector<std::size_t> open = graph.open_partners(v);
        Set set{v};
        if (size == 2) {
            // The partner with the fewest partners of its own; the closest of those.
            std::size_t best = open.front();
            for (std::size_t u : open) {
                if (graph.degree(u) < graph.degree(best)) {
                    best = u;
                }
            }
            set.push_back(best);
        } else {
            const std::vector<std::size_t> three = three_partners(graph, open);
            if (three.empty()) {
                graph.remove(v);
                continue;
            }
            set.insert(set.end(), three.begin(), three.end());
        }
        for (std::size_t member : set) {
            graph.remove(member);
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

std::vector<Set> match_values(const std::vector<std::vector<double>>& values, double percent,
                              std::size_t size) {
    if (values.empty()) {
        return {};
    }
    const std::size_t parameters = values.front().size();
    if (parameters == 1) {
        std::vector<double> one;
        for (const auto& v : values) {
            one.push_back(v[0]);
        }
        return match_one(one, percent, size);
    }
    // Partners by the first parameter come from neighbours in its order, up to the first that is
    // too far: beyond it every part is further still.
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&values](std::size_t a, std::size_t b) { return values[a][0] < values[b][0]; });
    std::vector<Partners> partners;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::vector<double>& a = values[order[i]];
        for (std::size_t j = i + 1; j < order.size() && within(a[0], values[order[j]][0], percent); ++j) {
            const std::vector<double>& b = values[order[j]];
            double distance = 0;
            bool all = true;
            for (std::size_t p = 0; p < parameters && all; ++p) {
                all = within(a[p], b[p], percent);
                distance = std::max(distance, all ? spread_percent(a[p], b[p]) : 0.0);
            }
            if (all) {
                partners.push_back({order[i], order[j], distance});
            }
        }
    }
    return match_partners(values.size(), partners, size);
}

} // namespace session
