/*
 * Reads and writes the curve screens' lists, either straight through the store or, in a copied
 * view, in the values taken when the copy was made. A null store_ marks such a copy, so each
 * operation that touches the data tests it first. Writing to a copy leaves the store as it was.
 */
#include "gui/store_view.h"

#include <stdexcept>

namespace gui {

CurveValues& CurveValues::operator=(const Curves& values) {
    if (!store_) {
        snapshot_ = values;
        return *this;
    }
    // The store gets its new length first, so that each index written below has a curve.
    store_->resize(values.size());
    for (std::size_t j = 0; j < values.size(); ++j) {
        store_->set_shown(j, axis_, values[j]);
    }
    return *this;
}

std::size_t CurveValues::size() const {
    return store_ ? store_->curves().size() : snapshot_->size();
}

std::vector<double> CurveValues::operator[](std::size_t j) const {
    if (!store_) {
        return (*snapshot_)[j];
    }
    const measure::Curve shown = store_->shown(j);
    return axis_ == work::Work::Axis::x ? shown.x : shown.y;
}

std::vector<double> CurveValues::at(std::size_t j) const {
    // On an empty view back() asks for size() - 1, which wraps to the largest index and so throws
    // here too.
    if (j >= size()) {
        throw std::out_of_range("no stored curve " + std::to_string(j));
    }
    return (*this)[j];
}

Curves CurveValues::values() const {
    if (!store_) {
        return *snapshot_;
    }
    Curves out;
    out.reserve(size());
    for (std::size_t j = 0; j < size(); ++j) {
        out.push_back((*this)[j]);
    }
    return out;
}

CurveLabels& CurveLabels::operator=(const Labels& labels) {
    if (!store_) {
        snapshot_ = labels;
        return *this;
    }
    // Labels can add curves but not remove them: two labels for three curves keep all three and
    // clear the third label.
    if (labels.size() > store_->curves().size()) {
        store_->resize(labels.size());
    }
    for (std::size_t j = 0; j < store_->curves().size(); ++j) {
        store_->set_label(j, j < labels.size() ? labels[j] : std::string());
    }
    return *this;
}

std::string CurveLabels::operator[](std::size_t j) const {
    if (!store_) {
        return (*snapshot_)[j];
    }
    return store_->curves()[j].label;
}

std::string CurveLabels::at(std::size_t j) const {
    // size() stops at the last labelled curve, so an unlabelled curve after it throws here, while
    // operator[] gives its empty label.
    if (j >= size()) {
        throw std::out_of_range("no label " + std::to_string(j));
    }
    return (*this)[j];
}

Labels CurveLabels::values() const {
    if (!store_) {
        return *snapshot_;
    }
    const std::vector<record::LabelledCurve>& curves = store_->curves();
    std::size_t n = curves.size();
    // Only empty labels at the end are dropped: "", "b", "" gives "", "b", so each label keeps its
    // curve's index.
    while (n > 0 && curves[n - 1].label.empty()) {
        --n;
    }
    Labels out;
    out.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        out.push_back(curves[j].label);
    }
    return out;
}

} // namespace gui
