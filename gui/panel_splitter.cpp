#include "gui/panel_splitter.h"

#include <algorithm>

namespace gui {

PanelSplitter::PanelSplitter(QWidget* parent)
    : QSplitter(Qt::Vertical, parent) {
    setChildrenCollapsible(false);
}

void PanelSplitter::add(QWidget* widget, int stretch, bool counted, bool collapsible) {
    addWidget(widget);
    const int index = indexOf(widget);
    setStretchFactor(index, stretch);
    setCollapsible(index, collapsible);
    if (counted) {
        counted_.push_back(widget);
    }
}

void PanelSplitter::show_part(QWidget* widget, bool on, double share) {
    const bool was_shown = !widget->isHidden();
    if (on == was_shown) {
        return;
    }
    QList<int> before = sizes();
    const int index = indexOf(widget);
    if (!on) {
        // The height the user left it at comes back with it.
        if (before[index] > 0) {
            kept_[widget] = before[index];
        }
        widget->hide(); // the splitter hands its room to the others
        return;
    }
    widget->show();
    // Its handle appears only when the splitter next lays out; shown now, the sizes below are
    // shared out over the room that is really left.
    if (index > 0) {
        handle(index)->show();
    }
    // Not laid out yet (its screen was never shown): the parts at their natural heights.
    const bool laid_out = !std::all_of(before.begin(), before.end(), [](int size) { return size == 0; });
    if (!laid_out) {
        for (int k = 0; k < count(); ++k) {
            before[k] = QSplitter::widget(k)->isHidden() ? 0 : QSplitter::widget(k)->sizeHint().height();
        }
    }
    QList<int> after = before;
    int total = 0;
    for (int k = 0; k < count(); ++k) {
        if (k != index && !QSplitter::widget(k)->isHidden()) {
            total += before[k];
        }
    }
    // Its natural height, but never so much that the plot is squeezed below its own least height.
    const int plot_least = QSplitter::widget(0)->minimumSizeHint().height();
    const auto kept = kept_.find(widget);
    int wanted = kept != kept_.end() ? kept->second
                                     : std::min(widget->sizeHint().height(), static_cast<int>(total * share));
    wanted = std::max(wanted, widget->minimumSizeHint().height());
    wanted = std::min(wanted, std::max(0, before[0] - plot_least));
    // Laid out while hidden, the part had no handle either: the handle's room comes from the plot
    // too, or the splitter would take it from every part and the kept height would drift.
    const int handle_room = laid_out && before[index] == 0 ? handleWidth() : 0;
    after[0] = std::max(0, before[0] - wanted - handle_room);
    after[index] = wanted;
    setSizes(after);
}

QSize PanelSplitter::sizeHint() const {
    QSize hint(0, 0);
    int parts = 0;
    for (QWidget* part : counted_) {
        if (part->isHidden()) {
            continue;
        }
        const QSize own = part->sizeHint();
        hint.setWidth(std::max(hint.width(), own.width()));
        hint.rheight() += own.height();
        ++parts;
    }
    hint.rheight() += std::max(0, parts - 1) * handleWidth();
    return hint;
}

} // namespace gui
