#pragma once
// The root object: the application's members; its state, the open workbooks and the add-in list
// are the session's, which its children share.

#include "sheetserver/model/ApplicationSession.h"
#include "sheetserver/model/ModelObject.h"

#include <QString>

#include <functional>
#include <memory>

namespace sheet {

struct EditorState;

// What the process around the model does for it (the automation server in sheetserver; nothing
// in-process).
struct ApplicationHost
{
    // Visible was set: a visible application stays when its last client goes.
    std::function<void(bool visible)> visibleChanged;
    // Quit: true when the process ends once the call has returned (every workbook is then
    // closed); false when other clients still use it, whose workbooks stay open.
    std::function<bool()> quit;
    // The client connection whose call is running (0, or none given: no connections, as in a
    // server in the client's own process). A workbook belongs to the connection that opened it.
    std::function<quint64()> connection;
};

class Application : public ModelObject
{
public:
    explicit Application(ApplicationHost host = {});
    ~Application() override;

    const std::shared_ptr<ApplicationSession> &session() const { return m_session; }
    const ApplicationHost &host() const { return m_host; }
    QString version() const;

    using State = ApplicationSession::State;
    State &state() { return m_session->state(); }
    std::shared_ptr<Workbook> activeWorkbook() const { return m_session->activeWorkbook(); }
    std::shared_ptr<WorkbookSession> activeSession() const { return m_session->activeSession(); }
    void closeAll() { m_session->closeAll(); }
    // A client has gone: the workbooks its connection opened close without saving.
    void connectionEnded(quint64 connection) { m_session->closeWorkbooksOf(connection); }
    // What the code editor (VBE) remembers, made on first use.
    const std::shared_ptr<EditorState> &editor();

protected:
    const char *className() const override { return "Application"; }
    ole::Variant dispatch(const ole::Invocation &invocation) override;

private:
    ApplicationHost m_host;
    std::shared_ptr<ApplicationSession> m_session;
    std::shared_ptr<EditorState> m_editor; // made when a client first asks for the code editor
};

} // namespace sheet
