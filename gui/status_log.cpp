#include "gui/status_log.h"

#include <QAbstractTextDocumentLayout>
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
    // The text just appended may not be laid out yet (a long line wraps), and the scroll bar's
    // end is only known once it is.
    document()->documentLayout()->documentSize();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    pinned_ = true;
}

// A log showing its end goes on showing it when the panel gives it another size.
void StatusLog::resizeEvent(QResizeEvent* event) {
    const bool at_end = pinned_ && verticalScrollBar()->value() == verticalScrollBar()->maximum();
    QTextEdit::resizeEvent(event);
    if (at_end) {
        scroll_to_end();
    }
}

void StatusLog::scrollContentsBy(int dx, int dy) {
    QTextEdit::scrollContentsBy(dx, dy);
    pinned_ = verticalScrollBar()->value() == verticalScrollBar()->maximum();
}

QSize StatusLog::sizeHint() const {
    const QFontMetrics metrics(font());
    const int margins = 2 * (frameWidth() + static_cast<int>(document()->documentMargin()));
    return {columns_ * metrics.horizontalAdvance(QLatin1Char('0')) + margins,
            lines_ * metrics.lineSpacing() + margins};
}

} // namespace gui
