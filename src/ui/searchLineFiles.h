#pragma once
// Search lines in files of their own: comma-separated (.csv), tab-separated (.tab) and
// workbooks (any other extension, read and written through the spreadsheet application).
// The main window's import and export commands, the "/I=" switch and list-file sources all
// come here; the window supplies the grid's two column captions and receives the lines.
//
// A line file has eleven columns in a fixed order (find, replace, search type, look-in bits,
// match case, whole cell, match byte, prompt, highlight, skip-if-identical, highlight
// colour); missing columns take the defaults of a new line.

#include <QChar>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TSearchLine;
class TSearchLineBase;

// "true" / "false", as line files write Booleans.
QString BooltoStr(bool value);
// True for "TRUE", "YES", "1", "-1", false for "FALSE", "NO", "0" (trimmed, any case), the
// default for anything else.
bool StrtoBool(const QString &text, bool defaultValue);
// 0 for an empty text, the number for a decimal one. Anything else asks the user (OK /
// Cancel) naming line i + 1: OK gives 0, Cancel raises EConvertError.
int MyStrToInt(const QString &text, int i);

// The field splitter of comma- and tab-separated line files. A quoted field can run over
// several lines, so the splitter keeps its state between calls.
class TCsvLineReader
{
public:
    // The part of a field read so far, carried over from earlier lines.
    QString continuedFieldData;
    // 0 outside quotes, 1 inside, 2 just after a quote inside quotes, 3 just after a
    // backslash inside quotes.
    int linestate = 0;
    // The quote that opened the current field: a double quote or an apostrophe.
    QChar textdelimiter;

    // Splits one line into `buffer`. With incompleteRecord set on entry the line continues
    // the record of the previous line (it is cleared then); on return it says whether the
    // record goes on in the next line. A quoted field keeps its opening quote and loses its
    // closing one; retrieveCSV / retrieveTab finish the clean-up.
    void parseCSVintoBuffer2(const QString &s, const QString &EOL, QChar delimiter, bool &incompleteRecord,
                             QStringList &buffer);
};

// The clean-up of one field of a comma-separated file: outer quotes removed, doubled quotes
// made single. notLastField reports a field that still carried its delimiter.
QString retrieveCSV(const QString &s, bool &notLastField);
// The same for tab-separated files, where only a field written in quotes is unquoted.
QString retrieveTab(const QString &s, bool &notLastField);

// What an import reports to its window: the status-bar text (pending window events are
// processed by the caller's sink, so a long import keeps the window alive).
using TLineFileStatus = std::function<void(const QString &text)>;
// Receives each imported line (never one with an empty find text); the receiver owns it.
using TLineFileSink = std::function<void(std::unique_ptr<TSearchLine> line)>;

struct TLineFileCaptions
{
    QString findWhat = QStringLiteral("Find what");
    QString replaceWith = QStringLiteral("Replace with");
};

// Import: the extension chooses the form (".TAB", ".CSV", else a workbook). A text file
// with an invalid integer asks through MyStrToInt; Cancel raises EConvertError and the lines
// delivered so far stay delivered. A text file that ends inside a quoted field raises
// Exception naming the line where that field opened; the lines before its record stay
// delivered. A workbook that no spreadsheet application can open raises Exception
// "Microsoft Excel is not available to import this file".
void importSearchLines(const QString &fileName, const TLineFileCaptions &captions, TCsvLineReader &reader,
                       const TLineFileSink &sink, const TLineFileStatus &status);

// Export of the lines, in the form the extension chooses. Errors while writing reach the
// caller; text files are written whole to a temporary file and renamed over the target.
void exportSearchLines(const std::vector<const TSearchLineBase *> &lines, const QString &fileName,
                       const TLineFileCaptions &captions, const TLineFileStatus &status);
