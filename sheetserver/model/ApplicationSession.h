#pragma once
// The application below its automation objects: the state that lives as long as the process
// (never written into a workbook), the open workbooks with the active one, and the add-in list.
// The application object and its children (Workbooks, AddIns, ErrorCheckingOptions,
// ReplaceFormat) share one session, and the workbooks reach it as their WorkbookHost.
//
// Each open workbook belongs to the client connection whose Workbooks.Open or Add made it, and
// closes unsaved when that connection ends (closeWorkbooksOf): what a killed program had changed
// and not saved is never handed to the next one.
//
// Each connection works on its workbooks as if it had an application instance of its own: its
// ActiveWorkbook (with ActiveSheet, ActiveCell, Selection), Open and the one-name-at-a-time rule
// cover only the workbooks it opened. A file that another connection holds open for change is
// opened again, as a second instance finds it: a workbook of its own, read-only, from the file's
// bytes on disk. So two programs sharing the server never work on one workbook object.
//
// The Workbooks list still shows every connection's workbooks (the caller's first), as the
// application shows all its workbooks to every client: a program that asks the application to
// quit must see unsaved work of any client, and one that imports the open workbooks' names must
// see them. Another connection's workbook answers what it is (names, Saved) but takes no change
// and no save from the caller, and closes for it only when it is saved, since then closing it
// loses nothing. A file held only read-only elsewhere opens for change as usual, as the
// application locks only what it may write.
//
// Without connections (the in-process client) everything belongs to connection 0: one instance,
// whose second open of a file is handed the workbook it has open.

#include "sheetserver/model/CellSearch.h"
#include "sheetserver/model/FindCriteria.h"
#include "sheetserver/model/WorkbookSession.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace sheet {

class Workbook;

struct AddInEntry
{
    QString name;
    QString fullName;
    bool installed = false;
};

class ApplicationSession : public WorkbookHost, public std::enable_shared_from_this<ApplicationSession>
{
public:
    // connection: the client connection whose call is running (see ApplicationHost); none: every
    // workbook is the in-process client's.
    explicit ApplicationSession(std::function<quint64()> connection = {});
    // Closes every workbook without saving and removes the scratch folder.
    ~ApplicationSession();
    ApplicationSession(const ApplicationSession &) = delete;
    ApplicationSession &operator=(const ApplicationSession &) = delete;

    // Application state with the application's defaults.
    struct State
    {
        bool visible = false;
        bool displayAlerts = true;
        bool screenUpdating = true;
        bool enableEvents = true;
        bool enableAutoRecover = true;
        int automationSecurity = 1; // msoAutomationSecurityLow for an automated instance
        int applicationSecurity = 1;
        bool askToUpdateLinks = true;
        int calculation = -4105; // automatic
        bool calculateBeforeSave = true;
        bool backgroundChecking = true;
    };
    State &state() { return m_state; }
    FindCriteriaMemory &findCriteria() override { return m_findCriteria; }
    CellFill &replaceFormat() override { return m_replaceFormat; }

    // The calling connection's open workbooks in opening order; its active one (null when it
    // has none open).
    std::vector<std::shared_ptr<Workbook>> workbooks() const;
    // What Workbooks lists: the caller's own workbooks, then every other connection's, each in
    // opening order. The application shows all its workbooks to every client, and a check that
    // must never lose work (no unsaved workbook before Quit) has to see them all; only the
    // caller's own come first, so that Item by name finds its own.
    std::vector<std::shared_ptr<Workbook>> listedWorkbooks() const;
    std::shared_ptr<Workbook> activeWorkbook() const;
    // The active workbook's session (null when none is open).
    std::shared_ptr<WorkbookSession> activeSession() const;

    // Workbooks.Open and Workbooks.Add, for the calling connection. Open hands back the
    // caller's own workbook of that file when it has one open, and opens the file read-only
    // when another connection holds it for change.
    std::shared_ptr<Workbook> openWorkbook(const QString &fileName, bool readOnly, const ole::Variant &password);
    std::shared_ptr<Workbook> addWorkbook();
    // Closes every workbook without saving (Quit, and the end of the process).
    void closeAll();
    // Closes without saving every workbook that connection opened (its client has gone, or
    // closed all its workbooks).
    void closeWorkbooksOf(quint64 connection);
    // The connection whose call is running (0 without connections).
    quint64 callingConnection() const;

    // What the workbooks ask of the application.
    void activate(const WorkbookSession &session) override;
    bool isActive(const WorkbookSession &session) const override;
    bool isOtherWorkbookNamed(const WorkbookSession &session, const QString &name) const override;
    // A workbook closed: it leaves the list (the previous one becomes active).
    void workbookClosed(const WorkbookSession &session) override;
    bool isCallersOwn(const WorkbookSession &session) const override;

    // The add-ins of $XDG_CONFIG_HOME/zandrel/sheetserver-addins.ini, read on first use.
    std::vector<AddInEntry> &addIns();
    void saveAddIns();

    // A private folder of this process for new workbooks' packages (made on first use).
    QString scratchFolder();

private:
    struct OpenBook
    {
        std::shared_ptr<Workbook> book;
        quint64 connection; // the one that opened it
    };

    // The workbook is open now, opened by the calling connection, and its active one.
    void opened(const std::shared_ptr<Workbook> &book);
    std::vector<OpenBook>::const_iterator find(const WorkbookSession &session) const;
    // The connection that opened the workbook of that session (0 when it is not in the list).
    quint64 ownerOf(const WorkbookSession &session) const;
    // That connection's workbook of the file at canonical, or null.
    std::shared_ptr<Workbook> openFileOf(quint64 connection, const QString &canonical) const;
    // Whether a connection other than `connection` holds the file at canonical open for change.
    bool heldForChangeByOther(quint64 connection, const QString &canonical) const;

    std::function<quint64()> m_connection;
    State m_state;
    FindCriteriaMemory m_findCriteria;
    CellFill m_replaceFormat;
    std::vector<OpenBook> m_workbooks; // every connection's, in opening order
    std::map<quint64, std::weak_ptr<Workbook>> m_active; // each connection's active workbook
    int m_newBooks = 0;
    bool m_addInsRead = false;
    std::vector<AddInEntry> m_addIns;
    QString m_scratch;
};

// The add-in list's file.
QString addInsFileName();

} // namespace sheet
