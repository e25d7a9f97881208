/*
 * Reads and writes search lines in three file forms, chosen by the file name's extension. Text
 * files are decoded whole and split at line ends. The caller's TCsvLineReader joins lines into
 * records, keeping its state from one line to the next because a quoted field may span lines.
 * retrieveCSV or retrieveTab then cleans each field, and LineValues turns up to eleven columns
 * into a line for the sink. Workbooks go through a private spreadsheet instance, read or written
 * one cell at a time. Export writes the same eleven columns in the same order, so the importer can
 * read the files back.
 */
#include "ui/searchLineFiles.h"

#include "foundation/core/CommonUtils.h"
#include "foundation/core/DialogPresenter.h"
#include "foundation/core/LoadStrings.h"
#include "platform/AtomicWrite.h"
#include "platform/CodePages.h"
#include "platform/ole/Automation.h"
#include "platform/ole/Dispatch.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "settings/SearchLine.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QChar Quote = QLatin1Char('"');
const QChar Apostrophe = QLatin1Char('\'');
const QChar Backslash = QLatin1Char('\\');
// Ends every written record, and is the line end that the splitter puts back inside a field that
// spans lines.
const QString CrLf = QStringLiteral("\r\n");

// Columns past the eleventh are ignored on import; export always writes exactly eleven.
constexpr int ColumnCount = 11;
// The highlight colour a text-file line keeps when its eleventh column is absent.
constexpr int NoHighlightColor = -4142;
// The colour a workbook row gets unless its highlight cell is 1 and its colour cell is filled.
constexpr int DefaultHighlightColor = 65535;

enum class LineFileForm { Tab, Csv, Workbook };

LineFileForm formOf(const QString &fileName)
{
    // suffix() is the text after the last dot, upper-cased so that case does not matter:
    // "list.Tab" is a tab file, while "list.tab.bak" and a name with no dot take the workbook
    // path.
    const QString suffix = QFileInfo(fileName).suffix().toUpper();
    if (suffix == QLatin1String("TAB"))
        return LineFileForm::Tab;
    if (suffix == QLatin1String("CSV"))
        return LineFileForm::Csv;
    return LineFileForm::Workbook;
}

// The fixed headings of columns 3 to 11; column 10 is spelt differently in tab files.
QStringList headings(const TLineFileCaptions &captions, bool tabFile)
{
    // Same order as lineValues and the import columns. The two captions come first so that the
    // importer can recognise an exported heading row by them.
    return {captions.findWhat,
            captions.replaceWith,
            QStringLiteral("Search type"),
            QStringLiteral("Search location"),
            QStringLiteral("Match Case"),
            QStringLiteral("Match entire cell contents"),
            QStringLiteral("Match Byte"),
            QStringLiteral("Prompt"),
            QStringLiteral("Highlight"),
            tabFile ? QStringLiteral("SkipIfIdentical") : QStringLiteral("skipIfIdentical"),
            QStringLiteral("replaceHighlightColor")};
}

// The values of one line while it is read; every line starts from a new line's defaults.
struct LineValues
{
    QString find;
    QString replace;
    int searchType = 0;
    int ranges = 1;
    bool matchCase = false;
    bool wholeWord = false;
    bool matchByte = false;
    bool prompt = false;
    int highlight = 0;
    bool skipIfIdentical = true;
    int highlightColor = NoHighlightColor;

    std::unique_ptr<TSearchLine> makeLine() const
    {
        // create2 takes highlight and its colour before prompt and skip-if-identical, which is not
        // the order of the fields. The caller owns the returned line.
        return std::unique_ptr<TSearchLine>(TSearchLine::create2(find, replace, searchType, ranges, matchCase,
                                                                 wholeWord, matchByte, highlight, highlightColor,
                                                                 prompt, skipIfIdentical));
    }
};

QString importingRow(int row)
{
    return Format(QStringLiteral("Importing row %d"), {row});
}

