#pragma once
// The spreadsheet run: what is particular to the spreadsheet application on top of the run
// thread (its ProgIDs, display and process names, the calculation settings a run changes and
// restores), and the per-workbook steps that lift and restore protection and show and hide
// rows and columns again, so that a saved workbook differs from the original only by its
// replacements.

#include "engine/officeThread.h"
#include "platform/FileTimes.h"
#include "platform/rtl/FileIdentity.h"

#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// One row or column that the current workbook had hidden.
class THidden
{
public:
    THidden(int workSheet, int index, bool isRow) : worksheet(workSheet), index(index), isRow(isRow) {}

    // Hides the row or column of its worksheet again.
    void rehide(const ole::Variant &sheet) const;

    int worksheet; // 1-based index of the worksheet in the workbook
    int index;     // 1-based row or column number
    bool isRow;
};

// The protection state of one worksheet of the current workbook.
namespace sheetstate {
inline const QString NotProtected = QStringLiteral("0");
inline const QString Unprotected = QStringLiteral("1");   // protected, and unprotected by this run
inline const QString UnprotectFailed = QStringLiteral("2"); // protected, and left so
} // namespace sheetstate

// One pending rename of a defined name: names are renamed only after every name's value has
// been handled, in the order they were met.
class TChange
{
public:
    TChange(const QString &oldValue, const QString &newValue) : oldValue(oldValue), newValue(newValue) {}

    QString oldValue;
    QString newValue;
};

class TEmailThread : public TOfficeThread
{
    Q_OBJECT
public:
    TEmailThread();
    ~TEmailThread() override;

    // ---- Class functions.
    // The ProgID of an application version setting: 1 to 8 name a version, anything else
    // (0 = automatic) the unversioned ProgID.
    QString ApplicationClassString(int appVersion) const override;
    QString websitefolder() const override;
    QString msapp() const override;
    // The file name of the server registered for the spreadsheet ProgID.
    QString ProcessName() const override;

    // The run's configuration beyond the common one: manual calculation, no calculation
    // before saving (both not with version "12.0") and no background error checking; each
    // remembered and put back by beforeDisconnect. Failures of single steps are ignored.
    void configureApp() override;
    void beforeDisconnect() override;

    // ---- Protection, on the open workbook (ActiveDocument).
    // True when the worksheet protects its contents, drawing objects or scenarios; a property
    // that cannot be read counts as not protected.
    bool sheetIsProtected(const ole::Variant &aSheet);
    // Lifts the workbook's own protection: first without password, then with the open
    // password when there is one. Raises when that fails (the workbook is skipped).
    void unprotectWorkbook();
    // Replace runs: records each worksheet's state in sheetStates and unprotects the
    // protected ones with the unprotect password; a failure gives an error row and the state
    // UnprotectFailed.
    void recordSheetProtection() { recordSheetProtection(worksheets()); }
    void recordSheetProtection(const QList<ole::Variant> &sheets);
    // Protects again the worksheets this run unprotected. Raises on failure.
    void reprotectSheets();

    // ---- Hidden rows and columns (the ProcessHidden setting).
    // Shows every hidden row and column of every worksheet, noting each in hiddenItems.
    void unHideRowsColumns();
    // Hides them again, in the reverse order, and forgets them. Raises on failure.
    void reHideRowsColumns();

    // ---- The file on disk around its processing.
    // Before opening: remembers the file's attributes and makes a read-only file writable
    // (the other attributes stay). Raises when the attributes cannot be read.
    void checkIfReadOnly(const QString &FileName);
    // Gives a file that checkIfReadOnly made writable its attributes back.
    void restoreIfReadOnly(const QString &FileName);
    // After closing the current file: puts back the times found before opening, as the
    // settings ask (the last access; in a replace run all of them), and its read-only
    // attribute. Failures are logged and ignored.
    void restoreFileDates(const platform::FileTimes &times);

