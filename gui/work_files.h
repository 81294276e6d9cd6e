#pragma once

// Saved work on a curve screen: the screen's model — the stored curves, each with what made it,
// their families, parameters and comparisons — saved as one record, and a record opened back
// into the store, the results and the form. Recently used files are listed for the session only:
// the program keeps no settings between sessions.

#include "gui/file_loader.h"
#include "record/record.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QFileDialog;
class QMenu;
class QPushButton;
class QToolButton;

namespace gui {

class CurveScreen;

class WorkFiles : public QObject {
public:
    explicit WorkFiles(CurveScreen* screen);

    QPushButton* save_button; // "Save work..."
    QToolButton* open_button; // "Open work..."; its menu (arrow, or Down or F4 on the keyboard)
                              // lists the recent files

    // Ask for the file to save to or to open; empty when cancelled. Replaceable for tests.
    std::function<QString(QWidget* parent)> choose_save_file;
    std::function<QString(QWidget* parent)> choose_open_file;
    // Asked before opened work would replace curves measured since the work was last saved or
    // opened: true to go on. Replaceable for tests.
    std::function<bool(QWidget* parent, std::size_t unsaved)> confirm_replace;

    // Curves the store holds that were measured (or changed) since the work was last saved or
    // opened; 0 when nothing would be lost.
    std::size_t unsaved() const;

    void save();
    void save_to(const QString& path);
    void open();
    void open_file(const QString& path);
    bool loading() const { return loader_.busy(); }
    const QStringList& recent() const { return recent_; }

    // The store as a record, as Save work writes it.
    record::Record current_record();

    // The dialog Save work asks with: records, and ".json" added to a name typed without a
    // suffix, so that Open work lists the file again.
    static std::unique_ptr<QFileDialog> save_dialog(QWidget* owner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void opened(record::Record& r, const QString& path);
    void show_form();
    void remember(const QString& path);
    void set_loading(bool on);
    void say(const QString& text, const QString& tag = {});

    CurveScreen* screen_;
    FileLoader loader_;
    QMenu* recent_menu_;
    QStringList recent_;
    std::uint64_t saved_revision_ = 0; // the store's revision when last saved or opened
};

} // namespace gui