// Lines end at CR, LF or CR LF.
QStringList splitTextLines(const QString &text)
{
    // Built once. The alternation tries "\r\n" first, so a CR LF pair counts as one break and not
    // as two with an empty line between.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineEnd);
    // Only the one empty entry after the final line end is dropped. "a\r\nb\r\n" gives two lines;
    // "a\n\n" gives "a" and an empty line, whose record has an empty find text and is not
    // delivered.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void importTextFile(const QString &fileName, bool tabFile, const TLineFileCaptions &captions,
                    TCsvLineReader &reader, const TLineFileSink &sink, const TLineFileStatus &status)
{
    const QStringList lines =
        splitTextLines(platform::TextEncoding::decodeGuessed(OpenFileStream(fileName, QIODevice::ReadOnly)->readAll()));

    const QChar delimiter = tabFile ? QLatin1Char('\t') : QLatin1Char(',');
    bool incompleteRecord = false;
    QStringList buffer;
    int imported = 0;
    // Where the record being read began, and where its field still in quotes opened.
    int recordLine = 0;
    int openFieldLine = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (i % 1000 == 0)
            status(importingRow(i + 1));
        // continued and fieldsBefore let the check below tell whether this line finished any field
        // of a record that came in open.
        const bool continued = incompleteRecord;
        const qsizetype fieldsBefore = buffer.size();
        if (!continued)
            recordLine = i;
        // The reader keeps `buffer` across calls while a record is incomplete, so the fields of a
        // multi-line record collect in it.
        reader.parseCSVintoBuffer2(lines.at(i), CrLf, delimiter, incompleteRecord, buffer);
        if (incompleteRecord) {
            // A field is open at the end of this line. It opened here unless the field that
            // came in open is still the one open (no field was completed on this line).
            if (!continued || buffer.size() > fieldsBefore)
                openFieldLine = i;
            continue;
        }

        QStringList fields;
        // Cleans at most eleven fields; a record with fewer leaves the later columns absent.
        for (int column = 0; column < std::min<int>(buffer.size(), ColumnCount); ++column) {
            bool notLastField = false;
            fields.append(tabFile ? retrieveTab(buffer.at(column), notLastField)
                                  : retrieveCSV(buffer.at(column), notLastField));
        }
        // Only the file's first line can be a heading, and only when its first two fields equal
        // the captions exactly.
        if (i == 0 && fields.size() >= 2 && fields.at(0) == captions.findWhat && fields.at(1) == captions.replaceWith)
            continue;

        LineValues values;
        // field(n) is 1-based and gives an empty text past the end. An absent column keeps its
        // default, while a present but empty one gives 0 for numbers and keeps the default for
        // Booleans. For example, "x,y" gives search type 0, ranges 1 and skip-if-identical true.
        const auto field = [&fields](int column) { return fields.value(column - 1); };
        const auto present = [&fields](int column) { return column <= fields.size(); };
        values.find = field(1);
        values.replace = field(2);
        // MyStrToInt may ask the user. It names line i + 1, the line on which the record ended.
        if (present(3))
            values.searchType = MyStrToInt(field(3), i);
        if (present(4))
            values.ranges = MyStrToInt(field(4), i);
        if (present(5))
            values.matchCase = StrtoBool(field(5), values.matchCase);
        if (present(6))
            values.wholeWord = StrtoBool(field(6), values.wholeWord);
        if (present(7))
            values.matchByte = StrtoBool(field(7), values.matchByte);
        if (present(8))
            values.prompt = StrtoBool(field(8), values.prompt);
        if (present(9))
            values.highlight = MyStrToInt(field(9), i);
        if (present(10))
            values.skipIfIdentical = StrtoBool(field(10), values.skipIfIdentical);
        if (present(11))
            values.highlightColor = MyStrToInt(field(11), i);
        // A line with an empty find text is dropped silently, after its numbers have been checked.
        if (!values.find.isEmpty()) {
            sink(values.makeLine());
            ++imported;
        }
    }
    if (incompleteRecord) {
        // A quote that never closes would take every line after it into one field: the lines
        // read before it stay, the rest are refused with the place to look.
        throw Exception(TranslateStr(61008, QStringLiteral("Import Errors:")) + CrLf + CrLf +
                           TranslateFmt(61120,
                                        QStringLiteral("Line %d: the field that begins with the quote %s is never "
                                                       "closed, so lines %d to %d of \"%s\" were not imported"),
                                        {openFieldLine + 1, QString(reader.textdelimiter), recordLine + 1,
                                         int(lines.size()), fileName}));
    }
    status(Format(QStringLiteral("Done. Imported rows: %d"), {imported}));
}

