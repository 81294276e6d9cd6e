#pragma once

// The curve screens' X, Y and labels lists as views of the one store, `work::Work`: curve j's x
// values as shown (multiplied by its multipliers), its y values, its label. Reading a view
// computes from the store; assigning to one writes the store. A copy of a view holds the values
// as they were when it was made, as a copy of a list would.

#include "work/work.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace gui {

using Curves = std::vector<std::vector<double>>;
using Labels = std::vector<std::string>;

// Walks a view by index, giving each element by value.
template <class View> class IndexIterator {
public:
    using value_type = typename View::value_type;
    using difference_type = std::ptrdiff_t;
    IndexIterator(const View* view, std::size_t j)
        : view_(view)
        , j_(j) {}
    value_type operator*() const { return (*view_)[j_]; }
    IndexIterator& operator++() {
        ++j_;
        return *this;
    }
    IndexIterator operator++(int) {
        IndexIterator was = *this;
        ++j_;
        return was;
    }
    bool operator==(const IndexIterator& other) const { return j_ == other.j_; }

private:
    const View* view_;
    std::size_t j_;
};

// X or Y: one list of values per stored curve.
class CurveValues {
public:
    CurveValues(work::Work& store, work::Work::Axis axis)
        : store_(&store)
        , axis_(axis) {}
    CurveValues(const CurveValues& other)
        : snapshot_(other.values()) {}
    CurveValues& operator=(const CurveValues& other) { return *this = other.values(); }
    // Curve j's values become values[j], shown as they are; the store keeps as many curves.
    CurveValues& operator=(const Curves& values);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    std::vector<double> operator[](std::size_t j) const;
    std::vector<double> at(std::size_t j) const;
    std::vector<double> front() const { return at(0); }
    std::vector<double> back() const { return at(size() - 1); }
    Curves values() const;
    operator Curves() const { return values(); }

    using value_type = std::vector<double>;
    using const_iterator = IndexIterator<CurveValues>;
    using iterator = const_iterator;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    friend bool operator==(const CurveValues& a, const CurveValues& b) { return a.values() == b.values(); }
    friend bool operator==(const CurveValues& a, const Curves& b) { return a.values() == b; }

private:
    work::Work* store_ = nullptr;
    work::Work::Axis axis_ = work::Work::Axis::x;
    std::optional<Curves> snapshot_; // a copy's values
};

// labels[j] names curve j in the legend; empty, or missing at the end, for none: the list runs to
// the last curve that has a label.
class CurveLabels {
public:
    explicit CurveLabels(work::Work& store)
        : store_(&store) {}
    CurveLabels(const CurveLabels& other)
        : snapshot_(other.values()) {}
    CurveLabels& operator=(const CurveLabels& other) { return *this = other.values(); }
    // Curve j is named labels[j]; curves beyond the list have no label.
    CurveLabels& operator=(const Labels& labels);

    std::size_t size() const { return values().size(); }
    bool empty() const { return size() == 0; }
    std::string operator[](std::size_t j) const;
    std::string at(std::size_t j) const;
    std::string front() const { return at(0); }
    std::string back() const { return at(size() - 1); }
    Labels values() const;
    operator Labels() const { return values(); }

    using value_type = std::string;
    using const_iterator = IndexIterator<CurveLabels>;
    using iterator = const_iterator;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    friend bool operator==(const CurveLabels& a, const CurveLabels& b) { return a.values() == b.values(); }
    friend bool operator==(const CurveLabels& a, const Labels& b) { return a.values() == b; }

private:
    work::Work* store_ = nullptr;
    std::optional<Labels> snapshot_;
};

} // namespace gui
