/*
 * Writes a session's lot as one HTML text, lays it out with QTextDocument and prints it as an A4
 * PDF into memory. Numbers and histograms come from the same lot_histograms call that the lot
 * dialog uses. The histograms are rendered to images and stored in the document under names that
 * the HTML's img tags repeat. Text from the session passes through html() on its way into the
 * body.
 */
#include "gui/lot_report.h"

#include "gui/lot_view.h"
#include "record/record.h"

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPdfWriter>
#include <QPixmap>
#include <QTextDocument>
#include <QUrl>

#include <qcustomplot.h>

namespace gui {
namespace {

// Escapes markup characters, so a part called A<B is printed as typed instead of opening a tag.
QString html(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

QString html(const QString& text) {
    return text.toHtmlEscaped();
}

// Twelve digits hide binary rounding: 0.1 + 0.2 prints as 0.3. A value that is neither double nor
// bool must be a string, or std::get throws; a further alternative in record::Setting needs its
// own branch here.
QString setting_text(const record::Setting& value) {
    if (const auto* number = std::get_if<double>(&value)) {
        return QString::number(*number, 'g', 12);
    }
    if (const auto* on = std::get_if<bool>(&value)) {
        return *on ? "on" : "off";
    }
    return html(std::get<std::string>(value));
}

// A missing value gives an empty cell, which keeps it apart from a measured 0.
QString cell(const std::optional<double>& value) {
    return value ? QString::number(*value, 'g', 5) : QString();
}

} // namespace

QByteArray lot_report_pdf(session::Session& session, const MatchedSets& matched) {
    session::Summary summary;
    // Also fills `summary`, so it must come before yield_text and the counts used below.
    const std::vector<Histogram> histograms = lot_histograms(session, summary);
    const session::PartTable table = session.table();
    const QString yield = yield_text(summary);

    QTextDocument document;
    QFont font = document.defaultFont();
    font.setPointSizeF(9);
    document.setDefaultFont(font);
    QString body = "<h2>Lot report: " + html(session.shown_location()) + "</h2>";
    body += "<p>Written " + html(record::utc_now()) + " by Vantrel.</p>";
    body += "<h3>Summary</h3><p>" + QString::number(summary.parts) + " parts";
    // With no parts there are no dates to give, and the sentence runs straight on to the yield.
    if (summary.parts > 0) {
        body += ", measured from " + html(summary.first) + " to " + html(summary.last);
    }
    body += "; " + html(yield) + ".</p>";
    if (const auto info = session.info()) {
        QString settings;
        for (const auto& [name, value] : info->settings) {
            settings += (settings.isEmpty() ? "" : ", ") + html(name) + " " + setting_text(value);
        }
        body += "<p>Measurement " + html(info->measurement) + "; settings: " + settings + ".</p>";
    }
    if (!summary.verdicts.empty() || !summary.bins.empty()) {
        body += "<p>";
        for (const auto& [verdict, count] : summary.verdicts) {
            body += html(verdict) + ": " + QString::number(count) + "&nbsp;&nbsp; ";
        }
        for (const auto& [bin, count] : summary.bins) {
            body += "bin " + html(bin) + ": " + QString::number(count) + "&nbsp;&nbsp; ";
        }
        body += "</p>";
    }
    body += "<table border='1' cellspacing='0' cellpadding='3'><tr><th>parameter</th><th>parts</th>"
            "<th>mean</th><th>σ</th><th>lowest</th><th>highest</th><th>unit</th></tr>";
    // A parameter that 2 of 20 parts lack reads "18 (2 without)". σ is a dash below two values,
    // since one value has no spread.
    for (const session::ParameterSummary& p : summary.parameters) {
        body += "<tr><td>" + html(p.name) + "</td><td>" + QString::number(p.available) +
                (p.missing > 0 ? " (" + QString::number(p.missing) + " without)" : QString()) + "</td><td>" +
                QString::number(p.mean, 'g', 4) + "</td><td>" +
                (p.available > 1 ? QString::number(p.deviation, 'g', 3) : QString("-")) + "</td><td>" +
                QString::number(p.low, 'g', 4) + "</td><td>" + QString::number(p.high, 'g', 4) + "</td><td>" +
                html(p.unit) + "</td></tr>";
    }
    body += "</table>";

    body += "<h3>Histograms</h3>";
    // One plot that is never shown serves all the histograms; draw_histogram clears the previous
    // one from it.
    QCustomPlot plot;
    plot.resize(900, 420);
    for (std::size_t k = 0; k < histograms.size(); ++k) {
        draw_histogram(plot, histograms[k], yield);
        const QString name = "histogram" + QString::number(k);
        // The resource name and the img source below must match, or the image is not found. Scale
        // 2.0 renders 1800 by 840 pixels, shown at 600 by 280: the same proportions, with three
        // pixels to the unit for sharp print.
        document.addResource(QTextDocument::ImageResource, QUrl(name),
                             plot.toPixmap(900, 420, 2.0).toImage());
        body += "<p><img src='" + name + "' width='600' height='280'></p>";
    }

    body += "<h3>Matched sets</h3>";
    if (matched.lines.isEmpty()) {
        body += "<p>" +
                (matched.outcome.isEmpty() ? QString("None made (Match... in the parts window).")
                                           : html(matched.outcome)) +
                "</p>";
    } else {
        // Line breaks are put in after escaping; the other way round, the <br> itself would be
        // escaped and printed.
        body += "<p>" + html(matched.outcome).replace("\n", "<br>") + "</p><ol>";
        for (const QString& line : matched.lines) {
            body += "<li>" + html(line) + "</li>";
        }
        body += "</ol>";
    }

    body += "<h3>Parts</h3><table border='1' cellspacing='0' cellpadding='2'><tr><th>part</th>";
    for (const std::string& name : table.parameters) {
        body += "<th>" + html(name) + "</th>";
    }
    body += "<th>verdict</th><th>bin</th><th>date</th></tr>";
    // Cells are matched to the headings by position alone, so row.values must follow the order of
    // table.parameters. A missing value still takes its cell, which keeps later columns in place.
    for (const session::PartTable::Row& row : table.rows) {
        body += "<tr><td>" + html(row.part.id) + "</td>";
        for (const std::optional<double>& value : row.values) {
            body += "<td>" + cell(value) + "</td>";
        }
        body += "<td>" + html(row.part.verdict.value_or("")) + "</td><td>" + html(row.part.bin.value_or("")) +
                "</td><td>" + html(row.part.date) + "</td></tr>";
    }
    body += "</table>";
    document.setHtml(body);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the writer before the bytes are returned, while the buffer it
        // writes to still exists.
        QPdfWriter writer(&buffer);
        // Set before printing, because print() fits the text to the writer's page.
        writer.setPageSize(QPageSize(QPageSize::A4));
        // The title is plain text, not HTML, so it is not escaped.
        writer.setTitle("Lot report: " + QString::fromStdString(session.shown_location()));
        writer.setCreator("Vantrel");
        document.print(&writer);
    }
    return bytes;
}

} // namespace gui