    // The current file for messages: its name, and for a SharePoint file also its address
    // (without credentials) in parentheses.
    QString currentFileDisplayName() const;

    // Configuration of the run, read once from the installed zandrel.conf ([Run]); a missing
    // key takes the built-in value.
    // The open password given when the settings have none and alerts are off: a workbook that
    // needs a password then fails to open instead of waiting in a password prompt.
    static QString substituteOpenPassword();
    // The page named in the suggestion row for comma- and tab-separated files.
    static QString suggestionUrl();

protected:
    // Calculation settings before the run.
    ole::Variant oldCalculation;
    ole::Variant oldCalculateBeforeSave;
    bool oldErrorCheckingOptions = false;
    // Rows and columns the current workbook had hidden, in the order they were found; none
    // outside the span from unhiding to re-hiding.
    std::optional<std::vector<THidden>> hiddenItems;
    // The suggestion for comma- and tab-separated files has been made in this run.
    bool CSVFoundAlready = false;
    // One state per worksheet of the current workbook, in worksheet order (sheetstate::).
    QStringList sheetStates;

    int runProcess() override;
    void doReplacePart(const ole::Variant &range, TSearchLineBase *searchLine, bool recordChanges) override;

private:
    // ---- One workbook of the run.
    void processCurrentFile();
    bool openCurrentWorkbook();
    void processOpenWorkbook();
    // Every line over the workbook; answers the workbook's Saved state after it.
    bool linePass(bool replaceRun);
    // The current file's backup, with the times the file had before; false (and an error
    // row) when it could not be made.
    bool backupCurrentFile(const platform::FileTimes &times);
    // Takes back the backup that backupCurrentFile made for a workbook that is not saved after
    // all (a confirmed Cancel): the file is as it was, and no backup of it is left or listed.
    void dropCurrentBackup();
    void closeCurrentWorkbook(const platform::FileTimes &times);
    // Removes the temporaries that ended processes (a killed run's backup copy, a killed
    // server's save) left in the file's folder, once per folder and run.
    void removeStaleTemporariesBeside(const QString &fileName);
    QSet<QString> FSweptFolders;
    void closeOpenWorkbooks();
    QSet<QString> FOpenedByRun; // workbooks this run opened: the only ones closeOpenWorkbooks may close
    // A workbook of this run may still be open in the application: an Open or a Close failed
    // (the call may have got through all the same). Until then closeOpenWorkbooks would only
    // count workbooks it must leave alone, two calls per file for nothing.
    bool FMayHaveLeftOpen = false;
    int lookInUnion() const;
    bool processHidden() const;

