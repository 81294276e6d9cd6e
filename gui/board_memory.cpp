#include "gui/board_memory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace gui {
namespace {

// A file of remembered boards is small; anything larger is not ours.
constexpr qint64 LARGEST_FILE = 1 << 20;
constexpr int LONGEST_WAIT_MS = 60000;

} // namespace

BoardMemory::BoardMemory(QString file)
    : file_(std::move(file)) {
    load();
}

QString BoardMemory::default_file() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/boards.json";
}

PortSettings BoardMemory::settings_for(const std::string& board) const {
    const auto found = boards_.find(board);
    return found == boards_.end() ? PortSettings{} : found->second;
}

void BoardMemory::remember(const std::string& board, const PortSettings& settings) {
    if (settings_for(board) == settings) {
        return;
    }
    if (settings == PortSettings{}) {
        boards_.erase(board);
    } else {
        boards_[board] = settings;
    }
    save();
}

void BoardMemory::load() {
    // Only a plain file: a FIFO put in its place would hold the window's start for good.
    QFile in(file_);
    if (file_.isEmpty() || !QFileInfo(file_).isFile() || in.size() > LARGEST_FILE ||
        !in.open(QIODevice::ReadOnly)) {
        return;
    }
    const QJsonArray boards = QJsonDocument::fromJson(in.readAll()).object().value("boards").toArray();
    for (const QJsonValue& entry : boards) {
        const QJsonObject board = entry.toObject();
        const std::string key = board.value("board").toString().toStdString();
        PortSettings settings;
        settings.open_wait =
            std::chrono::milliseconds(std::clamp(board.value("open_wait_ms").toInt(), 0, LONGEST_WAIT_MS));
        const QString dtr = board.value("dtr").toString();
        if (dtr == "on" || dtr == "off") {
            settings.dtr = dtr == "on";
        }
        if (!key.empty() && settings != PortSettings{}) {
            boards_[key] = settings;
        }
    }
}

// Written whole, replacing the old file only once the new one is complete. A file that cannot be
// written costs the memory across sessions only.
void BoardMemory::save() const {
    if (file_.isEmpty()) {
        return;
    }
    QJsonArray boards;
    for (const auto& [key, settings] : boards_) {
        QJsonObject board{{"board", QString::fromStdString(key)},
                          {"open_wait_ms", static_cast<int>(settings.open_wait.count())}};
        if (settings.dtr) {
            board.insert("dtr", *settings.dtr ? "on" : "off");
        }
        boards.append(board);
    }
    QDir().mkpath(QFileInfo(file_).absolutePath());
    QSaveFile out(file_);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QJsonDocument(QJsonObject{{"boards", boards}}).toJson());
        out.commit();
    }
}

} // namespace gui
