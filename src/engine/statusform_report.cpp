// The run's report: the status window's lists as an HTML page, comma-separated text,
// tab-separated text or XML.
//
// Files are UTF-8. The HTML page declares that charset, and XML without a declaration is
// UTF-8 by definition; the comma- and tab-separated files start with a byte-order mark so
// that spreadsheet programs read them as UTF-8 too.

#include "engine/statusform.h"

#include "foundation/core/CommonUtils.h"
#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/DialogPresenter.h"
#include "foundation/core/StdRegistry.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QTabWidget>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// For element text: & < >.
QString escapeText(const QString &value)
{
    QString s = value;
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return s;
}

// For attribute values in double quotes: also the quote itself.
QString escapeAttribute(const QString &value)
{
    return escapeText(value).replace(QLatin1Char('"'), QLatin1String("&quot;"));
}

// A field of the text formats is one line: line breaks inside it become blanks.
QString oneLine(const QString &value)
{
    QString s = value;
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

QString quoteCsv(const QString &value)
{
    return QLatin1Char('"') + oneLine(value).replace(QLatin1Char('"'), QLatin1String("\\\"")) + QLatin1Char('"');
}

QString cleanTab(const QString &value)
{
    return oneLine(value).replace(QLatin1Char('\t'), QLatin1Char(' '));
}

// One section of the report.
struct Section
{
    TResultListKind list;
    QWidget *page;
    const char *xmlElement;
    bool always;
};

// The rows of a list in one format, each ending with CR LF. Pending events are handled after
// each row so that a long report keeps the program responsive.
QString rowsBlock(const TResultListModel &model, int format)
{
    QString block;
    for (int i = 0; i < model.topLevelCount(); ++i) {
        const TResultRow &row = model.topLevelRow(i);
        const QString n = TTstatusForm::getRawFileNumber(row);
        const bool ownText = row.text != row.filename;
        switch (format) {
        case TTstatusForm::rfHTML:
            block += QStringLiteral("  <tr><td>") + n + QStringLiteral("</td><td><a href=\"")
                + escapeAttribute(row.filename) + QStringLiteral("\">") + escapeText(row.filename)
                + QStringLiteral("</a></td><td>") + (ownText ? escapeText(row.text) : QString())
                + QStringLiteral("</td></tr>") + kCrLf;
            break;
        case TTstatusForm::rfCSV:
            block += quoteCsv(row.filename) + QLatin1Char(',') + n + QLatin1Char(',')
                + (ownText ? quoteCsv(row.text) : QString()) + kCrLf;
            break;
        case TTstatusForm::rfTAB:
            block += cleanTab(row.filename) + QLatin1Char('\t') + n + QLatin1Char('\t')
                + (ownText ? cleanTab(row.text) : QString()) + kCrLf;
            break;
        case TTstatusForm::rfXML: {
            block += QStringLiteral("    <file number=\"") + n + QLatin1Char('"');
            if (row.count > 0)
                block += QStringLiteral(" count=\"") + QString::number(row.count) + QLatin1Char('"');
            if (!row.text.isEmpty() && ownText)
                block += QStringLiteral(" message=\"") + escapeAttribute(row.text) + QLatin1Char('"');
            block += QStringLiteral(" name=\"") + escapeAttribute(row.filename) + QLatin1Char('"');
            const QList<TResultRow> &children = model.childRows(i);
            if (children.isEmpty()) {
                block += QStringLiteral(" />") + kCrLf;
                break;
            }
            block += QLatin1Char('>') + kCrLf;
            for (const TResultRow &child : children)
                block += QStringLiteral("      <term count=\"") + QString::number(child.count) + QStringLiteral("\">")
                    + escapeText(child.term) + QStringLiteral("</term>") + kCrLf;
            block += QStringLiteral("    </file>") + kCrLf;
            break;
        }
        }
        QCoreApplication::processEvents();
    }
    return block;
}

} // namespace

QString TTstatusForm::formattedResult(int format, const QString &filename)
{
    if (format < rfHTML || format > rfXML)
        throw Exception(QStringLiteral("Invalid format ") + QString::number(format));

    const Section sections[] = {
        {rlChanged, TabSheet2, "Found", true},
        {rlNotChanged, TabSheet3, "NotFound", true},
        {rlErrors, errorsSheet, "Errors", true},
        {rlLinks, linkReportSheet, "Links", false},
        {rlInfos, infosSheet, "Infos", false},
    };
    const TAppInfo *info = AppInfoExists();
    const QString title = (info ? info->programName : GetProgramName()) + QLatin1Char(' ')
        + (info ? info->version : QString()) + QStringLiteral(" Results");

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
        lines << QStringLiteral("\"##") + title + QLatin1Char('"');
        break;
    case rfTAB:
        lines << QStringLiteral("##") + title;
        break;
    case rfXML:
        lines << QStringLiteral("<Results>");
        break;
    }

    for (const Section &section : sections) {
        if (!section.always && !tabVisible(section.page))
            continue;
        const QString caption = pageCaption(PageControl1->indexOf(section.page));
        const QString rows = rowsBlock(*FModels[section.list], format);
        switch (format) {
        case rfHTML:
            lines << QStringLiteral("<h2>") + escapeText(caption) + QStringLiteral("</h2>") << QStringLiteral("<table>")
                  << QStringLiteral("<th><td>Number</td><td>File</td><td>Message</td></th>") << rows
                  << QStringLiteral("</table>");
            break;
        case rfCSV:
            lines << QStringLiteral("\"##") + caption + QLatin1Char('"') << rows;
            break;
        case rfTAB:
            lines << QStringLiteral("##") + caption << rows;
            break;
        case rfXML: {
            const QString element = QLatin1String(section.xmlElement);
            lines << QStringLiteral("  <") + element + QLatin1Char('>') << rows
                  << QStringLiteral("  </") + element + QLatin1Char('>') + kCrLf;
            break;
        }
        }
    }

    if (format == rfHTML)
        lines << QStringLiteral("</body></html>");
    else if (format == rfXML)
        lines << QStringLiteral("</Results>");

    QString text;
    for (const QString &line : std::as_const(lines))
        text += line + kCrLf;

    if (!filename.isEmpty()) {
        QByteArray bytes;
        if (format == rfCSV || format == rfTAB)
            bytes = QByteArrayLiteral("\xEF\xBB\xBF");
        bytes += text.toUtf8();
        QSaveFile file(filename);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw EFCreateError(QStringLiteral("Cannot create file \"") + QFileInfo(filename).absoluteFilePath()
                                    + QStringLiteral("\". ") + file.errorString(),
                                int(file.error()));
    }
    return text;
}

void TTstatusForm::saveButtonClick()
{
    if (PresentForm(*SaveDialog, SaveDialog->windowTitle()) != mrOk)
        return;
    const QString name = SaveDialog->selectedFiles().value(0);
    if (name.isEmpty())
        return;
    // The extension decides, whatever filter was chosen.
    const QString ext = QFileInfo(name).suffix().toUpper();
    int format = rfCSV;
    if (ext == QLatin1String("HTM") || ext == QLatin1String("HTML"))
        format = rfHTML;
    else if (ext == QLatin1String("TAB"))
        format = rfTAB;
    else if (ext == QLatin1String("XML"))
        format = rfXML;
    try {
        formattedResult(format, name);
    } catch (const std::exception &e) {
        HandleApplicationException(e);
    }
}
