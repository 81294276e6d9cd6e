#pragma once

// The Session group of a measurement screen: New / Open session (an SQLite file) or a server's
// URL, the ID of the next part, which counts up, and Parts... for the table, the bins and the
// export. Measure adds the part when its run succeeds; a run that does not belong in the open
// session is refused before the board is touched. The session's work is the session library's.

#include "session/session.h"

#include <QFrame>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace gui {

class SessionPanel : public QFrame {
public:
    explicit SessionPanel(QWidget* parent = nullptr);
    ~SessionPanel() override;

    QLabel* title;
    QLabel* location_label; // the session's file or server, or "No session"
    QPushButton* new_button;
    QPushButton* open_button;
    QPushButton* server_button;
    QLabel* part_label;
    QLineEdit* part_in; // a name ("Q7") or a pattern ("Q{n}")
    QPushButton* parts_button;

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

    // The parts' table, bins and export in a window of their own.
    void show_parts();

private:
    std::unique_ptr<session::Session> session_;
};

} // namespace gui
