// Matched sets: every set lies within the tolerance, no set can be made of the parts left over,
// and for one parameter as many sets as any choice makes (held against trying every choice);
// how far apart two curves are; bins and part IDs as typed.

#include "session/bins.h"
#include "session/curves.h"
#include "session/match.h"
#include "session/part_id.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace {

using session::Set;
using session::within;
using testing::HasSubstr;

// Each row holds two values, a tolerance in percent and the expected answer. At 1 %, 300 allows up
// to 303 whichever side comes first, and 303.01 is already out. Zero matches nothing, not even
// another zero, and neither do NaN, infinity or values of opposite sign, however wide the
// tolerance. A tolerance of 0 still accepts equal values.
TEST(Within, BothOfOneSignTheLargerAtMostPercentAboveTheSmaller) {
    const struct {
        double a, b, percent;
        bool within;
    } cases[] = {
        {300, 303, 1, true},       {303, 300, 1, true}, {300, 303.01, 1, false}, {-300, -303, 1, true},
        {-300, 303, 500, false},   {0, 0, 1, false},    {0, 1e-9, 100, false},   {NAN, NAN, 1, false},
        {300, INFINITY, 1, false}, {300, 300, 0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(within(c.a, c.b, c.percent), c.within) << c.a << " " << c.b << " " << c.percent;
    }
}

// Compares each pair in the set, not just neighbours, because closeness does not carry over: at 1
// %, 300 goes with 302 and 302 with 304, but 300 does not go with 304. Each row of `values` must
// have as many parameters as the first. A set of one part has no pairs and passes.
bool set_within(const std::vector<std::vector<double>>& values, const Set& set, double percent) {
    for (std::size_t i = 0; i < set.size(); ++i) {
        for (std::size_t j = i + 1; j < set.size(); ++j) {
            for (std::size_t p = 0; p < values[0].size(); ++p) {
                if (!within(values[set[i]][p], values[set[j]][p], percent)) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Whether some `size` of `parts` are partners of each other.
bool any_set(const std::vector<std::size_t>& parts, std::size_t size,
             const std::function<bool(std::size_t, std::size_t)>& partners) {
    Set chosen;
    // Depth-first search with `chosen` as the stack. Continuing from i + 1 tries each combination
    // once, in the order of `parts`. With fewer parts than `size` the loops run out and the answer
    // is false.
    std::function<bool(std::size_t)> choose = [&](std::size_t from) {
        if (chosen.size() == size) {
            return true;
        }
        for (std::size_t i = from; i < parts.size(); ++i) {
            bool all = true;
            // A new part is tested against all those already chosen, so a complete `chosen` is
            // known to be partners pair by pair and needs no final check.
            for (std::size_t c : chosen) {
                all = all && partners(c, parts[i]);
            }
            chosen.push_back(parts[i]);
            if (all && choose(i + 1)) {
                return true;
            }
            chosen.pop_back();
        }
        return false;
    };
    return choose(0);
}

// The most sets of `size` any choice makes, by trying them all.
std::size_t most_sets(const std::vector<std::vector<double>>& values, std::vector<std::size_t> parts,
                      std::size_t size, double percent) {
    // Ends the recursion, and for a `size` of at least 1 also keeps parts.front() below from being
    // called on an empty list.
    if (parts.size() < size) {
        return 0;
    }
    // The first part either stays out, or goes into one of the sets it can be in.
    const std::size_t first = parts.front();
    // `parts` is this call's own copy, so the caller's list keeps its first part.
    parts.erase(parts.begin());
    // The case where the first part is left unused, which can be the best one when it would only
    // take partners that others need.
    std::size_t best = most_sets(values, parts, size, percent);
    Set chosen{first};
    // Extends `chosen` to each full set containing the first part, and for each one solves the
    // remaining parts afresh. With 300, 302, 304 and 306 at 1 % in pairs, leaving 300 out gives
    // one set, while 300 with 302 leaves 304 with 306, so the answer is 1 + 1 = 2.
    std::function<void(std::size_t)> choose = [&](std::size_t from) {
        if (chosen.size() == size) {
            std::vector<std::size_t> rest;
            // `first` was erased from `parts` above, so only the other members of the set have to
            // be filtered out here.
            for (std::size_t p : parts) {
                if (std::find(chosen.begin(), chosen.end(), p) == chosen.end()) {
                    rest.push_back(p);
                }
            }
            best = std::max(best, 1 + most_sets(values, rest, size, percent));
            return;
        }
        for (std::size_t i = from; i < parts.size(); ++i) {
            chosen.push_back(parts[i]);
            // A group with one pair out of tolerance cannot be mended by adding parts, so the
            // branch is cut here.
            if (set_within(values, chosen, percent)) {
                choose(i + 1);
            }
            chosen.pop_back();
        }
    };
    choose(0);
    return best;
}

// Checks what must hold for any number of parameters: full-sized sets, each within tolerance, no
// part used twice, and no further set possible among the unused parts. The last does not mean the
// most sets: of 300, 302, 304 and 306 at 1 %, the single pair 302 and 304 passes, although two
// pairs are possible. That is why the one-parameter test also compares the count.
void check_sets(const std::vector<std::vector<double>>& values, const std::vector<Set>& sets,
                std::size_t size, double percent) {
    std::vector<bool> used(values.size(), false);
    for (const Set& set : sets) {
        // A fatal failure returns from this helper only; the calling test carries on.
        ASSERT_EQ(set.size(), size);
        EXPECT_TRUE(set_within(values, set, percent));
        for (std::size_t p : set) {
            EXPECT_FALSE(used[p]) << "part " << p << " in two sets";
            used[p] = true;
        }
    }
    std::vector<std::size_t> left;
    for (std::size_t p = 0; p < values.size(); ++p) {
        if (!used[p]) {
            left.push_back(p);
        }
    }
    const auto partners = [&](std::size_t a, std::size_t b) { return set_within(values, {a, b}, percent); };
    EXPECT_FALSE(any_set(left, size, partners)) << "a set is left among the parts over";
}

// Lots of parts drawn around a few centres, so that sets compete for the parts between them.
std::vector<std::vector<double>> lot(std::mt19937& random, std::size_t parts, std::size_t parameters) {
    // The number of parts is drawn from 0 up to `parts`, so empty lots and lots too small for a
    // single set come up as well.
    std::uniform_int_distribution<int> count(0, static_cast<int>(parts));
    std::uniform_real_distribution<double> spread(-4, 4);
    std::vector<std::vector<double>> values(static_cast<std::size_t>(count(random)));
    for (auto& v : values) {
        for (std::size_t p = 0; p < parameters; ++p) {
            // The first parameter lies between 288 and 312, the others between 960 and 1040. That
            // is wider than the tolerances of 1 and 2 % used below, so some parts match and others
            // do not.
            v.push_back((p == 0 ? 300 : 1000) * (1 + spread(random) / 100));
        }
    }
    return values;
}

TEST(MatchValues, OneParameterMakesAsManySetsAsAnyChoice) {
    std::mt19937 random(7);
    for (std::size_t size : {2u, 4u}) {
        for (int round = 0; round < 150; ++round) {
            // The lots stay small because most_sets tries every choice, and its work grows steeply
            // with the number of parts.
            const auto values = lot(random, size == 2 ? 10 : 11, 1);
            const auto sets = session::match_values(values, 1, size);
            check_sets(values, sets, size, 1);
            std::vector<std::size_t> all(values.size());
            std::iota(all.begin(), all.end(), 0);
            EXPECT_EQ(sets.size(), most_sets(values, all, size, 1)) << "size " << size << ", round " << round;
        }
    }
}

// With several parameters only check_sets applies: the result must leave no set behind, but its
// count is not compared with the best possible. Without that exhaustive count the lots can be
// larger.
TEST(MatchValues, SeveralParametersEverySetWithinAndNoneLeftOver) {
    std::mt19937 random(11);
    for (std::size_t size : {2u, 4u}) {
        for (int round = 0; round < 100; ++round) {
            const auto values = lot(random, 14, 3);
            check_sets(values, session::match_values(values, 2, size), size, 2);
        }
    }
}

TEST(MatchValues, ValuesOfOtherSignsOrZeroNeverMatch) {
    // Even at 300 % only the last two match: the first two differ in sign, the zeros match
    // nothing, and -1e-6 is millions of times smaller in size than -5.
    const std::vector<std::vector<double>> values{{-1e-6}, {1e-6}, {0}, {0}, {-5}, {-5.01}};
    const auto sets = session::match_values(values, 300, 2);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_THAT(sets[0], testing::UnorderedElementsAre(4u, 5u));
}

measure::Curve line(double offset, double slope, double from = 0, double to = 100, double step = 1) {
    measure::Curve c;
    // The small allowance keeps the end point when repeated adding of `step` lands slightly above
    // `to`.
    for (double x = from; x <= to + 1e-9; x += step) {
        c.x.push_back(x);
        c.y.push_back(offset + slope * x);
    }
    return c;
}

TEST(CurveDifference, RmsOverTheCommonRangeInPercentOfFullScale) {
    using session::rms_difference_percent;
    const session::Grid grid{0, 200};
    const auto at = [&grid](const measure::Curve& c) { return session::sample(c, grid); };
    // Both curves must be sampled on the same grid for their points to be compared one by one.
    const auto a = at(line(0, 1)); // full scale 100, over half the grid
    EXPECT_DOUBLE_EQ(*rms_difference_percent(a, a, false), 0);
    // Two apart everywhere: 2 % of 102, with or without the offset taken off.
    const auto b = at(line(2, 1));
    // The difference is 2 everywhere and the larger full scale is 102, reached at x = 100, which
    // gives about 1.96 %. The larger one counts in either order, so swapping the curves changes
    // nothing.
    EXPECT_NEAR(*rms_difference_percent(a, b, false), 200.0 / 102, 1e-12);
    EXPECT_NEAR(*rms_difference_percent(a, b, true), 0, 1e-9);
    EXPECT_DOUBLE_EQ(*rms_difference_percent(a, b, false), *rms_difference_percent(b, a, false));
    // Only where both are: a curve over 50 to 150 one above, and one measured at other x values
    // on the same line, or more densely.
    EXPECT_NEAR(*rms_difference_percent(a, at(line(1, 1, 50, 150)), false), 100.0 / 151, 1e-12);
    EXPECT_NEAR(*rms_difference_percent(a, at(line(0, 1, 0.5, 99.5, 1)), false), 0, 1e-12);
    EXPECT_NEAR(*rms_difference_percent(a, at(line(0, 1, 0, 100, 0.01)), false), 0, 1e-12);
    // Ranges that do not meet, or a curve without points, give no value at all, which is distinct
    // from a difference of 0.
    EXPECT_FALSE(rms_difference_percent(a, at(line(0, 1, 101, 200)), false));
    EXPECT_FALSE(rms_difference_percent(a, at(measure::Curve{}), false));
    // Given up on once sure to be past the limit: a value past it.
    EXPECT_GT(*rms_difference_percent(a, at(line(50, 1)), false, 1.0), 1.0);
}

TEST(CurveDifference, PointsInAnyOrderAndRepeatedXAreTakenInOrderAndAveraged) {
    // In order, the points are (1, 10), (2, 18), (2, 22) and (3, 30). The two at x = 2 average to
    // 20, which puts everything on y = 10x, and the point with NaN for x must affect neither the
    // grid nor the samples.
    const measure::Curve c{{3, 1, 2, 2, NAN}, {30, 10, 18, 22, 5}};
    const session::Grid grid = session::grid_spanning({&c});
    EXPECT_EQ(grid.from, 1);
    EXPECT_EQ(grid.to, 3);
    const auto s = session::sample(c, grid);
    EXPECT_EQ(s.full_scale, 30);
    for (std::size_t i = 0; i < session::GRID_POINTS; ++i) {
        EXPECT_NEAR(s.y[i], 10 * grid.x(i), 1e-9);
    }
}

TEST(MatchCurves, EverySetWithinAndNoneLeftOverWhereverTheCurvesLie) {
    // Lines of random offset, slope and range, so that pairs share different ranges and the
    // sort's bound is put to the test, with and without the offset taken off.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> offset(-3, 3), slope(0.95, 1.05), start(0, 30), end(70, 100);
    for (bool remove_offset : {false, true}) {
        for (std::size_t size : {2u, 4u}) {
            for (int round = 0; round < 20; ++round) {
                std::vector<measure::Curve> lines;
                for (int p = 0; p < 24; ++p) {
                    lines.push_back(line(offset(random), slope(random), start(random), end(random), 0.7));
                }
                std::vector<const measure::Curve*> all;
                // Pointers are taken only once `lines` is complete, since growing the vector could
                // move the curves and leave them dangling.
                for (const auto& l : lines) {
                    all.push_back(&l);
                }
                const session::Grid grid = session::grid_spanning(all);
                std::vector<std::vector<session::SampledCurve>> parts;
                for (const auto& l : lines) {
                    parts.push_back({session::sample(l, grid)});
                }
                const double percent = 2;
                // The reference answer, worked out for each pair without a limit or any sorting. A
                // pair without a common range has no value and does not count as partners.
                const auto partners = [&](std::size_t a, std::size_t b) {
                    const auto d = session::curves_apart(parts[a], parts[b], remove_offset);
                    return d && *d <= percent;
                };
                const auto sets = session::match_curves(parts, percent, remove_offset, size);
                std::vector<bool> used(parts.size(), false);
                for (const Set& set : sets) {
                    ASSERT_EQ(set.size(), size);
                    for (std::size_t i = 0; i < set.size(); ++i) {
                        EXPECT_FALSE(used[set[i]]);
                        used[set[i]] = true;
                        for (std::size_t j = i + 1; j < set.size(); ++j) {
                            EXPECT_TRUE(partners(set[i], set[j]));
                        }
                    }
                }
                std::vector<std::size_t> left;
                for (std::size_t p = 0; p < parts.size(); ++p) {
                    if (!used[p]) {
                        left.push_back(p);
                    }
                }
                EXPECT_FALSE(any_set(left, size, partners)) << "a set is left over, round " << round;
                // Without at least one set, the loop above would have checked nothing.
                EXPECT_FALSE(sets.empty());
            }
        }
    }
}

TEST(Bins, AsTyped) {
    const struct {
        const char* text;
        const char* limits; // the limits as read, or the complaint
    } cases[] = {
        {"A:beta=290..310", "beta=290..310"},
        {"gold:beta=290..310,h11=..5000", "beta=290..310 h11=..5000"},
        {"B:vth=-5.5e2..", "vth=-550.."},
        {"C:beta=..", "beta=.."},
        {"beta=290..310", "is not NAME:PARAM=LO..HI"},
        {":beta=1..2", "has no bin name"},
        {"fail:beta=1..2", "'fail' is the bin of the parts no other bin takes"},
        {"A:beta=310..290", "the low end is above the high"},
        {"A:beta=1..x", "'x' is not a number"},
        {"A:beta=1-2", "is not PARAM=LO..HI"},
        {"A:=1..2", "is not PARAM=LO..HI"},
        {"A:beta=1..2,", "is not PARAM=LO..HI"},
        {"A:beta=nan..1", "is not a number"},
    };
    // Accepted text is turned back into its limits, joined by spaces, and refused text into the
    // exception's message, so one substring check serves both kinds of row.
    for (const auto& c : cases) {
        std::string read;
        try {
            for (const auto& limit : session::parse_bin(c.text).limits) {
                read += (read.empty() ? "" : " ") + session::limit_text(limit);
            }
        } catch (const std::invalid_argument& error) {
            read = error.what();
        }
        EXPECT_THAT(read, HasSubstr(c.limits)) << c.text;
    }
}

TEST(PartIds, NamesAndPatterns) {
    EXPECT_FALSE(session::id_problem("Q7"));
    EXPECT_FALSE(session::id_problem("BC547 {n} bag \xc3\xa9"));
    // value_or turns "no problem found" into an empty string, so an ID wrongly accepted fails the
    // match instead of dereferencing an empty optional.
    EXPECT_THAT(session::id_problem("").value_or(""), HasSubstr("empty"));
    EXPECT_THAT(session::id_problem(std::string(201, 'Q')).value_or(""), HasSubstr("more than 200 bytes"));
    EXPECT_THAT(session::id_problem("Q\x1b[2J").value_or(""), HasSubstr("control character"));
    EXPECT_THAT(session::id_problem("caf\xe9").value_or(""), HasSubstr("not UTF-8"));
    EXPECT_THAT(session::id_problem("{n}-{n}").value_or(""), HasSubstr("more than once"));
    EXPECT_FALSE(session::pattern_of("Q7"));
    // The number takes the place of {n}, so 12 gives Q12-b. An ID without {n} is no pattern.
    EXPECT_EQ(session::pattern_of("Q{n}-b")->name(12), "Q12-b");
}

} // namespace
