/*
 * Plays out the editor's unlock sequence over one shared EditorState: ActiveVBProject picks a
 * project, CommandBars.FindControl hands out the properties command, its Execute opens the
 * password window for a locked project, and that window, reached through Windows, takes Password
 * and then OK. The state holds projects only weakly, and a counter of opened windows lets an old
 * PasswordWindow object tell that its window was closed or replaced.
 */
#include "sheetserver/model/VBE.h"

#include "sheetserver/model/CodeProject.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/VBProject.h"
#include "sheetserver/model/WorkbookSession.h"

namespace sheet {

namespace {

// The editor's Tools > project Properties command, which asks for the password first.
constexpr int kProjectPropertiesId = 2578;

constexpr auto kFindControl = ole::params({"Type", "Id", "Tag", "Visible", "Recursive"});
constexpr auto kItem = ole::params({"Index"});

QString windowCaption(const std::shared_ptr<WorkbookSession> &project)
{
    // For a project named "Accounts" the caption is "Accounts Password"; Windows.Item compares
    // against it without regard to case.
    return CodeProject(project).name() + QStringLiteral(" Password");
}

} // namespace

std::shared_ptr<WorkbookSession> EditorState::openProject(const std::weak_ptr<WorkbookSession> &project) const
{
    // A project counts only while its session is alive and its workbook open, so a closed workbook
    // reads as no project and as no window.
    std::shared_ptr<WorkbookSession> book = project.lock();
    return book && book->isOpen() ? book : nullptr;
}

ole::Variant VBE::dispatch(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<VBE>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("ActiveVBProject"), {}, [](VBE &e, const ole::Arguments &) {
             const std::shared_ptr<WorkbookSession> book = e.m_state->openProject(e.m_state->activeProject);
             // Nothing, not an error, when no open project is active.
             return book ? ole::Variant(ole::DispatchPtr(std::make_shared<VBProject>(book))) : ole::Variant::nothing();
         }).put(QStringLiteral("ActiveVBProject"), {}, [](VBE &e, const ole::Arguments &, const ole::Variant &v) {
            // Only a VBProject object is accepted; any other value, including one that is not an
            // object, raises the invalid-argument error.
            const auto *project = v.type() == ole::Variant::Type::Dispatch ? dynamic_cast<const VBProject *>(v.toDispatch().get()) : nullptr;
            if (!project)
                raiseAppError(QStringLiteral("Invalid procedure call or argument"), HRESULT(0x800A0005));
            // Kept weakly: setting the active project does not keep its workbook session alive.
            e.m_state->activeProject = project->session();
        });
        t.get(QStringLiteral("CommandBars"), {}, [](VBE &e, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<CommandBars>(e.m_state)));
        });
        t.get(QStringLiteral("Windows"), {}, [](VBE &e, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<EditorWindows>(e.m_state)));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

ole::Variant CommandBars::dispatch(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<CommandBars>;
    static const Table table = [] {
        Table t;
        // Nothing for a control that is not there, as the application answers.
        t.method(QStringLiteral("FindControl"), kFindControl, [](CommandBars &c, const ole::Arguments &a) {
            // Only the Id argument is looked at, and only the project-properties id yields a
            // control; Type, Tag, Visible and Recursive are ignored.
            if (!a.has(kFindControl["Id"]) || a[kFindControl["Id"]].toInt() != kProjectPropertiesId)
                return ole::Variant::nothing();
            return ole::Variant(ole::DispatchPtr(std::make_shared<CommandBarControl>(c.m_state)));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

ole::Variant CommandBarControl::dispatch(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<CommandBarControl>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Id"), {}, [](CommandBarControl &, const ole::Arguments &) { return ole::Variant(kProjectPropertiesId); });
        t.method(QStringLiteral("Execute"), {}, [](CommandBarControl &c, const ole::Arguments &) {
            EditorState &state = *c.m_state;
            const std::shared_ptr<WorkbookSession> book = state.openProject(state.activeProject);
            // An unlocked or missing project opens no window, so Windows stays empty.
            if (book && CodeProject(book).isLocked()) {
                state.passwordWindow = book;
                // Each opening bumps the counter, so a PasswordWindow taken from an earlier
                // opening no longer matches and raises; the typed text starts empty.
                ++state.window;
                state.typedPassword.clear();
            }
            return ole::Variant();
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

ole::Variant EditorWindows::dispatch(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<EditorWindows>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Count"), {}, [](EditorWindows &w, const ole::Arguments &) {
            // At most one window: 1 while the password window's project is open, else 0.
            return ole::Variant(w.m_state->openProject(w.m_state->passwordWindow) ? 1 : 0);
        });
        // By position (1) or by caption.
        t.get(QStringLiteral("Item"), kItem, [](EditorWindows &w, const ole::Arguments &a) {
            const std::shared_ptr<WorkbookSession> book = w.m_state->openProject(w.m_state->passwordWindow);
            const ole::Variant &index = a[kItem["Index"]];
            const bool found = book
                && (index.type() == ole::Variant::Type::String ? index.toString().compare(windowCaption(book), Qt::CaseInsensitive) == 0
                                                                : index.toInt() == 1);
            if (!found)
                raiseBadIndex();
            // The window object remembers the counter value now current, which project() checks on
            // each later call.
            return ole::Variant(ole::DispatchPtr(std::make_shared<PasswordWindow>(w.m_state)));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

std::shared_ptr<WorkbookSession> PasswordWindow::project() const
{
    const std::shared_ptr<WorkbookSession> book = m_state->openProject(m_state->passwordWindow);
    // Raises the disconnected error once OK has closed the window, its workbook has closed, or
    // Execute has opened a newer window.
    if (!book || m_window != m_state->window)
        raiseDisconnected();
    return book;
}

ole::Variant PasswordWindow::dispatch(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<PasswordWindow>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Caption"), {}, [](PasswordWindow &w, const ole::Arguments &) {
            return ole::Variant(windowCaption(w.project()));
        });
        // What is typed into the password box replaces what it held. It is never read back.
        t.put(QStringLiteral("Password"), {}, [](PasswordWindow &w, const ole::Arguments &, const ole::Variant &v) {
            // Called only for its check, so typing into a closed window raises instead of storing
            // text.
            w.project();
            w.m_state->typedPassword = v.isEmptyNullOrNothing() ? QString() : v.toString();
        });
        // Pressing OK checks the password and closes the window; a wrong password leaves the
        // project locked, as the application's "Invalid password" does once it is dismissed.
        t.method(QStringLiteral("OK"), {}, [](PasswordWindow &w, const ole::Arguments &) {
            const std::shared_ptr<WorkbookSession> book = w.project();
            // The typed text is taken and cleared, and the window closed, before unlock runs, so
            // the window is closed whichever password was typed.
            const QString password = std::exchange(w.m_state->typedPassword, QString());
            w.m_state->passwordWindow.reset();
            return ole::Variant(CodeProject(book).unlock(password));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
