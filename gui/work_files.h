#pragma once

// Saved work on a curve screen: the stored curves with everything that made them (form, board
// settings, port, date, parameters, the comparison with a reference) saved as one record, and
// opened back into the store and the form. Recently used files are listed for the session only:
// the program keeps no settings between sessions.

#include "gui/file_loader.h"
#include "record/record.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

class QMenu;
class QPushButton;
class QToolButton;

namespace gui {

class CurveScreen;
class References;

class WorkFiles : public QObject {
public:
    WorkFiles(CurveScreen* screen, References* references);

    QPushButton* save_button; // "Save work..."
    QToolButton* open_button; // "Open work..."; its menu lists the recent files

    // Ask for the file to save to or to open; empty when cancelled. Replaceable for tests.
    std::function<QString(QWidget* parent)> choose_save_file;
    std::function<QString(QWidget* parent)> choose_open_file;

    void save();
    void save_to(const QString& path);
    void open();
    void open_file(const QString& path);
    bool loading() const { return loader_.busy(); }
    const QStringList& recent() const { return recent_; }

    // A run has added `curve` to the store, measured with `settings` on `port`: compares it with
    // the reference, if any, and remembers how it was made for the next save.
    void measured(const measure::Curve& curve, record::Settings settings, std::string port);

    // The store as a record, as Save work writes it.
    record::Record current_record() const;

private:
    void opened(record::Record& r, const QString& path);
    void show_form(const record::Record& r);
    void remember(const QString& path);
    void set_loading(bool on);
    void say(const QString& text, const QString& tag = {});

    CurveScreen* screen_;
    References* references_;
    FileLoader loader_;
    QMenu* recent_menu_;
    QStringList recent_;
    // How the newest curves were made: the last run, or the work last opened.
    record::Settings settings_;
    std::string port_;
    std::string date_;
    // The newest curve's comparison, kept while that curve is the store's last.
    std::optional<record::ComparisonRecord> comparison_;
    std::size_t compared_index_ = 0;
};

} // namespace gui
