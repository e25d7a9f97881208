/*
 * Turns a run's result lists into report text and writes that text to a file. The add methods pass
 * each incoming row through makeRow or makeChildRow, which strip credentials from addresses, into
 * one model per list kind. text() picks the sections to show and hands them to the static
 * format(). format() writes the format's header, the optional status line, each section's heading
 * with the rows rowsBlock renders, then a footer, and joins all lines with CR LF. write() turns
 * the text into UTF-8 bytes and writes them through an atomic writer.
 */
#include "engine/RunReport.h"

#include "foundation/core/CommonUtils.h"
#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/core/XmlDocument.h"
#include "platform/AtomicWrite.h"
#include "platform/rtl/Exceptions.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Line ending of every report line in all four formats, also of each row rowsBlock renders.
const QString kCrLf = QStringLiteral("\r\n");

QString escapeText(const QString &value)
{
    return xml::escape(value, false);
}

// Used for values inside double-quoted attributes (href, message, name); escapeText serves element
// content.
QString escapeAttribute(const QString &value)
{
    return xml::escape(value, true);
}

// A field of the text formats is one line: line breaks inside it become blanks. Other control
// characters are shown as the XML and HTML reports show them.
QString oneLine(const QString &value)
{
    QString s = xml::visibleForm(value);
    // Each break character is replaced on its own, so "a\r\nb" becomes "a  b" with two blanks.
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

QString quoteCsv(const QString &value)
{
    // The field is made one line before quoting, so a quoted field never spans rows.
    return QLatin1Char('"') + oneLine(value).replace(QLatin1Char('"'), QLatin1String("\\\"")) + QLatin1Char('"');
}

QString cleanTab(const QString &value)
{
    // A tab inside a value would shift the columns of a tab-separated row, so it becomes a blank
    // like the line breaks.
    return oneLine(value).replace(QLatin1Char('\t'), QLatin1Char(' '));
}

// The rows of a list in one format, each ending with CR LF. Pending events are handled after
// each row so that a long report keeps the program responsive.
QString rowsBlock(const TResultListModel &model, int format)
{
    QString block;
    for (int i = 0; i < model.topLevelCount(); ++i) {
        const TResultRow &row = model.topLevelRow(i);
        // A row numbered 0 gets an empty number cell in every format, in XML as number="".
        const QString n = TRunReport::rawFileNumber(row);
        // A text that only repeats the file name is left out of the message cell or attribute.
        const bool ownText = row.text != row.filename;
        switch (format) {
        case TRunReport::rfHTML:
            block += QStringLiteral("  <tr><td>") + n + QStringLiteral("</td><td><a href=\"") +
                     escapeAttribute(row.filename) + QStringLiteral("\">") + escapeText(row.filename) +
                     QStringLiteral("</a></td><td>") + (ownText ? escapeText(row.text) : QString()) +
                     QStringLiteral("</td></tr>") + kCrLf;
            break;
        case TRunReport::rfCSV:
            block += quoteCsv(row.filename) + QLatin1Char(',') + n + QLatin1Char(',') +
                     (ownText ? quoteCsv(row.text) : QString()) + kCrLf;
            break;
        case TRunReport::rfTAB:
            block += cleanTab(row.filename) + QLatin1Char('\t') + n + QLatin1Char('\t') +
                     (ownText ? cleanTab(row.text) : QString()) + kCrLf;
            break;
        // Only XML writes a row's child rows (terms with their counts); the other formats show
        // top-level rows only.
        case TRunReport::rfXML: {
            block += QStringLiteral("    <file number=\"") + n + QLatin1Char('"');
            // Every add method except addChangedFile passes -1, so only changed rows with a
            // positive count get this attribute.
            if (row.count > 0)
                block += QStringLiteral(" count=\"") + QString::number(row.count) + QLatin1Char('"');
            if (!row.text.isEmpty() && ownText)
                block += QStringLiteral(" message=\"") + escapeAttribute(row.text) + QLatin1Char('"');
            block += QStringLiteral(" name=\"") + escapeAttribute(row.filename) + QLatin1Char('"');
            const QList<TResultRow> &children = model.childRows(i);
            // A row without children becomes a self-closing element; the break leaves only the
            // switch, so pending events are still handled for this row.
            if (children.isEmpty()) {
                block += QStringLiteral(" />") + kCrLf;
                break;
            }
            block += QLatin1Char('>') + kCrLf;
            for (const TResultRow &child : children)
                block += QStringLiteral("      <term count=\"") + QString::number(child.count) + QStringLiteral("\">") +
                         escapeText(child.term) + QStringLiteral("</term>") + kCrLf;
            block += QStringLiteral("    </file>") + kCrLf;
            break;
        }
        }
        QCoreApplication::processEvents();
    }
    return block;
}

} // namespace

