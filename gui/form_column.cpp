#include "gui/form_column.h"

#include <QScrollBar>

#include <algorithm>

namespace gui {

FormColumn::FormColumn(QWidget* form, std::function<int()> tallest, QWidget* parent)
    : QScrollArea(parent)
    , tallest_(std::move(tallest)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setWidget(form);
    // The form keeps the window's colour, as it had before it could scroll.
    viewport()->setAutoFillBackground(false);
    form->setAutoFillBackground(false);
}

QSize FormColumn::sizeHint() const {
    const QSize form = widget()->sizeHint().expandedTo(widget()->minimumSizeHint());
    const int height = std::min(form.height(), std::max(tallest_(), 1));
    // A form that scrolls keeps its width beside the scroll bar.
    const int bar = height < form.height() ? verticalScrollBar()->sizeHint().width() : 0;
    return {form.width() + bar, height};
}

QSize FormColumn::minimumSizeHint() const {
    return sizeHint();
}

} // namespace gui
