#include "engine/thread.h"

#include "foundation/StdRegistry.h"
#include "foundation/logging.h"
#include "platform/ole/ClassRegistry.h"
#include "platform/ole/Dispatch.h"
#include "platform/rtl/Exceptions.h"
#include "settings/settings.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>

namespace {

const QString SpreadsheetProgId = QStringLiteral("Excel.Application");

// The object a value holds; a late-bound call on anything else fails as the runtime's does.
ole::DispatchPtr objectOf(const ole::Variant &value)
{
    ole::DispatchPtr object = value.toDispatch();
    if (!object)
        throw Exception(QStringLiteral("Invalid variant operation"));
    return object;
}

ole::Variant member(const ole::Variant &object, const QString &name, const ole::VariantList &args = {})
{
    return objectOf(object)->get(name, args);
}

// One step whose failure is only logged: configuring and restoring the application, and
// reading the protection flags, must never stop a run.
template<class F>
void ignoringFailure(const char *what, F &&step)
{
    try {
        step();
    } catch (const std::exception &e) {
        LogException(lvDebug, QString::fromLatin1(what), e);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// THidden

void THidden::rehide(const ole::Variant &workbook) const
{
    const ole::Variant sheet = member(workbook, QStringLiteral("Worksheets"), {worksheet});
    const ole::Variant line = member(sheet, isRow ? QStringLiteral("Rows") : QStringLiteral("Columns"), {index});
    objectOf(line)->put(QStringLiteral("Hidden"), true);
}

// ---------------------------------------------------------------------------------------
// TEmailThread: class functions

TEmailThread::TEmailThread() = default;
TEmailThread::~TEmailThread() = default;

QString TEmailThread::ApplicationClassString(int appVersion) const
{
    if (appVersion >= 1 && appVersion <= 8)
        return SpreadsheetProgId + QLatin1Char('.') + QString::number(appVersion + 7);
    return SpreadsheetProgId;
}

QString TEmailThread::websitefolder() const
{
    return QStringLiteral("zandrel");
}

QString TEmailThread::msapp() const
{
    return QStringLiteral("Microsoft Excel");
}

QString TEmailThread::ProcessName() const
{
    // Whatever server the class registry starts for the spreadsheet is the process that a
    // restart has to end.
    if (const auto entry = ole::findClass(SpreadsheetProgId); entry && !entry->server.isEmpty())
        return QFileInfo(entry->server).fileName();
    return QStringLiteral("sheetserver");
}

// ---------------------------------------------------------------------------------------
// Configuring and restoring the application

namespace {
// Version "12.0" keeps its calculation settings as they are.
bool changesCalculation(const QString &version)
{
    return version != QLatin1String("12.0");
}
} // namespace

void TEmailThread::configureApp()
{
    TOfficeThread::configureApp();
    const ole::Variant app = FApplication;
    const bool calculation = changesCalculation(FOfficeApplicationVersion);
    ignoringFailure("configure Calculation", [&] {
        if (calculation) {
            oldCalculation = member(app, QStringLiteral("Calculation"));
            objectOf(app)->put(QStringLiteral("Calculation"), -4135); // manual
        }
    });
    ignoringFailure("configure CalculateBeforeSave", [&] {
        if (calculation) {
            oldCalculateBeforeSave = member(app, QStringLiteral("CalculateBeforeSave"));
            objectOf(app)->put(QStringLiteral("CalculateBeforeSave"), false);
        }
    });
    ignoringFailure("configure background error checking", [&] {
        const ole::Variant options = member(app, QStringLiteral("ErrorCheckingOptions"));
        oldErrorCheckingOptions = member(options, QStringLiteral("BackgroundChecking")).toBool();
        objectOf(options)->put(QStringLiteral("BackgroundChecking"), false);
    });
}

void TEmailThread::beforeDisconnect()
{
    TOfficeThread::beforeDisconnect();
    // Without a connection there is nothing to put back, and reconnecting only to restore
    // would start an application.
    const ole::Variant app = FApplication;
    if (app.isEmptyNullOrNothing())
        return;
    const bool calculation = changesCalculation(FOfficeApplicationVersion);
    ignoringFailure("restore Calculation", [&] {
        if (calculation)
            objectOf(app)->put(QStringLiteral("Calculation"), oldCalculation);
    });
    ignoringFailure("restore CalculateBeforeSave", [&] {
        if (calculation)
            objectOf(app)->put(QStringLiteral("CalculateBeforeSave"), oldCalculateBeforeSave);
    });
    ignoringFailure("restore background error checking", [&] {
        objectOf(member(app, QStringLiteral("ErrorCheckingOptions")))
            ->put(QStringLiteral("BackgroundChecking"), oldErrorCheckingOptions);
    });
}

// ---------------------------------------------------------------------------------------
// The run

int TEmailThread::runProcess()
{
    // The per-file loop is not built yet: a run of this class takes no workbook.
    return 0;
}

void TEmailThread::doReplacePart(const ole::Variant &, TSearchLineBase *, bool)
{
}

QString TEmailThread::currentFileDisplayName() const
{
    if (FSharePointUrlNoCredentials.isEmpty())
        return currentFilename;
    return currentFilename + QStringLiteral(" (") + FSharePointUrlNoCredentials + QLatin1Char(')');
}

// ---------------------------------------------------------------------------------------
// The file on disk

namespace {
// "Read-only" is the owner's write permission.
constexpr quint32 OwnerWrite = S_IWUSR;
constexpr quint32 ModeBits = 07777;
} // namespace

void TEmailThread::checkIfReadOnly(const QString &FileName)
{
    struct stat st{};
    if (::stat(QFile::encodeName(FileName).constData(), &st) != 0)
        throw Exception(qt_error_string(errno) + QLatin1Char(' ') + FileName);
    LastFileAttr = quint32(st.st_mode) & ModeBits;
    CurrentFileIsReadOnly = (LastFileAttr & OwnerWrite) == 0;
    if (CurrentFileIsReadOnly)
        ::chmod(QFile::encodeName(FileName).constData(), mode_t(LastFileAttr | OwnerWrite));
}

void TEmailThread::restoreIfReadOnly(const QString &FileName)
{
    if (CurrentFileIsReadOnly)
        ::chmod(QFile::encodeName(FileName).constData(), mode_t(LastFileAttr));
}

void TEmailThread::restoreFileDates(const platform::FileTimes &times)
{
    try {
        // A SharePoint file's upload and the library's own times are not handled here yet:
        // its local copy is a temporary file whose times nobody keeps.
        if (!FSharePointUrlNoCredentials.isEmpty())
            return;
        if (settings->RetainLastAccess)
            SetFileDate(currentFilename, platform::FileTimes{std::nullopt, std::nullopt, times.lastAccess});
        if (!settings->justfind && settings->RetainFileDates)
            SetFileDate(currentFilename, times);
        restoreIfReadOnly(currentFilename);
    } catch (const std::exception &e) {
        LogException(lvDebug, QStringLiteral("restoring file dates"), e);
    }
}

// ---------------------------------------------------------------------------------------
// Protection

bool TEmailThread::versionAtLeast12()
{
    bool ok = false;
    const double version = member(officeApplication(), QStringLiteral("Version")).toString().toDouble(&ok);
    return ok && version >= 12;
}

ole::Variant TEmailThread::worksheet(int index)
{
    return member(ActiveDocument, QStringLiteral("Worksheets"), {index});
}

int TEmailThread::worksheetCount()
{
    return member(member(ActiveDocument, QStringLiteral("Worksheets")), QStringLiteral("Count")).toInt();
}

bool TEmailThread::sheetIsProtected(const ole::Variant &aSheet)
{
    bool isProtected = false;
    for (const char *flag : {"ProtectContents", "ProtectDrawingObjects", "ProtectScenarios"})
        ignoringFailure(flag, [&] {
            if (member(aSheet, QLatin1String(flag)).toBool())
                isProtected = true;
        });
    return isProtected;
}

void TEmailThread::unprotectWorkbook()
{
    const ole::DispatchPtr book = objectOf(ActiveDocument);
    try {
        if (versionAtLeast12())
            book->call(QStringLiteral("Unprotect"));
        else
            book->call(QStringLiteral("Unprotect"), {QString()});
    } catch (const std::exception &) {
        if (settings->Password.isEmpty())
            throw;
        // A workbook protected with its open password.
        book->call(QStringLiteral("Unprotect"), {settings->Password});
    }
}

void TEmailThread::recordSheetProtection()
{
    sheetStates.clear();
    const int count = worksheetCount();
    for (int i = 1; i <= count; ++i) {
        const ole::Variant sheet = worksheet(i);
        if (!sheetIsProtected(sheet)) {
            sheetStates.append(sheetstate::NotProtected);
            continue;
        }
        try {
            objectOf(sheet)->call(QStringLiteral("Unprotect"), {settings->UnprotectPassword});
            sheetStates.append(sheetstate::Unprotected);
        } catch (const std::exception &e) {
            sheetStates.append(sheetstate::UnprotectFailed);
            stStatus = currentFileDisplayName() + QStringLiteral(" worksheet:") +
                       member(sheet, QStringLiteral("Name")).toString() + QLatin1Char('-') + rtl::exceptionMessage(e);
            runGuiStep(&TOfficeThread::addErrorFile);
        }
    }
}

void TEmailThread::reprotectSheets()
{
    for (qsizetype i = 0; i < sheetStates.size(); ++i) {
        if (sheetStates.at(i) != sheetstate::Unprotected)
            continue;
        const ole::DispatchPtr sheet = objectOf(worksheet(int(i) + 1));
        const QString &password = settings->UnprotectPassword;
        if (!password.isEmpty())
            sheet->call(QStringLiteral("Protect"), {}, {{QStringLiteral("Password"), password}});
        else if (versionAtLeast12())
            sheet->call(QStringLiteral("Protect"), {},
                        {{QStringLiteral("DrawingObjects"), true}, {QStringLiteral("Contents"), true}});
        else
            sheet->call(QStringLiteral("Protect"), {}, {{QStringLiteral("Password"), QString()}});
    }
}

// ---------------------------------------------------------------------------------------
// Hidden rows and columns

void TEmailThread::unhideWalk(int sheetIndex, const ole::Variant &sheet, int bound, bool rows)
{
    const QString collection = rows ? QStringLiteral("Rows") : QStringLiteral("Columns");
    const QString progress = rows ? QStringLiteral(", row: ") : QStringLiteral(", col: ");
    try {
        for (int k = 1; k <= bound; ++k) {
            if (k % 1000 == 0)
                setStatus(currentFilename + QStringLiteral(": Unhiding worksheet: ") + QString::number(sheetIndex) +
                          progress + QString::number(k));
            const ole::Variant line = member(sheet, collection, {k});
            if (!member(line, QStringLiteral("Hidden")).toBool())
                continue;
            objectOf(line)->put(QStringLiteral("Hidden"), false);
            hiddenItems->emplace_back(sheetIndex, k, rows);
            // A run of hidden rows or columns past the used range is followed to its end.
            if (k == bound)
                ++bound;
        }
    } catch (const std::exception &e) {
        LogException(lvDebug, QStringLiteral("unhiding stopped at a failing call"), e);
    }
}

void TEmailThread::unHideRowsColumns()
{
    if (hiddenItems)
        hiddenItems->clear(); // what a failed earlier workbook left behind
    else
        hiddenItems.emplace();
    const int count = worksheetCount();
    for (int i = 1; i <= count; ++i) {
        setStatus(currentFilename + QStringLiteral(": Hi Unhiding rows/cols in worksheet: ") + QString::number(i));
        const ole::Variant sheet = worksheet(i);
        // One past the last used cell, so that hidden lines just below or beside it are found;
        // the first 1000 of each when the sheet has no last cell.
        int rowBound = 1000, columnBound = 1000;
        try {
            const ole::Variant last = objectOf(member(sheet, QStringLiteral("Cells")))
                                          ->call(QStringLiteral("SpecialCells"), {11});
            if (!last.isEmptyNullOrNothing()) {
                const int lastRow = member(last, QStringLiteral("Row")).toInt();
                const int lastColumn = member(last, QStringLiteral("Column")).toInt();
                rowBound = lastRow + 1;
                columnBound = lastColumn + 1;
            }
        } catch (const std::exception &e) {
            LogException(lvDebug, QStringLiteral("no last cell"), e);
        }
        unhideWalk(i, sheet, rowBound, true);
        unhideWalk(i, sheet, columnBound, false);
    }
    setStatus(currentFilename);
}

void TEmailThread::reHideRowsColumns()
{
    if (!hiddenItems)
        return;
    while (!hiddenItems->empty()) {
        hiddenItems->back().rehide(ActiveDocument);
        hiddenItems->pop_back();
    }
    hiddenItems.reset();
}
