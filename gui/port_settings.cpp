/*
 * Builds the popup that edits one board's port settings, and turns what is known about a port into
 * one line of text. show_for() fills the wait and DTR fields from given settings, settings() reads
 * the same fields back, and a change in either field hands the result to on_changed. The loading_
 * flag keeps the two directions apart, so that filling the fields is not reported as a change.
 */
#include "gui/port_settings.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>

namespace gui {
namespace {

constexpr int LONGEST_WAIT_MS = 60000;

// The DTR list's entries, in order.
enum DtrEntry { AS_THE_SYSTEM = 0, RAISED = 1, LOWERED = 2 };

} // namespace

// The stable name and the device are listed only where they differ from port.name, so a port
// listed by its stable name shows its device without repeating itself.
QString port_description(const communication::PortInfo& port) {
    QStringList parts;
    if (const std::string summary = communication::port_summary(port); !summary.empty()) {
        parts << QString::fromStdString(summary);
    }
    if (!port.stable_name.empty() && port.stable_name != port.name) {
        parts << "stable name " + QString::fromStdString(port.stable_name);
    }
    if (!port.device.empty() && port.device != port.name) {
        parts << "now " + QString::fromStdString(port.device);
    }
    return parts.join(" · ");
}

PortSettingsPanel::PortSettingsPanel(QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , about(new QLabel(this))
    , wait_in(new QSpinBox(this))
    , dtr_in(new QComboBox(this)) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    about->setWordWrap(true);
    about->setMinimumWidth(320);
    wait_in->setRange(0, LONGEST_WAIT_MS);
    wait_in->setSingleStep(500);
    wait_in->setSuffix(" ms");
    wait_in->setSpecialValueText("none: check at once");
    wait_in->setToolTip("A board that restarts when its port opens answers only once it has started (0.5 to "
                        "3 s): the run waits this long, drops what the board sent meanwhile, then checks it");
    // The entries must be added in the order of DtrEntry, because show_for() selects and
    // settings() reads them by index.
    dtr_in->addItem("as the system sets it");
    dtr_in->addItem("raised, kept raised between runs");
    dtr_in->addItem("lowered");
    dtr_in->setToolTip(
        "Kept raised, a board that restarts when DTR rises restarts only at the first run after "
        "it is plugged in; lowered, for a board that DTR holds in reset");
    auto* form = new QFormLayout(this);
    form->addRow(about);
    form->addRow("Wait after opening", wait_in);
    form->addRow("DTR", dtr_in);
    const auto changed = [this] {
        if (!loading_ && on_changed) {
            on_changed(settings());
        }
    };
    connect(wait_in, &QSpinBox::valueChanged, this, changed);
    connect(dtr_in, &QComboBox::currentIndexChanged, this, changed);
}

void PortSettingsPanel::show_for(const communication::PortInfo& port, const PortSettings& settings) {
    // setValue() and setCurrentIndex() emit their signals at once. Without the flag, on_changed
    // would get the new board's wait together with the previous board's DTR choice.
    loading_ = true;
    const bool chosen = !port.name.empty();
    wait_in->setEnabled(chosen);
    dtr_in->setEnabled(chosen);
    // The spin box clamps to its range: a remembered wait of 90000 ms would show as 60000.
    wait_in->setValue(static_cast<int>(settings.open_wait.count()));
    dtr_in->setCurrentIndex(!settings.dtr ? AS_THE_SYSTEM : *settings.dtr ? RAISED : LOWERED);
    if (!chosen) {
        about->setText("Choose a port first: these settings are kept for each board.");
    } else {
        const QString description = port_description(port);
        // The tags make the label rich text, so the inserted names are escaped to appear
        // literally.
        about->setText("<b>" + QString::fromStdString(port.name).toHtmlEscaped() + "</b>" +
                       (description.isEmpty() ? QString() : "<br>" + description.toHtmlEscaped()) +
                       "<br>Kept for the board known as " +
                       QString::fromStdString(communication::board_key(communication::identity_of(port)))
                           .toHtmlEscaped() +
                       ".");
    }
    loading_ = false;
}

PortSettings PortSettingsPanel::settings() const {
    PortSettings settings;
    settings.open_wait = std::chrono::milliseconds(wait_in->value());
    if (dtr_in->currentIndex() != AS_THE_SYSTEM) {
        settings.dtr = dtr_in->currentIndex() == RAISED;
    }
    return settings;
}

} // namespace gui
