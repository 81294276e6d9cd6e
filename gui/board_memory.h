#pragma once

// How each board's port is opened, remembered per board: the wait after opening that a board which
// restarts when its port opens needs, and the DTR choice. A board is known by its port's stable
// name, else by its bridge's serial number, else by its port (communication::board_key), so it is
// found again when it comes back under another name. Kept in a small file when the window is
// given one (the program's own, under the user's configuration folder), else for the session.

#include "communication/serial_link.h"

#include <QString>

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace gui {

struct PortSettings {
    std::chrono::milliseconds open_wait{0};
    std::optional<bool> dtr; // empty: as the system opens the port
    bool operator==(const PortSettings&) const = default;
    communication::OpenOptions opening() const { return {dtr}; }
};

class BoardMemory {
public:
    // `file` empty: nothing is read or written. A file that cannot be read is taken as empty.
    explicit BoardMemory(QString file = {});

    PortSettings settings_for(const std::string& board) const;
    // Remembers the settings (forgets them when they are the defaults) and writes the file.
    void remember(const std::string& board, const PortSettings& settings);

    // The file the program keeps: boards.json in the user's configuration folder for Vantrel.
    static QString default_file();

private:
    void load();
    void save() const;

    QString file_;
    std::map<std::string, PortSettings> boards_;
};

} // namespace gui
