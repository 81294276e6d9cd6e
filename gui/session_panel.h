#pragma once

// The Session row of a measurement screen, one form row: the Session... menu (New / Open session,
// an SQLite file, or a server's URL; then Parts..., Match..., Lot... and Report... for the open
// session), the session's name with its count of parts, and the ID of the next part, which counts
// up. Measure adds the part when its run succeeds; a run that does not belong in the open session
// is refused before the board is touched. The session's work is the session library's.

#include "session/session.h"

#include <QFrame>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QToolButton;

namespace gui {

class PartsWindow;

class SessionPanel : public QFrame {
public:
    explicit SessionPanel(QWidget* parent = nullptr);
    ~SessionPanel() override;

    QToolButton* menu_button; // "Session..."
    QAction* new_action;
    QAction* open_action;
    QAction* server_action;
    QAction* parts_action; // these four need an open session
    QAction* match_action;
    QAction* lot_action;
    QAction* report_action;
    QLabel* location_label; // the session's file or server and its parts, or "No session"
    QLabel* part_label;
    QLineEdit* part_in; // a name ("Q7") or a pattern ("Q{n}")

    // Replaceable for tests: the file for New and Open, the server's URL; empty when cancelled.
    std::function<QString(QWidget*)> choose_new_file;
    std::function<QString(QWidget*)> choose_file;
    std::function<QString(QWidget*)> choose_url;
    // What the panel has to say goes to the screen's log.
    std::function<void(const QString& text, const QString& tag)> report;
    // The part's curves, when a part is chosen in the table (its record); unset: not offered.
    std::function<void(const std::string& record)> show_record;
    // After a part was added: its bin (empty without bins) and the session's bins with their counts.
    std::function<void(const std::optional<std::string>& bin, const QString& counts)> on_added;

    // Opens (Write: creates an SQLite file where there is none) the session at `location`; false,
    // with the reason in the log, when it cannot.
    bool open_session(const QString& location);
    session::Session* session() { return session_.get(); }

    // Why a run of `measurement` with `settings` cannot go into the open session (another
    // measurement or setting, an ID that is taken or cannot be one); empty when it can, or when
    // no session is open.
    std::optional<QString> refusal(std::string_view measurement, const record::Settings& settings);
    // Adds the part the run made, under the ID typed; the field then offers the next ID. False
    // when the database refused it (said in the log).
    bool add(std::string_view measurement, const record::Settings& settings, session::NewPart part);
    std::string typed_id() const;

    // The parts' table, bins, export, matching, histograms and report in a window of their own;
    // null without a session.
    PartsWindow* show_parts();

private:
    void show_location(std::size_t parts);

    std::unique_ptr<session::Session> session_;
};

} // namespace gui
