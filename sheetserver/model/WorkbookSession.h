#pragma once
// One open workbook as its objects see it: the package, its name and place, whether it is open,
// read-only or changed, and the caches kept while it is open. The workbook object and every
// object inside it (worksheets, ranges, shapes, names...) share one session and reach the
// workbook's state through it; none of them includes the workbook object's header for that, so
// the objects above (a workbook, a worksheet) are made for a child through WorkbookObjects.

#include "sheetserver/model/FoldedSharedTexts.h"
#include "sheetserver/model/SearchTexts.h"
#include "sheetserver/model/WildcardMatcher.h"
#include "sheetserver/ooxml/SpreadsheetDocument.h"

#include "platform/ole/Dispatch.h"
#include "platform/ole/Variant.h"

#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ooxml {
class VbaProject;
}

namespace sheet {

class CellFormats;
class FindCriteriaMemory;
class HiddenRowsColumns;
class WorkbookSession;
struct CellFill;

// What a workbook and its objects need of the application they belong to.
class WorkbookHost
{
public:
    // What Find and Replace remember between calls, for the whole process.
    virtual FindCriteriaMemory &findCriteria() = 0;
    // The fill that Replace gives changed cells when asked to.
    virtual CellFill &replaceFormat() = 0;
    virtual void activate(const WorkbookSession &session) = 0;
    virtual bool isActive(const WorkbookSession &session) const = 0;
    // Whether another open workbook is called `name` (the application's names ignore case).
    virtual bool isOtherWorkbookNamed(const WorkbookSession &session, const QString &name) const = 0;
    // The workbook closed: it leaves the application's list.
    virtual void workbookClosed(const WorkbookSession &session) = 0;
    // Whether the client whose call runs opened the workbook (a host without clients: always).
    virtual bool isCallersOwn(const WorkbookSession &) const { return true; }

protected:
    ~WorkbookHost() = default;
};

// The objects above a workbook's children, made by the workbook object (Parent, Range.Worksheet).
class WorkbookObjects
{
public:
    virtual ole::DispatchPtr workbookObject() = 0;
    virtual ole::DispatchPtr worksheetObject(int position) = 0;

protected:
    ~WorkbookObjects() = default;
};

// A protection element that Unprotect removed in this session, with the password that lifted
// it, so that Protect can put it back exactly.
struct RemovedProtection
{
    std::string xml;
    QString password;
    bool hadPassword = false;
};

// Where the selection and the active cell of a worksheet are (as its view shows them).
struct SheetSelection
{
    std::vector<ooxml::CellRange> areas;
    ooxml::CellRef activeCell;
};

// The code project read from a package entry, kept until the workbook closes: the engine reads
// and changes one module in several calls.
class CodeProjectCache
{
public:
    // Null when that entry was not read yet.
    std::shared_ptr<ooxml::VbaProject> get(const std::string &entry) const { return entry == m_entry ? m_project : nullptr; }
    void keep(const std::string &entry, std::shared_ptr<ooxml::VbaProject> project)
    {
        m_entry = entry;
        m_project = std::move(project);
    }

private:
    std::string m_entry;
    std::shared_ptr<ooxml::VbaProject> m_project;
};

class WorkbookSession
{
public:
    // fullName empty: a new workbook called name, with its package in a scratch file.
    WorkbookSession(std::weak_ptr<WorkbookHost> host, QString fullName, QString name, bool readOnly);
    ~WorkbookSession();
    WorkbookSession(const WorkbookSession &) = delete;
    WorkbookSession &operator=(const WorkbookSession &) = delete;

    // Opens the package at path; the application's error when it cannot be opened.
    void load(const QString &path, const ole::Variant &password);
    // Drops the caches and the package; the workbook leaves the application's list.
    void close();

    bool isOpen() const { return m_open; }
    // Raises "The object invoked has disconnected from its clients" once the workbook is closed.
    void checkOpen() const;
    // Another client's workbook, reached through the Workbooks list, is only read: a call that
    // is no property read raises that the workbook is in use by another program, unless
    // allowed. Runs sharing the server never change what another one is working on.
    void checkCallerMay(const ole::Invocation &invocation, bool allowed = false) const;
    // Runs one call on the workbook or an object inside it. A part the call needed and could not
    // read (see ooxml::Document::damage) makes the call fail with the part's error, once, even
    // where the call went on without the part (no hyperlinks, no styles): a run must not report
    // "not found" for a workbook it could not read. A call that fails anyway reports it itself.
    //
    // Memory too: a call in which the workbook's account ran short (or the process could not
    // allocate) fails with the size error, even where it went on without what it could not
    // build, so that no answer is given from half a search.
    template <typename Call>
    ole::Variant guardParts(Call &&call)
    {
        const bool shortBefore = m_open && m_doc.document().memory().isExhausted();
        ole::Variant result;
        try {
            result = call();
        } catch (const std::bad_alloc &) {
            raiseOutOfMemory();
        } catch (...) {
            if (m_open)
                (void)m_doc.document().takeUnreportedDamage();
            throw;
        }
        if (!shortBefore)
            raiseShortage();
        raiseDamage();
        return result;
    }

