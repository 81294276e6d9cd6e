#pragma once

// Reference curves on a curve screen: loaded from a CSV file in the program's own format or a
// record, drawn dashed and grey beside the stored curves, never stored or exported, kept by
// Clear until "Remove references". The screen's model keeps them and compares each new curve
// with the first of them.

#include "gui/file_loader.h"
#include "record/record.h"

#include <QObject>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;

namespace gui {

class CurveScreen;

class References : public QObject {
public:
    explicit References(CurveScreen* screen);

    QPushButton* load_button;   // "Load reference..."
    QPushButton* remove_button; // "Remove references"

    // Asks for the file to load; empty when cancelled. Replaceable for tests.
    std::function<QString(QWidget* parent)> choose_file;

    void load();
    void load_file(const QString& path);
    void remove();
    bool loading() const { return loader_.busy(); }
    const std::vector<record::LabelledCurve>& curves() const;

    // The comparison of a curve with the first reference, reported in the status log; nothing
    // when no reference is loaded.
    std::optional<record::ComparisonRecord> compare(const measure::Curve& curve);
    // The comparison's line in the log; red when there was nothing to compare.
    void report(const record::ComparisonRecord& comparison);

private:
    void loaded(record::Record& loaded, const QString& path);
    void enable();

    CurveScreen* screen_;
    FileLoader loader_;
};

} // namespace gui
