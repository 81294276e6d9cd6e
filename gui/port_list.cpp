#include "gui/port_list.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace gui {
namespace {

constexpr int DESCRIPTION_ROLE = Qt::UserRole + 1;

// Draws an entry of the open list as its name and, after a gap, its description.
class DescribedEntry : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString description = index.data(DESCRIPTION_ROLE).toString();
        if (!description.isEmpty()) {
            option->text += "    " + description;
        }
    }
};

} // namespace

PortList::PortList(QWidget* parent)
    : QComboBox(parent) {
    setItemDelegate(new DescribedEntry(this));
}

void PortList::set_description(int index, const QString& description) {
    setItemData(index, description, DESCRIPTION_ROLE);
    setItemData(index, description.isEmpty() ? QVariant() : QVariant(description), Qt::ToolTipRole);
}

QString PortList::description(int index) const {
    return itemData(index, DESCRIPTION_ROLE).toString();
}

void PortList::showPopup() {
    if (before_open) {
        before_open();
    }
    // Wide enough for the descriptions, which the list itself has no room for.
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + view()->verticalScrollBar()->sizeHint().width());
    QComboBox::showPopup();
}

} // namespace gui