// A new, private instance of the spreadsheet application, told to quit however the work ends.
class PrivateSpreadsheet
{
public:
    PrivateSpreadsheet()
    {
        try {
            // Any failure to create the instance becomes one plain message for the user.
            m_app = ole::createObject(QStringLiteral("Excel.Application"));
        } catch (const std::exception &) {
            throw Exception(QStringLiteral("Microsoft Excel is not available to import this file"));
        }
    }
    ~PrivateSpreadsheet()
    {
        // A destructor must not throw. Quit runs here as well when the import or export throws,
        // because the object unwinds.
        try {
            m_app->call(QStringLiteral("Quit"));
        } catch (const std::exception &) {
            // The instance is gone already; nothing is left to end.
        }
    }
    // Not copyable, so that each instance gets exactly one Quit.
    PrivateSpreadsheet(const PrivateSpreadsheet &) = delete;
    PrivateSpreadsheet &operator=(const PrivateSpreadsheet &) = delete;

    ole::Dispatch &app() const { return *m_app; }

private:
    ole::DispatchPtr m_app;
};

ole::DispatchPtr activeSheetCells(ole::Dispatch &app)
{
    // Returns the active sheet itself; cells are reached through its "Cells" property.
    return app.get(QStringLiteral("ActiveSheet")).toDispatch();
}

ole::Variant cellValue(ole::Dispatch &sheet, int row, int column)
{
    return sheet.get(QStringLiteral("Cells"), {row, column}).toDispatch()->get(QStringLiteral("Value"));
}

void importWorkbook(const QString &fileName, const TLineFileCaptions &captions, const TLineFileSink &sink,
                    const TLineFileStatus &status)
{
    PrivateSpreadsheet spreadsheet;
    // Errors from Open propagate to the caller, and the destructor still quits the instance.
    spreadsheet.app().get(QStringLiteral("Workbooks")).toDispatch()->call(QStringLiteral("Open"), {fileName});
    const ole::DispatchPtr sheet = activeSheetCells(spreadsheet.app());

    QString errors;
    int imported = 0;
    // Rows are 1-based with no upper bound. The loop ends at the first blank row or when the error
    // text grows too long.
    for (int row = 1;; ++row) {
        // Reports at rows 1000, 2000 and so on.
        if (row % 1000 == 0)
            status(importingRow(row + 1));
        QList<ole::Variant> cells;
        QStringList texts;
        // Reads all eleven cells of every row, so that the blank-row test and the values below can
        // index them freely.
        for (int column = 1; column <= ColumnCount; ++column) {
            cells.append(cellValue(*sheet, row, column));
            texts.append(cells.last().toString());
        }
        // A heading row counts only as row 1, recognised by the two captions.
        if (row == 1 && texts.at(0) == captions.findWhat && texts.at(1) == captions.replaceWith)
            continue;
        // The import stops when the first eight cells (find text through prompt) are all blank
        // after trimming. A row whose find cell is blank but whose replace cell is filled is read
        // and then dropped.
        if (std::all_of(texts.cbegin(), texts.cbegin() + 8, [](const QString &t) { return t.trimmed().isEmpty(); }))
            break;

        try {
            LineValues values;
            values.find = texts.at(0);
            values.replace = texts.at(1);
            // Converted straight from the cell's value; unlike MyStrToInt, this does not ask the
            // user.
            values.searchType = cells.at(2).toInt();
            values.ranges = cells.at(3).toInt();
            values.matchCase = StrtoBool(texts.at(4), values.matchCase);
            values.wholeWord = StrtoBool(texts.at(5), values.wholeWord);
            values.matchByte = StrtoBool(texts.at(6), values.matchByte);
            values.prompt = StrtoBool(texts.at(7), values.prompt);
            // row - 1, so that MyStrToInt's "line i + 1" names the sheet row.
            values.highlight = MyStrToInt(texts.at(8), row - 1);
            values.skipIfIdentical = StrtoBool(texts.at(9), values.skipIfIdentical);
            // The colour cell counts only for highlight 1. For example, highlight 0 with colour
            // 255 gives DefaultHighlightColor.
            values.highlightColor = values.highlight == 1 && !texts.at(10).isEmpty()
                                        ? MyStrToInt(texts.at(10), row - 1)
                                        : DefaultHighlightColor;
            if (!values.find.isEmpty()) {
                sink(values.makeLine());
                ++imported;
            }
        } catch (const std::exception &e) {
            errors += QStringLiteral("Row:") + QString::number(row) + QStringLiteral(" Error:")
                      + rtl::exceptionMessage(e) + CrLf;
            // Once the collected text passes 255 characters, both collecting and importing stop.
            if (errors.size() > 255) {
                errors += QStringLiteral("...");
                break;
            }
        }
    }
    status(TranslateFmt(61009, QStringLiteral("Done. Imported rows: %d (until we found the first blank \"Find What\" cell)"),
                        {imported}));
    // The error dialog follows the status text and shows at most the first 255 characters.
    if (!errors.isEmpty())
        MessageDlg(TranslateStr(61008, QStringLiteral("Import Errors:")) + CrLf + CrLf + errors.left(255), mtError, mbOK);
}

