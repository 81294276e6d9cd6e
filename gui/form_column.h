#pragma once

// The form's column of a measurement screen: the form as it is, at its natural size, in a view
// that scrolls once the form is taller than the plot's column beside it. The form then never
// makes the window taller than the plot and the log do, whatever fonts the desktop has; with
// the usual fonts it does not scroll at all.

#include <QScrollArea>

#include <functional>

namespace gui {

class FormColumn : public QScrollArea {
public:
    // `form` is shown in the column; `tallest` gives the height beyond which it scrolls.
    FormColumn(QWidget* form, std::function<int()> tallest, QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    std::function<int()> tallest_;
};

} // namespace gui
