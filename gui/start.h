#pragma once

// The start screen: a welcome and one button per measurement.

#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;

namespace gui {

class VantrelGUI;

class Start : public QWidget {
public:
    Start(QWidget* parent, VantrelGUI* controller);

    QLabel* welcome;
    std::vector<QPushButton*> buttons; // in menu order
    QLabel* credit;
};

} // namespace gui
