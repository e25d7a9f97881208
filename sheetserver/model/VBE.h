#pragma once
// The code editor (Application.VBE), as far as a program unlocks a project locked for viewing
// through it: the editor's ActiveVBProject, the project-properties command found by its
// control id among the CommandBars, and the project-password window that command opens.
//
// The server shows no windows. The password window is an object instead: while it is open it
// is the one item of VBE.Windows, titled with the project's name and " Password"; a program
// types into its password box (Password) and presses its OK button (OK). The right password
// unlocks the project for the rest of its workbook's session; a wrong one leaves it locked.
// Either way the window closes. docs/sheetserver-automation.md describes this for clients.

#include "sheetserver/model/ModelObject.h"

#include <QString>

#include <memory>

namespace sheet {

class WorkbookSession;

// What the editor remembers for as long as the application runs.
struct EditorState
{
    std::weak_ptr<WorkbookSession> activeProject;
    // The project whose password window is open (expired: no window).
    std::weak_ptr<WorkbookSession> passwordWindow;
    int window = 0; // counts the windows opened, so that an old window's object stays closed
    QString typedPassword;

    std::shared_ptr<WorkbookSession> openProject(const std::weak_ptr<WorkbookSession> &project) const;
};

// The editor's objects: each answers from the one state the application keeps.
class EditorObject : public ModelObject
{
public:
    explicit EditorObject(std::shared_ptr<EditorState> state) : m_state(std::move(state)) {}

protected:
    std::shared_ptr<EditorState> m_state;
};

class VBE : public EditorObject
{
public:
    using EditorObject::EditorObject;

protected:
    const char *className() const override { return "VBE"; }
    ole::Variant dispatch(const ole::Invocation &invocation) override;
};

// VBE.CommandBars: FindControl knows the project-properties command only.
class CommandBars : public EditorObject
{
public:
    using EditorObject::EditorObject;

protected:
    const char *className() const override { return "CommandBars"; }
    ole::Variant dispatch(const ole::Invocation &invocation) override;
};

// The project-properties command: for a locked ActiveVBProject, Execute opens the password
// window; otherwise it would show the properties, which this server has not got, so it does
// nothing.
class CommandBarControl : public EditorObject
{
public:
    using EditorObject::EditorObject;

protected:
    const char *className() const override { return "CommandBarControl"; }
    ole::Variant dispatch(const ole::Invocation &invocation) override;
};

// VBE.Windows: the password window while it is open, else nothing.
class EditorWindows : public EditorObject
{
public:
    using EditorObject::EditorObject;

protected:
    const char *className() const override { return "Windows"; }
    ole::Variant dispatch(const ole::Invocation &invocation) override;
};

class PasswordWindow : public EditorObject
{
public:
    explicit PasswordWindow(std::shared_ptr<EditorState> state) : EditorObject(std::move(state)), m_window(m_state->window) {}

protected:
    const char *className() const override { return "Window"; }
    ole::Variant dispatch(const ole::Invocation &invocation) override;

private:
    // The project of the open window; raises once the window has closed.
    std::shared_ptr<WorkbookSession> project() const;

    int m_window;
};

} // namespace sheet
