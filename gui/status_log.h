#pragma once

#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>

#include <map>

namespace gui {

// The screen's status log: an ordinary text area that the program only appends to, with named
// tags for the look of a message ("warning" red, "meas" bold monospace).
class StatusLog : public QTextEdit {
public:
    StatusLog(int columns, int lines, QWidget* parent = nullptr);

    void add_tag(const QString& name, const QTextCharFormat& format);
    // Appends `text` at the end, in the tag's format, or plain when `tag` is empty.
    void append_message(const QString& text, const QString& tag = {});
    void scroll_to_end();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    bool pinned_ = false; // scrolled to the end by the program and not moved since
    int columns_;
    int lines_;
    std::map<QString, QTextCharFormat> tags_;
};

} // namespace gui
