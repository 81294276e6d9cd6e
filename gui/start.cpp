/*
 * Builds the start screen once, in its constructor: a heading, a column of buttons made from one
 * table, and a version line at the foot. Each button carries the type of its screen and passes it
 * to the controller's show_frame when clicked, so a button can be made before the screen it leads
 * to.
 */
#include "gui/start.h"

#include "gui/screens.h"
#include "gui/vantrel_gui.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <typeindex>
#include <utility>

namespace gui {

Start::Start(QWidget* parent, VantrelGUI* controller)
    : QWidget(parent)
    , welcome(new QLabel("Welcome to \nVANTREL!", this))
    , credit(new QLabel("Vantrel " VANTREL_VERSION " \u2014 free software, GPL-3.0-or-later", this)) {
    const std::pair<const char*, std::type_index> menu[] = {
        {"VA Characteristic", typeid(VAChar)}, {"NPN Beta (h21)", typeid(NPNBeta)},
        {"NPN h11", typeid(NPNH11)},           {"NPN output", typeid(NPNOut)},
        {"NPN transfer", typeid(NPNTrans)},    {"NMOS output", typeid(NMOSOut)},
        {"NMOS transfer", typeid(NMOSTrans)},  {"Custom", typeid(Custom)},
    };
    welcome->setFont(QFont("Helvetica", 16));
    welcome->setAlignment(Qt::AlignCenter);

    auto* panel = new QWidget(this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(welcome);
    for (const auto& [text, screen] : menu) {
        auto* button = new QPushButton(text, panel);
        // The pointer and the type are copied into the lambda, because the table ends with the
        // constructor while the clicks come later.
        connect(button, &QPushButton::clicked, this,
                [controller, screen] { controller->show_frame(screen); });
        column->addWidget(button);
        buttons.push_back(button);
    }

    credit->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    auto* screen = new QVBoxLayout(this);
    screen->setContentsMargins(6, 6, 6, 4);
    screen->addWidget(panel, 0, Qt::AlignHCenter | Qt::AlignTop);
    // Takes the spare height, which keeps the buttons at the top and the credit at the bottom.
    screen->addStretch(1);
    screen->addWidget(credit);
}

} // namespace gui
