#include "gui/session_panel.h"

#include "gui/parts_window.h"
#include "session/database.h"
#include "session/part_id.h"

#include <QFileDialog>
#include <QFont>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace gui {
namespace {

QString text_of(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

SessionPanel::SessionPanel(QWidget* parent)
    : QFrame(parent)
    , title(new QLabel("Session", this))
    , location_label(new QLabel("No session", this))
    , new_button(new QPushButton("New...", this))
    , open_button(new QPushButton("Open...", this))
    , server_button(new QPushButton("Server...", this))
    , part_label(new QLabel("Part ID", this))
    , part_in(new QLineEdit("Q{n}", this))
    , parts_button(new QPushButton("Parts...", this)) {
    // Three rows under the form, so every screen still fits a laptop's screen.
    setFrameShape(QFrame::StyledPanel);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    location_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path must not widen the form: the label shows what fits, its tooltip the whole.
    location_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    part_in->setToolTip(
        "A name (Q7 counts up to Q8 after each part) or a pattern: Q{n} takes the next free number");
    choose_new_file = [](QWidget* owner) {
        return QFileDialog::getSaveFileName(owner, "New session", "lot.sqlite",
                                            "sessions (*.sqlite);;all files (*)", nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    choose_file = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, "Open session", "./",
                                            "sessions (*.sqlite);;all files (*)");
    };
    choose_url = [](QWidget* owner) {
        return QInputDialog::getText(owner, "Session on a server", "postgresql://user@host/database");
    };
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(2);
    grid->addWidget(title, 0, 0);
    grid->addWidget(location_label, 0, 1, 1, 3);
    grid->addWidget(new_button, 1, 0);
    grid->addWidget(open_button, 1, 1);
    grid->addWidget(server_button, 1, 2);
    grid->addWidget(parts_button, 1, 3);
    grid->addWidget(part_label, 2, 0);
    grid->addWidget(part_in, 2, 1, 1, 3);
    parts_button->setEnabled(false);

    const auto open_with = [this](const std::function<QString(QWidget*)>& choose) {
        const QString location = choose ? choose(this) : QString();
        if (!location.isEmpty()) {
            open_session(location);
        }
    };
    connect(new_button, &QPushButton::clicked, this, [this, open_with] { open_with(choose_new_file); });
    connect(open_button, &QPushButton::clicked, this, [this, open_with] { open_with(choose_file); });
    connect(server_button, &QPushButton::clicked, this, [this, open_with] { open_with(choose_url); });
    connect(parts_button, &QPushButton::clicked, this, &SessionPanel::show_parts);
}

SessionPanel::~SessionPanel() = default;

bool SessionPanel::open_session(const QString& location) {
    try {
        session_ = std::make_unique<session::Session>(location.toStdString(), session::Access::Write);
    } catch (const session::DatabaseError& error) {
        if (report) {
            report("Could not open the session! (" + text_of(error.what()) + ")\n", "warning");
        }
        return false;
    }
    const QString shown = text_of(session_->shown_location());
    location_label->setText(shown + " (" + QString::number(session_->parts().size()) + " parts)");
    location_label->setToolTip(shown);
    parts_button->setEnabled(true);
    if (report) {
        report("Session " + shown + " open.\n", {});
    }
    return true;
}

std::string SessionPanel::typed_id() const {
    return part_in->text().trimmed().toStdString();
}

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
        if (!session::pattern_of(id) && session_->has_part(id)) {
            return part_label->text() + ": " + text_of(id) + " is already in the session";
        }
    } catch (const session::DatabaseError& error) {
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
    part.id = typed;
    try {
        const session::AddedPart added = session_->add_part(measurement, settings, part);
        QString counts;
        const session::Summary summary = session_->summary();
        for (const auto& [bin, count] : summary.bins) {
            counts += (counts.isEmpty() ? "" : ", ") + text_of(bin) + " " + QString::number(count);
        }
        location_label->setText(text_of(session_->shown_location()) + " (" + QString::number(summary.parts) +
                                " parts)");
        if (report) {
            report("Part " + text_of(added.id) + " added to " + text_of(session_->shown_location()) +
                       (added.bin ? ", bin " + text_of(*added.bin) : QString()) + "\n",
                   {});
        }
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

void SessionPanel::show_parts() {
    if (!session_) {
        return;
    }
    auto* window = new PartsWindow(*session_, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::WindowModal); // it reads this session, which stays while it is open
    window->show_record = show_record;
    window->show();
}

} // namespace gui