TRunReport::TRunReport()
{
    // Each list kind up to rlInfos gets its model at construction, so rows(), text() and the add
    // methods dereference the pointers without checks.
    for (auto &list : FLists)
        list = std::make_unique<TResultListModel>();
}

TRunReport::~TRunReport() = default;

TResultRow TRunReport::makeRow(int number, const QString &filename, const QString &text, int count,
                               const QString &displayname)
{
    TResultRow row;
    row.number = number;
    // Credentials are removed from file name, text and display name here, so no report built from
    // the kept rows shows them.
    row.filename = RemoveUrlCredentials(filename);
    row.text = RemoveUrlCredentials(text);
    row.count = count;
    // An empty display name falls back to the cleaned file name: makeRow(3, "C:/a.txt", "", 2, "")
    // gives displayName "C:/a.txt".
    row.displayName = displayname.isEmpty() ? row.filename : RemoveUrlCredentials(displayname);
    return row;
}

TResultRow TRunReport::makeChildRow(const TResultChildRow &child)
{
    TResultRow row;
    // A child row keeps term, count and text only; number, file name and display name stay at
    // their defaults.
    row.term = child.term;
    row.count = child.count;
    row.text = RemoveUrlCredentials(child.text);
    return row;
}

void TRunReport::addChangedFile(int filenumber, const QString &filename, const QString &errortext, int count,
                                const QString &filedisplayname)
{
    FLists[rlChanged]->addRow(makeRow(filenumber, filename, errortext, count, filedisplayname));
}

void TRunReport::addNotChangedFile(int filenumber, const QString &filename, const QString &filedisplayname)
{
    // Count -1, which rowsBlock reads as no count, so XML writes no count attribute for this row.
    FLists[rlNotChanged]->addRow(makeRow(filenumber, filename, QString(), -1, filedisplayname));
}

void TRunReport::addErrorFile(int filenumber, const QString &filename, const QString &errortext,
                              const QString &filedisplayname)
{
    FLists[rlErrors]->addRow(makeRow(filenumber, filename, errortext, -1, filedisplayname));
}

void TRunReport::addInfoFile(int filenumber, const QString &filename, const QString &infotext,
                             const QString &filedisplayname)
{
    FLists[rlInfos]->addRow(makeRow(filenumber, filename, infotext, -1, filedisplayname));
}

void TRunReport::addLinkReport(int fileNumber, const QString &filename, const QString &errortext,
                               const QString &filedisplayname)
{
    FLists[rlLinks]->addRow(makeRow(fileNumber, filename, errortext, -1, filedisplayname));
}

void TRunReport::addChildRows(TResultListKind list, const QList<TResultChildRow> &rows)
{
    // Children attach to the list's last top-level row, so they must be added right after the row
    // they belong to; with no top-level row yet they are dropped.
    TResultListModel &m = *FLists[list];
    const QModelIndex parent = m.lastTopLevel();
    if (!parent.isValid())
        return;
    for (const TResultChildRow &child : rows)
        m.addChildRow(parent, makeChildRow(child));
}

QString TRunReport::text(int fmt) const
{
    // The first three sections appear even when empty; the first two headings depend on the
    // justFind flag from setJobType, while their XML element names stay Found and NotFound.
    QList<Section> sections{
        {FJustFind ? QStringLiteral("Files with search text") : QStringLiteral("Files changed"), QStringLiteral("Found"),
         FLists[rlChanged].get()},
        {FJustFind ? QStringLiteral("Files without search text") : QStringLiteral("Files not changed"),
         QStringLiteral("NotFound"), FLists[rlNotChanged].get()},
        {QStringLiteral("Errors"), QStringLiteral("Errors"), FLists[rlErrors].get()},
    };
    // Link and info sections follow the fixed three, in that order, only when they have rows.
    if (FLists[rlLinks]->topLevelCount() > 0)
        sections.append({QStringLiteral("Link Report"), QStringLiteral("Links"), FLists[rlLinks].get()});
    if (FLists[rlInfos]->topLevelCount() > 0)
        sections.append({QStringLiteral("Info"), QStringLiteral("Infos"), FLists[rlInfos].get()});
    return format(fmt, title(), sections);
}