QStringList lineValues(const TSearchLineBase &line)
{
    // Order matches headings. Booleans are written as "true"/"false", which StrtoBool reads back.
    return {line.Search_Box,
            line.Replace_Box,
            QString::number(line.SearchType),
            QString::number(line.Ranges),
            BooltoStr(line.Match_Case),
            BooltoStr(line.Whole_Word),
            BooltoStr(line.MatchByte),
            BooltoStr(line.Prompt),
            QString::number(line.Highlight),
            BooltoStr(line.SkipIfIdentical),
            QString::number(line.ReplaceHighlightColor)};
}

QString csvRecord(const QStringList &fields)
{
    QStringList quoted;
    for (QString field : fields)
        quoted.append(Quote + field.replace(Quote, QStringLiteral("\"\"")) + Quote);
    return quoted.join(QLatin1Char(','));
}

// Tab files hold texts as they are, except texts that the reader would take for quoted
// fields or split (a leading apostrophe, a double quote anywhere, a tab, a line break):
// those are written in double quotes with inner quotes doubled, which retrieveTab undoes.
QString tabField(QString field)
{
    // For example, 'abc is written as "'abc", and a"b is written as "a""b".
    const bool needsQuotes = field.startsWith(Apostrophe) || field.contains(Quote) || field.contains(QLatin1Char('\t')) || field.contains(QLatin1Char('\r'))
                             || field.contains(QLatin1Char('\n'));
    if (!needsQuotes)
        return field;
    return Quote + field.replace(Quote, QStringLiteral("\"\"")) + Quote;
}

QString tabRecord(const QStringList &fields)
{
    QStringList written;
    for (const QString &field : fields)
        written.append(tabField(field));
    return written.join(QLatin1Char('\t'));
}

void writeTextFile(const QString &fileName, const QString &text)
{
    // UTF-8 with a mark, so that spreadsheet programs read the file as Unicode too.
    const platform::TextEncoding utf8 = platform::TextEncoding::utf8(true);
    platform::AtomicWriter file(fileName);
    // The steps short-circuit, so commit runs only after open and write have both succeeded. A
    // failure raises EFCreateError carrying the writer's message and code.
    if (!file.open() || !file.write(utf8.bom() + utf8.encode(text)) || !file.commit())
        throw EFCreateError(Format(QStringLiteral("Cannot create file \"%s\". %s"), {fileName, file.errorString()}),
                            int(file.error()));
}

void exportTextFile(const std::vector<const TSearchLineBase *> &lines, const QString &fileName, bool tabFile,
                    const TLineFileCaptions &captions, const TLineFileStatus &status)
{
    // Both record functions take the same field list, so one pointer picks the form. The whole
    // file is built in memory and written in one call.
    const auto record = tabFile ? tabRecord : csvRecord;
    QString text = record(headings(captions, tabFile)) + CrLf;
    int n = 0;
    for (const TSearchLineBase *line : lines) {
        // Counts from 1 for each line.
        status(Format(QStringLiteral("Exporting row %d"), {++n}));
        text += record(lineValues(*line)) + CrLf;
    }
    writeTextFile(fileName, text);
}

void putCell(ole::Dispatch &sheet, int row, int column, const ole::Variant &value)
{
    sheet.get(QStringLiteral("Cells"), {row, column}).toDispatch()->put(QStringLiteral("Value"), value);
}

// Texts go in with a leading apostrophe, so that "=..." stays a text and "1/2" is not taken
// for a date; the apostrophe itself is not part of the cell's value.
ole::Variant asText(const QString &text)
{
    // An empty text stays an empty cell and does not get an apostrophe on its own.
    return text.isEmpty() ? ole::Variant(text) : ole::Variant(QString(Apostrophe + text));
}

