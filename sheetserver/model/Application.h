#pragma once
// The root object: application state that lives as long as the process (never written into a
// workbook), the open workbooks, the active workbook and the add-in list.

#include "sheetserver/model/CellSearch.h"
#include "sheetserver/model/FindCriteria.h"
#include "sheetserver/model/ModelObject.h"
#include "sheetserver/model/WorkbookSession.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace sheet {

class Workbook;

// What the process around the model does for it (the automation server in sheetserver; nothing
// in-process).
struct ApplicationHost
{
    // Visible was set: a visible application stays when its last client goes.
    std::function<void(bool visible)> visibleChanged;
    // Quit: true when the process ends once the call has returned (every workbook is then
    // closed); false when other clients still use it, whose workbooks stay open.
    std::function<bool()> quit;
};

struct AddInEntry
{
    QString name;
    QString fullName;
    bool installed = false;
};

class Application : public ModelObject, public WorkbookHost
{
public:
    explicit Application(ApplicationHost host = {});
    ~Application() override;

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
    // What Find and Replace remember between calls, for the whole process.
    FindCriteriaMemory &findCriteria() override { return m_findCriteria; }
    // ReplaceFormat: the fill that Replace gives changed cells when asked to.
    CellFill &replaceFormat() override { return m_replaceFormat; }
    const ApplicationHost &host() const { return m_host; }

    QString version() const;

    // Open workbooks in opening order; the active one (null when none is open).
    const std::vector<std::shared_ptr<Workbook>> &workbooks() const { return m_workbooks; }
    std::shared_ptr<Workbook> activeWorkbook() const { return m_active.lock(); }
    void activate(const std::shared_ptr<Workbook> &workbook);
    // The active workbook's session (null when none is open).
    std::shared_ptr<WorkbookSession> activeSession() const;

    // Workbooks.Open and Workbooks.Add.
    std::shared_ptr<Workbook> openWorkbook(const QString &fileName, bool readOnly, const ole::Variant &password);
    std::shared_ptr<Workbook> addWorkbook();
    // What the workbooks ask of the application.
    void activate(const WorkbookSession &session) override;
    bool isActive(const WorkbookSession &session) const override;
    bool isOtherWorkbookNamed(const WorkbookSession &session, const QString &name) const override;
    // A workbook closed: it leaves the list (the previous one becomes active).
    void workbookClosed(const WorkbookSession &session) override;
    // Closes every workbook without saving (Quit, and the end of the process).
    void closeAll();

    // The add-ins of $XDG_CONFIG_HOME/zandrel/sheetserver-addins.ini, read on first use.
    std::vector<AddInEntry> &addIns();
    void saveAddIns();

    // A private folder of this process for new workbooks' packages (made on first use).
    QString scratchFolder();

protected:
    const char *className() const override { return "Application"; }
    ole::Variant dispatch(const ole::Invocation &invocation) override;

private:
    ApplicationHost m_host;
    State m_state;
    FindCriteriaMemory m_findCriteria;
    CellFill m_replaceFormat;
    std::vector<std::shared_ptr<Workbook>> m_workbooks;
    std::weak_ptr<Workbook> m_active;
    int m_newBooks = 0;
    bool m_addInsRead = false;
    std::vector<AddInEntry> m_addIns;
    QString m_scratch;
};

// The add-in list's file.
QString addInsFileName();

} // namespace sheet
