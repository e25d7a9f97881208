/*
 * Keeps one open workbook's state for the objects that share it: load opens the package and maps
 * each open failure to an application error, and close drops every cache and tells the host. Calls
 * on the workbook's objects reach the package through sheetPart, checkMemory and the raise
 * helpers, which turn a memory shortage or unreported part damage into the size or part error.
 * Several caches fill on first use and are dropped when what they follow changes: cell formats,
 * hidden rows and columns, worksheet positions, folded shared texts, search texts and selections.
 * load must run before the sheet, format and text accessors, since they all read the opened
 * document.
 */
#include "sheetserver/model/WorkbookSession.h"

#include "sheetserver/model/CellFormats.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/RowsColumns.h"
#include "sheetserver/ooxml/TextEscape.h"

#include <QFileInfo>

#include <cstring>

namespace sheet {

WorkbookSession::WorkbookSession(std::weak_ptr<WorkbookHost> host, QString fullName, QString name, bool readOnly)
    : m_host(std::move(host)), m_fullName(std::move(fullName)), m_name(std::move(name)), m_readOnly(readOnly)
{
}

WorkbookSession::~WorkbookSession() = default;

void WorkbookSession::load(const QString &path, const ole::Variant &password)
{
    // The worksheet positions follow the sheet list, so the list found for a previous package must
    // not outlive a new open.
    m_worksheetPositions.reset();
    // A null password tries only the format's default one on an encrypted package.
    const bool passwordGiven = !password.isMissing() && !password.isEmptyNullOrNothing();
    // Stays a failure if the allocation fails, because the handler below assigns the account's
    // refusal for the path.
    ooxml::Result r;
    try {
        r = m_doc.open(path, passwordGiven ? password.toString() : QString());
    } catch (const std::bad_alloc &) {
        // Whatever the open had read goes; the row says whose memory it was.
        ooxml::MemoryAccount &memory = m_doc.document().memory();
        // Marks the account as exhausted before the refusal is built, and the document is closed
        // so no partly read package stays behind.
        memory.runOutOfMemory();
        r = memory.refusal(path, QString());
        m_doc.close();
    }
    if (!r) {
        switch (r.code()) {
        case ooxml::Result::FileNotFound:
            raiseAppError(QStringLiteral("Sorry, we couldn't find %1. Is it possible it was moved, renamed or deleted?").arg(path));
        case ooxml::Result::UnsupportedFormat:
        case ooxml::Result::TooLarge:
        case ooxml::Result::ServerOutOfMemory:
        case ooxml::Result::NotAFile:
        case ooxml::Result::CannotDecrypt:
        case ooxml::Result::DamagedPart:
            raiseAppError(r.applicationText());
        case ooxml::Result::Encrypted:
            // A non-empty password that still left the package encrypted was wrong; none, or an
            // empty one, gets the message that the file needs a password.
            if (passwordGiven && !password.toString().isEmpty())
                raiseAppError(QStringLiteral("The password you supplied is not correct."));
            raiseAppError(QStringLiteral("'%1' is protected with a password and cannot be opened without it.")
                              .arg(QFileInfo(path).fileName()));
        default:
            raiseAppError(QStringLiteral("Unable to read file"));
        }
    }
    // Set only after every failure case above has raised, so a session whose open failed stays
    // closed.
    m_open = true;
    // As the application does with a workbook in use by another instance: it opens read-only,
    // so its changes cannot be lost to the other one's save, nor the other's to ours.
    ooxml::Package &package = m_doc.document().package();
    // A package that another instance holds forces read-only even when a writable open was asked
    // for.
    if (package.isLockedElsewhere())
        m_readOnly = true;
    // A read-only session, whether asked for or forced above, calls unlock on the package.
    if (m_readOnly)
        package.unlock();
    const int activeTab = m_doc.workbook().activeTab();
    // A saved active tab outside the sheet list falls back to the first sheet: activeTab 5 in a
    // workbook of 3 sheets gives 0, as does -1.
    m_activeSheet = activeTab >= 0 && activeTab < sheetCount() ? activeTab : 0;
}

void WorkbookSession::close()
{
    // A second close returns here, so the caches are cleared and the host is told only once.
    if (!m_open)
        return;
    m_open = false;
    m_formats.reset();
    m_hidden.clear();
    m_worksheetPositions.reset();
    // Given null here, unlike dropSharedTexts, which passes the shared strings while the document
    // is open.
    m_folded.clear(nullptr);
    m_searchTexts.clear();
    // An empty entry with a null project, so a later get of any read entry finds nothing.
    m_codeProject.keep({}, nullptr);
    m_doc.close();
    if (const auto host = application())
        host->workbookClosed(*this);
}

void WorkbookSession::checkCallerMay(const ole::Invocation &invocation, bool allowed) const
{
    // Property reads always pass, as does any call the caller marks allowed.
    if (allowed || invocation.kind == ole::InvokeKind::Get)
        return;
    const auto host = application();
    // With the application gone, or when the workbook belongs to the calling client, the call goes
    // on.
    if (!host || host->isCallersOwn(*this))
        return;
    raiseAppError(QStringLiteral("'%1' is in use by another program. It cannot be changed, saved or closed from here.")
                      .arg(m_name));
}

void WorkbookSession::checkOpen() const
{
    if (!m_open)
        raiseDisconnected();
}

void WorkbookSession::raiseDamage()
{
    if (!m_open)
        return;
    // The damage is taken from the document, so the same part fails only one call; a successful
    // result raises nothing.
    if (const ooxml::Result damage = m_doc.document().takeUnreportedDamage(); !damage)
        raiseAppError(damage.message());
}

QString WorkbookSession::path() const
{
    // A new workbook has no folder; otherwise the folder of the full name, e.g.
    // "/data/books/q1.xlsx" gives "/data/books".
    return isNew() ? QString() : QFileInfo(m_fullName).absolutePath();
}

void WorkbookSession::savedAs(const QString &fullName)
{
    m_fullName = fullName;
    m_name = QFileInfo(fullName).fileName();
    // A file saved under a new name is writable from then on, even when the session was opened
    // read-only.
    m_readOnly = false;
}

void WorkbookSession::markChanged()
{
    m_dirty = true;
    // The hidden rows and columns are read again on the next hiddenRowsColumns call, since any
    // change may have hidden or shown some.
    m_hidden.clear();
}

void WorkbookSession::activate()
{
    if (const auto host = application())
        host->activate(*this);
}

bool WorkbookSession::isActive() const
{
    const auto host = application();
    return host && host->isActive(*this);
}

ole::DispatchPtr WorkbookSession::workbookObject() const
{
    // The workbook object is held weakly; once it has gone, calls fail as disconnected.
    const auto objects = m_objects.lock();
    if (!objects)
        raiseDisconnected();
    return objects->workbookObject();
}

ole::DispatchPtr WorkbookSession::worksheetObject(int position) const
{
    const auto objects = m_objects.lock();
    if (!objects)
        raiseDisconnected();
    return objects->worksheetObject(position);
}

bool WorkbookSession::isWorksheet(int index) const
{
    // workbook() is reached through a const_cast so that this const query can use it.
    const auto &sheets = const_cast<ooxml::SpreadsheetDocument &>(m_doc).workbook().sheets();
    // Out-of-range positions answer false rather than index the list.
    return index >= 0 && std::size_t(index) < sheets.size() && sheets[std::size_t(index)].kind == ooxml::SheetInfo::Kind::Worksheet;
}

QString WorkbookSession::sheetName(int index) const
{
    const auto &sheets = const_cast<ooxml::SpreadsheetDocument &>(m_doc).workbook().sheets();
    if (index < 0 || std::size_t(index) >= sheets.size())
        return QString();
    return QString::fromStdString(sheets[std::size_t(index)].name);
}

QList<int> WorkbookSession::worksheetPositions() const
{
    // Asked for on every Worksheets.Item: a walk each time costs the square of the sheets.
    if (!m_worksheetPositions) {
        QList<int> positions;
        for (int i = 0; i < sheetCount(); ++i)
            if (isWorksheet(i))
                positions.append(i);
        // Filled once and reused until load or close resets it; e.g. a worksheet, a chart sheet
        // and a worksheet give {0, 2}.
        m_worksheetPositions = std::move(positions);
    }
    return *m_worksheetPositions;
}

ooxml::Worksheet &WorkbookSession::sheetPart(int index)
{
    checkOpen();
    ooxml::Result error;
    ooxml::Worksheet *sheet = m_doc.worksheet(index, &error);
    if (!sheet)
        raiseAppError(error ? QStringLiteral("Sheet %1 is not a worksheet").arg(index + 1) : error.message());
    // Runs after the sheet is read, so a shared-string table that is too large refuses the
    // workbook on the first sheet access.
    checkMemory();
    return *sheet;
}

void WorkbookSession::checkMemory()
{
    // The shared strings come with the first sheet, so that a table too large refuses the
    // workbook before a search reads its cells as empty.
    ooxml::Result error;
    // Only a table too large raises here; any other failure to read it is left to the shortage
    // check.
    if (!m_doc.existingSharedStrings(&error) && error.code() == ooxml::Result::TooLarge)
        raiseAppError(error.message());
    raiseShortage();
}

void WorkbookSession::raiseShortage()
{
    // A closed session has no account to check and raises nothing.
    if (m_open && m_doc.document().memory().isExhausted())
        raiseRefusal();
}

void WorkbookSession::raiseRefusal()
{
    (void)m_doc.document().takeUnreportedDamage();
    // Pending damage is taken and dropped so that the size error alone is reported, and no later
    // call reports that damage.
    raiseAppError(m_doc.document().memory().refusal(fullName(), QStringLiteral("the workbook needs more memory than a workbook may use")).message());
}

void WorkbookSession::raiseOutOfMemory()
{
    const QString detail = QStringLiteral("the workbook needs more memory than the server may use");
    // A closed session has no document account, so the size error is built directly for the file's
    // name.
    if (!m_open)
        raiseAppError(ooxml::Result::failure(ooxml::Result::TooLarge, fullName(), detail).message());
    (void)m_doc.document().takeUnreportedDamage();
    ooxml::MemoryAccount &memory = m_doc.document().memory();
    // Marks the account as exhausted, so later shortage checks refuse the workbook too.
    memory.runOutOfMemory();
    raiseAppError(memory.refusal(fullName(), detail).message());
}

bool WorkbookSession::protectionFlag(const char *attribute) const
{
    return const_cast<ooxml::SpreadsheetDocument &>(m_doc).workbook().protectionFlag(attribute);
}

CellFormats &WorkbookSession::cellFormats()
{
    // Built on first use from the open document and kept until close.
    if (!m_formats)
        m_formats = std::make_unique<CellFormats>(m_doc);
    return *m_formats;
}

QString WorkbookSession::sharedText(int index)
{
    const ooxml::SharedStrings *strings = m_doc.sharedStrings();
    // No table, or an index outside it, gives an empty text.
    if (!strings || index < 0 || index >= strings->size())
        return QString();
    return ooxml::textFromUtf8(strings->text(index));
}

void WorkbookSession::dropSharedTexts()
{
    m_folded.clear(m_doc.isOpen() ? m_doc.existingSharedStrings() : nullptr);
}

SearchTexts &WorkbookSession::searchTexts(const ooxml::Worksheet &sheet, WildcardMatcher::Options options)
{
    // The map entry is created empty for a sheet not seen before and filled just below.
    std::unique_ptr<SearchTexts> &texts = m_searchTexts[&sheet];
    if (!texts)
        texts = std::make_unique<SearchTexts>(sheet.account());
    // A failed update leaves partial texts, so the entry is erased before the refusal is raised.
    if (!texts->update(sheet, options)) {
        // Half-built texts must not answer: the workbook is refused from here on.
        m_searchTexts.erase(&sheet);
        raiseRefusal();
    }
    return *texts;
}

void WorkbookSession::dropSearchTexts()
{
    m_searchTexts.clear();
}

const HiddenRowsColumns &WorkbookSession::hiddenRowsColumns(int sheetPosition)
{
    // Built from the sheet part on first use and kept until markChanged or close clears the map.
    std::unique_ptr<HiddenRowsColumns> &hidden = m_hidden[sheetPosition];
    if (!hidden)
        hidden = std::make_unique<HiddenRowsColumns>(sheetPart(sheetPosition));
    return *hidden;
}

SheetSelection &WorkbookSession::selection(int sheetPosition)
{
    // Once stored, a position's selection is returned as it stands, without reading the file
    // again.
    const auto found = m_selections.find(sheetPosition);
    if (found != m_selections.end())
        return found->second;
    SheetSelection &selection = m_selections[sheetPosition];
    selection.activeCell = {1, 1};
    // The selection the workbook was saved with: the first sheet view's, A1 when it has none.
    if (isWorksheet(sheetPosition)) {
        const ooxml::Worksheet::SavedSelection saved = sheetPart(sheetPosition).savedSelection();
        // Without a valid saved active cell, the saved areas are ignored as well.
        if (saved.activeCell.isValid()) {
            selection.activeCell = saved.activeCell;
            selection.areas = saved.areas;
        }
    }
    // Every selection holds at least one area: with no saved areas, the active cell alone, e.g.
    // A1:A1.
    if (selection.areas.empty())
        selection.areas.push_back({selection.activeCell, selection.activeCell});
    return selection;
}

} // namespace sheet
