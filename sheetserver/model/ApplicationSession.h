#pragma once
// The application below its automation objects: the state that lives as long as the process
// (never written into a workbook), the open workbooks with the active one, and the add-in list.
// The application object and its children (Workbooks, AddIns, ErrorCheckingOptions,
// ReplaceFormat) share one session, and the workbooks reach it as their WorkbookHost.
//
// Each open workbook belongs to the client connection whose Workbooks.Open or Add made it, and
// closes unsaved when that connection ends (closeWorkbooksOf): what a killed program had changed
// and not saved is never handed to the next one. Another connection that opens the same file
// while the first one lives is handed the same workbook, as the application hands one open
// workbook to all its clients, but the workbook stays the opener's: it closes when the opener
// goes, under the other's objects too, which then answer that they are disconnected.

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

    // Open workbooks in opening order; the active one (null when none is open).
    const std::vector<std::shared_ptr<Workbook>> &workbooks() const { return m_workbooks; }
    std::shared_ptr<Workbook> activeWorkbook() const { return m_active.lock(); }
    // The active workbook's session (null when none is open).
    std::shared_ptr<WorkbookSession> activeSession() const;
    void activate(const std::shared_ptr<Workbook> &workbook);

    // Workbooks.Open and Workbooks.Add.
    std::shared_ptr<Workbook> openWorkbook(const QString &fileName, bool readOnly, const ole::Variant &password);
    std::shared_ptr<Workbook> addWorkbook();
    // Closes every workbook without saving (Quit, and the end of the process).
    void closeAll();
    // Closes without saving every workbook that connection opened (its client has gone).
    void closeWorkbooksOf(quint64 connection);

    // What the workbooks ask of the application.
    void activate(const WorkbookSession &session) override;
    bool isActive(const WorkbookSession &session) const override;
    bool isOtherWorkbookNamed(const WorkbookSession &session, const QString &name) const override;
    // A workbook closed: it leaves the list (the previous one becomes active).
    void workbookClosed(const WorkbookSession &session) override;

    // The add-ins of $XDG_CONFIG_HOME/zandrel/sheetserver-addins.ini, read on first use.
    std::vector<AddInEntry> &addIns();
    void saveAddIns();

    // A private folder of this process for new workbooks' packages (made on first use).
    QString scratchFolder();

private:
    // The workbook is open now, opened by the calling connection.
    void opened(const std::shared_ptr<Workbook> &book);

    std::function<quint64()> m_connection;
    State m_state;
    FindCriteriaMemory m_findCriteria;
    CellFill m_replaceFormat;
    std::vector<std::shared_ptr<Workbook>> m_workbooks;
    std::map<const Workbook *, quint64> m_openedBy; // the connection that opened each open workbook
    std::weak_ptr<Workbook> m_active;
    int m_newBooks = 0;
    bool m_addInsRead = false;
    std::vector<AddInEntry> m_addIns;
    QString m_scratch;
};

// The add-in list's file.
QString addInsFileName();

} // namespace sheet