void exportWorkbook(const std::vector<const TSearchLineBase *> &lines, const QString &fileName,
                    const TLineFileCaptions &captions, const TLineFileStatus &status)
{
    PrivateSpreadsheet spreadsheet;
    const ole::DispatchPtr workbook =
        spreadsheet.app().get(QStringLiteral("Workbooks")).toDispatch()->call(QStringLiteral("Add")).toDispatch();
    const ole::DispatchPtr sheet = activeSheetCells(spreadsheet.app());
    // The heading row of a workbook uses the comma-file spelling of column 10.
    const QStringList titles = headings(captions, false);
    for (int column = 1; column <= ColumnCount; ++column)
        putCell(*sheet, 1, column, asText(titles.at(column - 1)));
    // Row 1 holds the headings and lines start at row 2. The status shows the line's number before
    // the row advances.
    int row = 1;
    for (const TSearchLineBase *line : lines) {
        status(Format(QStringLiteral("Exporting row %d"), {row}));
        ++row;
        putCell(*sheet, row, 1, asText(line->Search_Box));
        putCell(*sheet, row, 2, asText(line->Replace_Box));
        // Numbers and Booleans go in as typed values, not as texts.
        putCell(*sheet, row, 3, line->SearchType);
        putCell(*sheet, row, 4, line->Ranges);
        putCell(*sheet, row, 5, line->Match_Case);
        putCell(*sheet, row, 6, line->Whole_Word);
        putCell(*sheet, row, 7, line->MatchByte);
        putCell(*sheet, row, 8, line->Prompt);
        putCell(*sheet, row, 9, line->Highlight);
        putCell(*sheet, row, 10, line->SkipIfIdentical);
        putCell(*sheet, row, 11, line->ReplaceHighlightColor);
    }
    // Errors from SaveAs propagate, and the spreadsheet instance still quits through its
    // destructor.
    workbook->call(QStringLiteral("SaveAs"), {fileName});
}

} // namespace

QString BooltoStr(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool StrtoBool(const QString &text, bool defaultValue)
{
    const QString t = text.trimmed().toUpper();
    // For example, " yes " and "-1" are true, and "maybe" gives the default.
    if (t == QLatin1String("TRUE") || t == QLatin1String("YES") || t == QLatin1String("1") || t == QLatin1String("-1"))
        return true;
    if (t == QLatin1String("FALSE") || t == QLatin1String("NO") || t == QLatin1String("0"))
        return false;
    return defaultValue;
}

int MyStrToInt(const QString &text, int i)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    // Base 10 only: " 12 " gives 12, while "1.5" and "0x1F" go to the question.
    const int value = t.toInt(&ok, 10);
    if (ok)
        return value;
    // The message quotes the untrimmed text.
    const QString message = Quote + text + Quote + QStringLiteral(" is not a valid integer value on line ")
                            + QString::number(i + 1);
    // OK yields 0 and the caller goes on; Cancel throws and ends the caller's loop.
    if (MessageDlg(message, mtError, mbOK | mbCancel) == mrOk)
        return 0;
    throw EConvertError(message);
}