QString TRunReport::rawFileNumber(const TResultRow &row)
{
    // Example: number 0 gives "" and number 12 gives "12".
    return row.number == 0 ? QString() : QString::number(row.number);
}

QString TRunReport::title()
{
    const TAppInfo *info = AppInfoExists();
    // Without app info the version part is empty, so the title reads the program name, two blanks,
    // then "Results".
    return (info ? info->programName : GetProgramName()) + QLatin1Char(' ') + (info ? info->version : QString()) +
           QStringLiteral(" Results");
}

QString TRunReport::format(int format, const QString &title, const QList<Section> &sections, const QString &end)
{
    // Checked before anything is built, so an unknown number yields no partial text; the test
    // relies on the four enum values being 1 to 4.
    if (format < rfHTML || format > rfXML)
        throw Exception(QStringLiteral("Invalid format ") + QString::number(format));

    QStringList lines;
    switch (format) {
    case rfHTML:
        lines << QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                                "\"http://www.w3.org/TR/html4/strict.dtd\">")
              << QStringLiteral("<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\" >")
              << QStringLiteral("<title>") + escapeText(title) + QStringLiteral("</title></head>")
              << QStringLiteral("<body>") << QStringLiteral("<h1>") + escapeText(title) + QStringLiteral(" </h1>");
        break;
    case rfCSV:
        lines << QStringLiteral("\"##") + oneLine(title) + QLatin1Char('"');
        break;
    case rfTAB:
        lines << QStringLiteral("##") + oneLine(title);
        break;
    case rfXML:
        lines << QStringLiteral("<Results>");
        break;
    }
    // The status of an unfinished run comes right after the header, before any section.
    if (!end.isEmpty()) {
        switch (format) {
        case rfHTML:
            lines << QStringLiteral("<p>") + escapeText(end) + QStringLiteral("</p>");
            break;
        case rfCSV:
            lines << quoteCsv(QStringLiteral("##") + end);
            break;
        case rfTAB:
            lines << QStringLiteral("##") + cleanTab(end);
            break;
        case rfXML:
            lines << QStringLiteral("  <Status>") + escapeText(end) + QStringLiteral("</Status>");
            break;
        }
    }

    for (const Section &section : sections) {
        // Each section's rows are rendered before its heading lines are added; the block, already
        // ending in CR LF, goes into lines as one entry.
        const QString rows = rowsBlock(*section.rows, format);
        switch (format) {
        case rfHTML:
            lines << QStringLiteral("<h2>") + escapeText(section.caption) + QStringLiteral("</h2>")
                  << QStringLiteral("<table>") << QStringLiteral("<tr><th>Number</th><th>File</th><th>Message</th></tr>")
                  << rows << QStringLiteral("</table>");
            break;
        case rfCSV:
            lines << QStringLiteral("\"##") + oneLine(section.caption) + QLatin1Char('"') << rows;
            break;
        case rfTAB:
            lines << QStringLiteral("##") + oneLine(section.caption) << rows;
            break;
        case rfXML:
            lines << QStringLiteral("  <") + section.xmlElement + QLatin1Char('>') << rows
                  << QStringLiteral("  </") + section.xmlElement + QLatin1Char('>') + kCrLf;
            break;
        }
    }

    // CSV and TAB have no closing line; HTML and XML close the elements their header opened.
    if (format == rfHTML)
        lines << QStringLiteral("</body></html>");
    else if (format == rfXML)
        lines << QStringLiteral("</Results>");

    QString text;
    // as_const keeps the range loop from detaching the list's shared data.
    for (const QString &line : std::as_const(lines))
        text += line + kCrLf;
    return text;
}

void TRunReport::write(int format, const QString &text, const QString &filename)
{
    QByteArray bytes;
    // Only the comma- and tab-separated files get these three bytes, the byte-order mark the
    // header describes.
    if (format == rfCSV || format == rfTAB)
        bytes = QByteArrayLiteral("\xEF\xBB\xBF");
    bytes += text.toUtf8();
    platform::AtomicWriter file(filename);
    // Each step runs only if the one before succeeded; the exception carries the absolute path,
    // the writer's error text and its error value as the code.
    if (!file.open() || !file.write(bytes) || !file.commit())
        throw EFCreateError(QStringLiteral("Cannot create file \"") + QFileInfo(filename).absoluteFilePath() +
                                QStringLiteral("\". ") + file.errorString(),
                            int(file.error()));
}
