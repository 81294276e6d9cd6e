#pragma once

// Reference curves on a curve screen: loaded from a CSV file in the program's own format or a
// record, drawn dashed and grey beside the stored curves and named as references in the legend,
// never stored or exported, kept by Clear until "Remove references". The screen's model keeps
// them and compares each new curve with the first file's curves; with a tolerance typed beside
// the buttons, each run is judged as the command line's --tolerance judges it, and the band of
// that tolerance is drawn around the first reference curve.

#include "gui/file_loader.h"
#include "record/record.h"

#include <QObject>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace gui {

class CurveScreen;

class References : public QObject {
public:
    explicit References(CurveScreen* screen);

    QPushButton* load_button;   // "Load reference..."
    QPushButton* remove_button; // "Remove references"
    QLabel* tolerance_label;    // "Tolerance [%]"
    QLineEdit* tolerance_in;    // of the reference's full scale; empty for no verdict

    // Asks for the file to load; empty when cancelled. Replaceable for tests.
    std::function<QString(QWidget* parent)> choose_file;

    void load();
    void load_file(const QString& path);
    void remove();
    bool loading() const { return loader_.busy(); }
    const std::vector<record::LabelledCurve>& curves() const;

    // The tolerance typed; empty when none is. False, with `why` set, for a text that is none.
    bool read_tolerance(std::optional<double>& percent, QString& why) const;

    // The comparison of a curve with the first reference, reported in the status log; nothing
    // when no reference is loaded.
    std::optional<record::ComparisonRecord> compare(const measure::Curve& curve);
    // The comparison's line in the log, after the name of the curve when it has one ("U_g =
    // 1800 mV: Against reference ..."); red when there was nothing to compare or the curve is
    // out of tolerance.
    void report(const record::ComparisonRecord& comparison, const QString& curve_name = {});

    // How a reference curve is named in the legend, apart from any measured curve.
    static QString legend_name(const std::string& label);

    // Draws the band of the tolerance typed around the first reference curve: its full scale
    // (largest |y|, which the comparison's percentages are of) times the tolerance, either side.
    // None without a reference, without a tolerance or with a reference that is zero throughout.
    void show_band();

private:
    void loaded(record::Record& loaded, const QString& path);
    void enable();

    CurveScreen* screen_;
    FileLoader loader_;
    std::optional<double> full_scale_; // of the first reference curve
};

} // namespace gui