void TCsvLineReader::parseCSVintoBuffer2(const QString &s, const QString &EOL, QChar delimiter,
                                         bool &incompleteRecord, QStringList &buffer)
{
    // A continued line keeps the buffer, the carried field data, the opening quote and the quote
    // state, so a backslash at the end of one line still protects the first character of the next.
    if (incompleteRecord) {
        incompleteRecord = false;
    } else {
        buffer.clear();
        continuedFieldData.clear();
        linestate = 0;
    }

    // Positions are 0-based here: fieldStart is the first character of the current field.
    qsizetype fieldStart = 0;
    const qsizetype length = s.size();
    for (qsizetype p = 0; p < length; ++p) {
        const QChar c = s.at(p);
        // For example, with a comma as delimiter, "a""b",c gives the fields "a""b (opening quote
        // kept, closing one dropped) and c. retrieveCSV then turns the first into a"b.
        switch (linestate) {
        case 0:
            // A quote opens quoting only as the first character of a field and only when no data
            // is carried over; a quote later in an unquoted field is plain data.
            if (p == fieldStart && (c == Quote || c == Apostrophe)) {
                if (continuedFieldData.isEmpty()) {
                    textdelimiter = c;
                    linestate = 1;
                }
            } else if (c == delimiter) {
                buffer.append(continuedFieldData + s.mid(fieldStart, p - fieldStart));
                continuedFieldData.clear();
                fieldStart = p + 1;
            }
            break;
        case 1:
            if (c == textdelimiter)
                linestate = 2;
            else if (c == Backslash)
                linestate = 3;
            break;
        case 2:
            if (c == textdelimiter) {
                // A doubled quote returns to quoting. Both characters stay in the field, and the
                // retrieve functions halve them.
                linestate = 1;
            } else {
                // For a field continued from earlier lines, the opening quote is at the front of
                // continuedFieldData and is removed here. On a single line, fieldStart points at
                // the quote, so it stays in the slice.
                if (continuedFieldData.startsWith(Apostrophe) || continuedFieldData.startsWith(Quote))
                    continuedFieldData.remove(0, 1);
                // The closing quote is dropped and c, the delimiter, consumed.
                buffer.append(continuedFieldData + s.mid(fieldStart, p - 1 - fieldStart));
                continuedFieldData.clear();
                linestate = 0;
                fieldStart = p + 1;
            }
            break;
        case 3: {
            // A backslash protects the next character, except a quote that ends the field
            // (followed by the delimiter or the end of the line): a text ending in "\" must
            // not swallow the rest of the record.
            const bool endsField = c == textdelimiter && (p + 1 == length || s.at(p + 1) == delimiter);
            linestate = endsField ? 2 : 1;
            break;
        }
        }
    }

    const QString rest = s.mid(fieldStart);
    switch (linestate) {
    case 0:
        buffer.append(continuedFieldData + rest);
        continuedFieldData.clear();
        break;
    case 2:
        // A closing quote that is the line's last character is dropped: x,"y" gives x and "y.
        buffer.append(continuedFieldData + rest.left(rest.size() - 1));
        continuedFieldData.clear();
        linestate = 0;
        break;
    default:
        // The field is still open. Its text and the line end are carried, so that "ab on one line
        // and cd",x on the next give the fields ab, CR LF, cd and then x.
        continuedFieldData += rest + EOL;
        incompleteRecord = true;
        break;
    }
}

QString retrieveCSV(const QString &s, bool &notLastField)
{
    QString field = s;
    // The splitter never leaves the delimiter on a field, so a comma at the end of an
    // unquoted field can only be one that was read as data inside quotes: it stays.
    notLastField = false;
    // For example, "a""b" and "a""b both come out as a"b.
    if (field.endsWith(Quote))
        field.chop(1);
    if (field.startsWith(Quote))
        field.remove(0, 1);
    return field.replace(QStringLiteral("\"\""), QStringLiteral("\""));
}

QString retrieveTab(const QString &s, bool &notLastField)
{
    notLastField = false;
    // A field the exporter wrote in double quotes (see tabField): the splitter dropped the
    // closing quote and, for a field that ran over several lines, the opening one too; only
    // such a field can hold a line break.
    QString field = s;
    // A leading quote marks a field written by tabField. A multi-line field has already lost its
    // opening quote, and only its line break shows that it was quoted.
    if (field.startsWith(Quote))
        field.remove(0, 1);
    else if (!field.contains(QLatin1Char('\n')))
        return field;
    return field.replace(QStringLiteral("\"\""), QStringLiteral("\""));
}

void importSearchLines(const QString &fileName, const TLineFileCaptions &captions, TCsvLineReader &reader,
                       const TLineFileSink &sink, const TLineFileStatus &status)
{
    // Each form reads the whole file in one call; errors from the chosen reader reach the caller.
    switch (formOf(fileName)) {
    case LineFileForm::Tab:
        importTextFile(fileName, true, captions, reader, sink, status);
        break;
    case LineFileForm::Csv:
        importTextFile(fileName, false, captions, reader, sink, status);
        break;
    case LineFileForm::Workbook:
        importWorkbook(fileName, captions, sink, status);
        break;
    }
}

void exportSearchLines(const std::vector<const TSearchLineBase *> &lines, const QString &fileName,
                       const TLineFileCaptions &captions, const TLineFileStatus &status)
{
    // The form comes from the same extension rule as import, so an exported file is read back in
    // the same form.
    switch (formOf(fileName)) {
    case LineFileForm::Tab:
        exportTextFile(lines, fileName, true, captions, status);
        break;
    case LineFileForm::Csv:
        exportTextFile(lines, fileName, false, captions, status);
        break;
    case LineFileForm::Workbook:
        exportWorkbook(lines, fileName, captions, status);
        break;
    }
}