    QString name() const { return m_name; }
    QString fullName() const { return m_fullName.isEmpty() ? m_name : m_fullName; }
    QString path() const;
    bool isNew() const { return m_fullName.isEmpty(); }
    // Saved under fullName: the workbook takes the file's name and is no longer read-only.
    void savedAs(const QString &fullName);
    bool isSaved() const { return !m_dirty; }
    void setSaved(bool saved) { m_dirty = !saved; }
    // A cell or setting changed: Saved becomes False.
    void markChanged();
    bool isReadOnly() const { return m_readOnly; }

    // The application, null once it has gone.
    std::shared_ptr<WorkbookHost> application() const { return m_host.lock(); }
    // This workbook becomes the application's active one.
    void activate();
    bool isActive() const;

    void setObjects(std::weak_ptr<WorkbookObjects> objects) { m_objects = std::move(objects); }
    // The workbook object, and a new worksheet object for a position of the sheet list.
    ole::DispatchPtr workbookObject() const;
    ole::DispatchPtr worksheetObject(int position) const;

    ooxml::SpreadsheetDocument &document() { return m_doc; }
    int sheetCount() const { return m_doc.sheetCount(); }
    // The worksheet part at a position of the sheet list (from 0); raises when it cannot be read
    // or is no worksheet.
    ooxml::Worksheet &sheetPart(int index);
    bool isWorksheet(int index) const;
    QString sheetName(int index) const;
    // Positions in the sheet list of the worksheets (chart and dialog sheets left out); found
    // once per open, as the sheet list keeps its sheets and their kinds.
    QList<int> worksheetPositions() const;

    int activeSheet() const { return m_activeSheet; }
    void setActiveSheet(int index) { m_activeSheet = index; }

    // An attribute of the workbook protection element ("lockWindows", "lockStructure").
    bool protectionFlag(const char *attribute) const;

    // The number formats, quote prefixes and locks of the cells' formats.
    CellFormats &cellFormats();

    // The text of a shared-string entry, read from the table each time (a table of 500,000
    // texts as QStrings would take more memory than the table itself).
    QString sharedText(int index);
    // Whether the entry's text matches `matcher`, from the entry folded once per workbook.
    // Inline: a search asks this for every cell holding a shared string.
    bool sharedTextMatches(int index, const WildcardMatcher &matcher)
    {
        const ooxml::SharedStrings *strings = m_doc.sharedStrings();
        return strings ? m_folded.matches(*strings, index, matcher) : matcher.matchesFolded({});
    }
    // The folded search texts of a sheet's other cells (numbers, formulas, formatted texts),
    // brought in line with the sheet's cells and `options`.
    SearchTexts &searchTexts(const ooxml::Worksheet &sheet, WildcardMatcher::Options options);
    // Forgets every search text: formulas were rewritten outside cell writes (a sheet renamed).
    void dropSearchTexts();
    // Forgets the folded shared-string entries: a save may drop entries and renumber the rest.
    void dropSharedTexts();

    CodeProjectCache &codeProject() { return m_codeProject; }

    // The hidden rows and columns of a worksheet, read again after any change.
    const HiddenRowsColumns &hiddenRowsColumns(int sheetPosition);

    // A worksheet's selection and active cell: as the file's sheet view has them until a range
    // is activated or selected.
    SheetSelection &selection(int sheetPosition);

    // Protection elements removed by Unprotect, per worksheet position and of the workbook.
    std::map<int, RemovedProtection> &removedSheetProtection() { return m_removedSheetProtection; }
    std::optional<RemovedProtection> &removedWorkbookProtection() { return m_removedWorkbookProtection; }

    // Raises the size error once the workbook has needed more memory than it may use: some part
    // of it could not be read or changed as it should.
    void checkMemory();

private:
    void raiseDamage();
    // Raises the size error when the workbook's account has run short.
    void raiseShortage();
    // Raises the size error of the account's shortage.
    [[noreturn]] void raiseRefusal();
    // The process ran out of memory in a call on the workbook: what the call changed may be
    // incomplete, so the workbook saves nothing from now on, and the call fails with the size
    // error.
    [[noreturn]] void raiseOutOfMemory();

    std::weak_ptr<WorkbookHost> m_host;
    std::weak_ptr<WorkbookObjects> m_objects;
    ooxml::SpreadsheetDocument m_doc;
    QString m_fullName;
    QString m_name;
    bool m_readOnly = false;
    bool m_open = false;
    bool m_dirty = false;
    int m_activeSheet = 0;
    std::unique_ptr<CellFormats> m_formats;
    std::map<int, SheetSelection> m_selections;
    std::map<int, std::unique_ptr<HiddenRowsColumns>> m_hidden;
    mutable std::optional<QList<int>> m_worksheetPositions;
    FoldedSharedTexts m_folded;
    // By sheet: a sheet's texts follow its own cell summaries, so a sheet moved or added keeps
    // or starts its own, and one deleted leaves an entry that no later sheet can take for its
    // own (summary readings are numbered across sheets).
    std::map<const ooxml::Worksheet *, std::unique_ptr<SearchTexts>> m_searchTexts;
    CodeProjectCache m_codeProject;
    std::map<int, RemovedProtection> m_removedSheetProtection;
    std::optional<RemovedProtection> m_removedWorkbookProtection;
};

} // namespace sheet
