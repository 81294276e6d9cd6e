#pragma once

// The lot report, a PDF document written with Qt's PDF writer: the session's summary (parts,
// dates, verdicts, bins and yield, each parameter's mean, σ and range), each parameter's
// histogram with its bins' limits as Lot... draws it, the table of parts, and the matched sets
// Match... last made. Made on the GUI thread, where the histograms are drawn; the parts window
// writes its bytes through a FileWriter.

#include "gui/match_window.h"
#include "session/session.h"

#include <QByteArray>

namespace gui {

// The report's bytes ("%PDF-..."). DatabaseError when the session cannot be read.
QByteArray lot_report_pdf(session::Session& session, const MatchedSets& matched);

} // namespace gui
