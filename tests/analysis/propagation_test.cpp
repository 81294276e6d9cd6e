// An input's uncertainty carried into the parameters: the changes of each parameter on curves
// formed with the inputs moved, added in quadrature to its own interval.

#include "analysis/propagation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using analysis::Parameter;

Parameter p(const std::string& name, std::optional<double> value, double uncertainty = 0) {
    Parameter q;
    q.name = name;
    q.value = value;
    q.uncertainty = uncertainty;
    return q;
}

TEST(Propagation, EachInputsChangeIsAddedInQuadrature) {
    const struct {
        std::string name;
        Parameter nominal;
        // One inner list per moved input. An own 0.3 with a change of 0.4 gives sqrt(0.09 + 0.16)
        // = 0.5; changes of +3 and -4 give 5, so signs do not cancel.
        std::vector<std::vector<Parameter>> moved;
        double uncertainty;
        // Set where a moved list has no value, no such name or NaN: the uncertainty then keeps its
        // own 0.5 and the note must say so.
        bool noted;
    } cases[] = {
        {"no inputs", p("vf", 700, 0.5), {}, 0.5, false},
        {"one input", p("vf", 700, 0.3), {{p("vf", 700.4)}}, 0.5, false},
        {"two inputs, either sign", p("vf", 700, 0), {{p("vf", 703)}, {p("vf", 696)}}, 5, false},
        {"found by name", p("vf", 700, 0), {{p("ideality", 9), p("vf", 701)}}, 1, false},
        {"not given on a moved curve",
         p("vf", 700, 0.5),
         {{p("vf", std::nullopt)}, {p("vf", 700)}},
         0.5,
         true},
        {"missing on a moved curve", p("vf", 700, 0.5), {{p("ideality", 1)}}, 0.5, true},
        {"not a number on a moved curve", p("vf", 700, 0.5), {{p("vf", NAN)}}, 0.5, true},
    };
    for (const auto& c : cases) {
        // The call changes its list in place, so each case starts from a fresh one-element list.
        std::vector<Parameter> nominal{c.nominal};
        analysis::add_moved_in_quadrature(nominal, c.moved);
        EXPECT_NEAR(nominal[0].uncertainty, c.uncertainty, 1e-9) << c.name;
        EXPECT_EQ(nominal[0].note.find("could not be worked out") != std::string::npos, c.noted) << c.name;
        EXPECT_EQ(nominal[0].value, c.nominal.value) << c.name;
    }
}

TEST(Propagation, AParameterThatIsNotAvailableStaysSo) {
    std::vector<Parameter> nominal{p("vf", std::nullopt)};
    nominal[0].note = "too few points";
    // The moved curve does give a value, 700, which must neither fill in the missing one nor add
    // an uncertainty, and the first reason must stay as it was.
    analysis::add_moved_in_quadrature(nominal, {{p("vf", 700)}});
    EXPECT_FALSE(nominal[0].value);
    EXPECT_EQ(nominal[0].note, "too few points");
    EXPECT_EQ(nominal[0].uncertainty, 0);
}

} // namespace
