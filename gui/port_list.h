#pragma once

#include <QComboBox>

#include <functional>

namespace gui {

// A read-only drop-down that asks for fresh entries every time it is about to open. An entry's
// text is the port's name, which is what opens it; what the system tells about the port (its
// bridge's maker, product and serial number, its stable name) is shown beside the name in the
// open list and as the entry's tooltip.
class PortList : public QComboBox {
public:
    explicit PortList(QWidget* parent = nullptr);
    std::function<void()> before_open;

    void set_description(int index, const QString& description);
    QString description(int index) const;

    void showPopup() override;
};

} // namespace gui
