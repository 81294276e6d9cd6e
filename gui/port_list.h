#pragma once

#include <QComboBox>

#include <functional>

namespace gui {

// A read-only drop-down that asks for fresh entries every time it is about to open.
class PortList : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> before_open;

    void showPopup() override {
        if (before_open) {
            before_open();
        }
        QComboBox::showPopup();
    }
};

} // namespace gui
