/*
 * Lets the user open a session, checks a run against it and stores the part the run made.
 * open_session fills session_, which the other methods share; until it has succeeded once, refusal
 * raises no objection, add returns false and show_parts returns null. Around a run the order is
 * refusal first, then add, both reading the ID field afresh. Database errors from opening,
 * checking and adding become a false result or a message for the user and do not leave the panel
 * as exceptions.
 */
#include "gui/session_panel.h"

#include "files/read_file.h"
#include "gui/parts_window.h"
#include "session/database.h"
#include "session/part_id.h"

#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace gui {
namespace {

// fromStdString reads the bytes as UTF-8, which matches the toStdString calls that take the
// location and the ID the other way.
QString text_of(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

SessionPanel::SessionPanel(QWidget* parent)
    : QFrame(parent)
    , menu_button(new QToolButton(this))
    , location_label(new QLabel("No session", this))
    , part_label(new QLabel("Part ID", this))
    , part_in(new QLineEdit("Q{n}", this)) {
    // One form row, so no screen grows by more than a row for it.
    auto* menu = new QMenu(menu_button);
    new_action = menu->addAction("New session...");
    open_action = menu->addAction("Open session...");
    server_action = menu->addAction("Session on a server...");
    menu->addSeparator();
    parts_action = menu->addAction("Parts...");
    match_action = menu->addAction("Match...");
    lot_action = menu->addAction("Lot...");
    report_action = menu->addAction("Report...");
    menu_button->setText("Session...");
    menu_button->setMenu(menu);
    // The button has no action of its own, so a plain click must open the menu.
    menu_button->setPopupMode(QToolButton::InstantPopup);
    menu_button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    location_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path must not widen the form: the label shows what fits, its tooltip the whole.
    location_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The Ignored policy lets the layout disregard the text's width, so without a minimum the
    // label could be squeezed to nothing.
    location_label->setMinimumWidth(40);
    part_in->setToolTip(
        "A name (Q7 counts up to Q8 after each part) or a pattern: Q{n} takes the next free number");
    // The cap is measured in the field's own font, so it follows the font size; longer text
    // scrolls inside the field.
    part_in->setMaximumWidth(part_in->fontMetrics().horizontalAdvance("Q{n}-0000-00") + 12);
    // Choosing an existing file asks no overwrite question, because open_session opens that file
    // instead of replacing it.
    choose_new_file = [](QWidget* owner) {
        return QFileDialog::getSaveFileName(owner, "New session", "lot.sqlite",
                                            "sessions (*.sqlite);;all files (*)", nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    choose_file = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, "Open session", "./",
                                            "sessions (*.sqlite);;all files (*)");
    };
    // The URL is passed as the prompt's label, so it shows the expected form and the input itself
    // starts empty.
    choose_url = [](QWidget* owner) {
        return QInputDialog::getText(owner, "Session on a server", "postgresql://user@host/database");
    };
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(menu_button);
    row->addWidget(location_label, 1);
    row->addWidget(part_label);
    row->addWidget(part_in);
    // These need a session; open_session enables them after its first success, and nothing
    // disables them again because a session is only ever replaced, not closed.
    for (QAction* action : {parts_action, match_action, lot_action, report_action}) {
        action->setEnabled(false);
    }

    // An unset chooser counts as cancelled: both give an empty string and leave the current
    // session as it is.
    const auto open_with = [this](const std::function<QString(QWidget*)>& choose) {
        const QString location = choose ? choose(this) : QString();
        if (!location.isEmpty()) {
            open_session(location);
        }
    };
    // The lambdas hold this and read the chooser member at each click, so a chooser replaced after
    // construction takes effect.
    connect(new_action, &QAction::triggered, this, [this, open_with] { open_with(choose_new_file); });
    connect(open_action, &QAction::triggered, this, [this, open_with] { open_with(choose_file); });
    connect(server_action, &QAction::triggered, this, [this, open_with] { open_with(choose_url); });
    connect(parts_action, &QAction::triggered, this, &SessionPanel::show_parts);
    connect(match_action, &QAction::triggered, this, [this] {
        if (PartsWindow* parts = show_parts()) {
            parts->show_match();
        }
    });
    connect(lot_action, &QAction::triggered, this, [this] {
        if (PartsWindow* parts = show_parts()) {
            parts->show_lot();
        }
    });
    // Opens the parts window first and then presses its own report button, so both ways to a
    // report run the same code.
    connect(report_action, &QAction::triggered, this, [this] {
        if (PartsWindow* parts = show_parts()) {
            parts->report_button->click();
        }
    });
}

// Needs an open session. The count follows the file name: 1 gives ", 1 part", while 0 and 3 give
// ", 0 parts" and ", 3 parts".
void SessionPanel::show_location(std::size_t parts) {
    const QString shown = text_of(session_->shown_location());
    location_label->setText(text_of(files::file_name(session_->shown_location())) + ", " +
                            QString::number(parts) + (parts == 1 ? " part" : " parts"));
    location_label->setToolTip(shown);
}

SessionPanel::~SessionPanel() = default;

bool SessionPanel::open_session(const QString& location) {
    try {
        // The assignment happens only once the new session has been constructed, so a failed open
        // keeps the previous session, its label and its enabled actions.
        session_ = std::make_unique<session::Session>(location.toStdString(), session::Access::Write);
    } catch (const session::DatabaseError& error) {
        if (report) {
            report("Could not open the session! (" + text_of(error.what()) + ")\n", "warning");
        }
        return false;
    }
    const QString shown = text_of(session_->shown_location());
    show_location(session_->parts().size());
    for (QAction* action : {parts_action, match_action, lot_action, report_action}) {
        action->setEnabled(true);
    }
    if (report) {
        report("Session " + shown + " open.\n", {});
    }
    return true;
}

std::string SessionPanel::typed_id() const {
    return part_in->text().trimmed().toStdString();
}

// A returned text means the run must not start. The checks go from the ID's form, which needs no
// database, to the session's measurement and settings, and then to whether the ID is taken.
std::optional<QString> SessionPanel::refusal(std::string_view measurement, const record::Settings& settings) {
    if (!session_) {
        return std::nullopt;
    }
    const std::string id = typed_id();
    if (const auto problem = session::id_problem(id)) {
        return part_label->text() + ": " + text_of(*problem);
    }
    try {
        if (const auto why = session_->mismatch(measurement, settings)) {
            return "Session " + text_of(session_->shown_location()) + ": " + text_of(*why);
        }
        // Only a plain name such as Q7 can be taken already; a pattern such as Q{n} has no number
        // until the part is added, so it is not looked up.
        if (!session::pattern_of(id) && session_->has_part(id)) {
            return part_label->text() + ": " + text_of(id) + " is already in the session";
        }
    } catch (const session::DatabaseError& error) {
        // If the session cannot be queried the run is refused too, before time is spent measuring
        // a part that might not be stored.
        return "Session " + text_of(session_->shown_location()) + ": " + text_of(error.what());
    }
    return std::nullopt;
}

bool SessionPanel::add(std::string_view measurement, const record::Settings& settings,
                       session::NewPart part) {
    if (!session_) {
        return false;
    }
    const std::string typed = typed_id();
    // The typed text replaces whatever ID the caller put in the part; a pattern goes in
    // unresolved, and the ID actually given comes back in added.id.
    part.id = typed;
    try {
        const session::AddedPart added = session_->add_part(measurement, settings, part);
        QString counts;
        // Taken after add_part, so the counts include the new part. Bins A with 3 and B with 1
        // give "A 3, B 1"; without bins the text stays empty.
        const session::Summary summary = session_->summary();
        for (const auto& [bin, count] : summary.bins) {
            counts += (counts.isEmpty() ? "" : ", ") + text_of(bin) + " " + QString::number(count);
        }
        show_location(summary.parts);
        if (report) {
            report("Part " + text_of(added.id) + " added to " + text_of(session_->shown_location()) +
                       (added.bin ? ", bin " + text_of(*added.bin) : QString()) + "\n",
                   {});
        }
        // Worked out from the typed text, not from added.id, so that next_id sees the pattern and
        // not the one number it produced. Q7 becomes Q8.
        part_in->setText(text_of(session::next_id(typed)));
        if (on_added) {
            on_added(added.bin, counts);
        }
        return true;
    } catch (const session::DatabaseError& error) {
        if (report) {
            report("The part was not added to the session! (" + text_of(error.what()) + ")\n", "warning");
        }
        return false;
    }
}

// Each call makes a new window, which deletes itself when closed, so callers may use the pointer
// right away but must not keep it.
PartsWindow* SessionPanel::show_parts() {
    if (!session_) {
        return nullptr;
    }
    auto* window = new PartsWindow(*session_, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::WindowModal); // it reads this session, which stays while it is open
    window->show_record = show_record;
    window->show();
    return window;
}

} // namespace gui