    // ---- The other parts of a workbook (thread_parts.cpp). Each reads a text, applies the
    // line with the program's own replacement and writes the text back when it changed.
    // Failures stay inside the handler unless noted.
    // Every line with the hyperlink bit over each link of the worksheet, with highlight and
    // link-report rows. A worksheet without its Hyperlinks raises.
    void replaceInHyperlinks(const ole::Variant &sheet);
    // Shape texts (in 255-character pieces), group members and table cells.
    void replaceInShapes(const ole::Variant &shapes, TSearchLineBase *searchLine);
    // The left, center and right header (or footer) of the worksheet's page setup.
    void replaceInHeadersFooters(const ole::Variant &sheet, bool footers, TSearchLineBase *searchLine);
    // Titles of the worksheet's charts. A worksheet without its ChartObjects raises.
    void replaceInChartTitles(const ole::Variant &sheet, TSearchLineBase *searchLine);
    // The worksheet's name; an invalid or duplicate new name raises.
    void replaceInSheetName(const ole::Variant &sheet, TSearchLineBase *searchLine);
    // Data sources of the worksheet's pivot tables and query tables, last to first.
    void replaceInPivotTables(const ole::Variant &sheet, TSearchLineBase *searchLine);
    void replaceInQueryTables(const ole::Variant &sheet, TSearchLineBase *searchLine);
    // A plain "^g" line: every shape of the worksheet becomes the picture file named by the
    // replacement, at its place and size and under its name.
    void replacePictures(const ole::Variant &sheet, TSearchLineBase *searchLine);
    // The workbook's connections, defined names (renamed after the walk) and the queries of
    // the application's active workbook. Missing Connections or Names raise.
    void replaceInConnections(const ole::Variant &workbook, TSearchLineBase *searchLine);
    void replaceInDefinedNames(const ole::Variant &workbook, TSearchLineBase *searchLine);
    void replaceInQueries(TSearchLineBase *searchLine);
    // The handlers of one line over one worksheet, and then over the workbook, in run order.
    void applyLineToSheet(const ole::Variant &sheet, TSearchLineBase *line);
    void applyLineToWorkbook(TSearchLineBase *line);
    // Runs one shape's text step: a shape without text passes in silence; any other failure
    // is an error row naming the shape (its Name, else its index).
    void guardShapeText(const ole::Variant &shape, int index, const std::function<void()> &step);
    // The error row of a shape whose text could not be read or written.
    QString shapeRow(const ole::Variant &shape, int index, const QString &reason);
    // Where a hyperlink is, for its rows: "Sheet!A1", else its index.
    QString linkCell(const ole::Variant &sheet, const ole::Variant &link, int index);
    // Counts one change for each line (a line once per text it changed).
    void countChanges(const QList<TSearchLineBase *> &lines);
    // Error row: stStatus := text, then the GUI step.
    void errorRow(const QString &text);
    // Link-report row: stStatus := text, then the GUI step.
    void linkReportRow(const QString &text);

    // ---- Cells.
    // The Cells of a worksheet, from the current workbook's cache when it is one of its sheets.
    ole::Variant sheetCells(const ole::Variant &range);
    void setReplaceFormat(const TSearchLineBase *searchLine);
    void promptWalk(const ole::Variant &range, TSearchLineBase *searchLine, bool recordChanges);
    // Puts the found cell into a question of the walk: its sheet and address beside the file
    // name, its text with the match as the found text.
    void showCellInQuestion(const ole::Variant &cell, const TSearchLineBase *searchLine, TReplaceQuestion &question);
    void replaceActiveCell(const ole::Variant &app, const TSearchLineBase *searchLine, const QString &replacement);

    // Per run.
    QString FOpenPassword;
    int FLookIn = 0;
    // Per file: where a failure happened, for its error row.
    int FCurrentSheet = 0;
    TSearchLineBase *FCurrentLine = nullptr;
    bool FWorkbookProtected = false;
    // The file's times as found before opening.
    platform::FileTimes FFileTimes;
    // The file as the workbook was opened from it (and as the run saved it): the backup is
    // copied from that file only, and the file's times and permissions go back to it only,
    // never to whatever was put at its path meanwhile.
    rtl::FileIdentity FOpenedFile;
    // The backup of the current file (empty when none was made), and whether it was made for
    // this workbook alone (a file not backed up before in this run).
    QString FBackupName;
    bool FBackupIsNew = false;
    // The current workbook's worksheets, read once for the workbook's whole time in the run
    // (no step adds or removes a worksheet): protection, hidden lines and every line use the
    // same objects. FSheetsOf is the workbook they belong to, so that another ActiveDocument
    // is never served the last one's sheets.
    QList<ole::Variant> FSheets;
    QList<ole::Variant> FSheetCells; // their Cells, each read at its first use
    ole::DispatchPtr FSheetsOf;
    // The application's replace format, read once per workbook. It is still set before every
    // Replace: runs side by side share the application, and with it the format.
    ole::Variant FReplaceFormat;

    // The application's Version compares as at least 12.
    bool versionAtLeast12();
    ole::Variant worksheet(int index);
    int worksheetCount();
    // Every worksheet of the active workbook, in order (read at the first use per workbook).
    const QList<ole::Variant> &worksheets();
    void unhideWalk(int sheetIndex, const ole::Variant &sheet, int bound, bool rows);
};
