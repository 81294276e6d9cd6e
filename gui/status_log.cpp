#include "gui/status_log.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextCursor>

namespace gui {

StatusLog::StatusLog(int columns, int lines, QWidget* parent)
    : QTextEdit(parent)
    , columns_(columns)
    , lines_(lines) {
    setAcceptRichText(false);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void StatusLog::add_tag(const QString& name, const QTextCharFormat& format) {
    tags_[name] = format;
}

void StatusLog::append_message(const QString& text, const QString& tag) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const auto found = tags_.find(tag);
    // A fresh format for untagged text, so a message never inherits the colour of the one before.
    cursor.insertText(text, found != tags_.end() ? found->second : QTextCharFormat());
}

void StatusLog::scroll_to_end() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QSize StatusLog::sizeHint() const {
    const QFontMetrics metrics(font());
    const int margins = 2 * (frameWidth() + static_cast<int>(document()->documentMargin()));
    return {columns_ * metrics.horizontalAdvance(QLatin1Char('0')) + margins,
            lines_ * metrics.lineSpacing() + margins};
}

} // namespace gui
