/*
 * Builds the Rule values that pair a field's key with a readable condition and a predicate over
 * the form's values. The predicates capture keys and bounds by value, and the text is copied into
 * a string, so a rule does not depend on the FieldInfo objects it was made from. Text and
 * predicate are written separately: a changed comparison has to be changed in both.
 */
#include "measure/rules.h"

#include <charconv>

namespace measure::rules {
namespace {

using V = const FormValues&;

std::string name(const FieldInfo& f) {
    return std::string(f.option);
}

} // namespace

// Uses the shortest digits that read back as the same double, so 0.5 gives "0.5" without trailing
// zeros; 64 characters hold any double in this form.
std::string bound_text(double value) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

Rule within(const FieldInfo& f, double lo, double hi) {
    const Key k = f.key;
    return {k, bound_text(lo) + " <= " + name(f) + " <= " + bound_text(hi),
            [k, lo, hi](V v) { return v[k] >= lo && v[k] <= hi; }};
}

Rule strictly_within(const FieldInfo& f, double lo, double hi) {
    const Key k = f.key;
    return {k, bound_text(lo) + " < " + name(f) + " < " + bound_text(hi),
            [k, lo, hi](V v) { return v[k] > lo && v[k] < hi; }};
}

Rule above(const FieldInfo& f, double lo) {
    const Key k = f.key;
    return {k, name(f) + " > " + bound_text(lo), [k, lo](V v) { return v[k] > lo; }};
}

Rule at_least(const FieldInfo& f, double lo) {
    const Key k = f.key;
    return {k, name(f) + " >= " + bound_text(lo), [k, lo](V v) { return v[k] >= lo; }};
}

Rule other_than(const FieldInfo& f, double value) {
    const Key k = f.key;
    return {k, name(f) + " != " + bound_text(value), [k, value](V v) { return v[k] != value; }};
}

Rule ordered(const FieldInfo& low, const FieldInfo& high, bool strict) {
    const Key a = low.key, b = high.key;
    return {b, name(low) + (strict ? " < " : " <= ") + name(high),
            [a, b, strict](V v) { return strict ? v[a] < v[b] : v[a] <= v[b]; }};
}

Rule ordered_within(const FieldInfo& low, const FieldInfo& high, double most, bool strict) {
    const Key a = low.key, b = high.key;
    return {b, name(low) + (strict ? " < " : " <= ") + name(high) + " <= " + bound_text(most),
            [a, b, most, strict](V v) { return (strict ? v[a] < v[b] : v[a] <= v[b]) && v[b] <= most; }};
}

Rule step_within_span(const FieldInfo& step, const FieldInfo& start, const FieldInfo& stop, bool strict) {
    const Key d = step.key, s = start.key, e = stop.key;
    return {d, "0 < " + name(step) + (strict ? " < " : " <= ") + name(stop) + " - " + name(start),
            [d, s, e, strict](V v) {
                // With start 1000 and stop 3000 the span is 2000: a step of 2000 passes unless
                // strict. A stop at or below start leaves no positive span, so every step fails.
                const double span = v[e] - v[s];
                return v[d] > 0 && (strict ? v[d] < span : v[d] <= span);
            }};
}

} // namespace measure::rules
