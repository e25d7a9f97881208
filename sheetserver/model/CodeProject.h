#pragma once
// A workbook's code project as the editor's objects (VBProject, VBComponents, CodeModule) see it.
//
// The project is parsed once per workbook and kept beside it; every change goes into that one
// parsed project and straight back into the package (as a replaced xl/vbaProject.bin), so any
// number of project, component and module objects of one workbook see the same state and a
// save needs nothing from them.
//
// A workbook without a code project (.xlsx) shows what the application shows for one: the
// project "VBAProject" with a document module for the workbook and each worksheet, all without
// code. Such modules refuse new code: a macro-free package cannot carry it.

#include "sheetserver/ooxml/VbaProject.h"

#include "platform/CodePages.h"
#include "platform/ole/Variant.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace sheet {

class WorkbookSession;

// The project as one call sees it.
class CodeProject
{
public:
    struct Component
    {
        QString name;
        int type = ooxml::VbaProject::Document;
        int module = -1; // index into the project's modules; -1 for a module without code
    };

    // The workbook's project, parsed on first use; the application's error when its part is
    // broken.
    explicit CodeProject(const std::shared_ptr<WorkbookSession> &book);

    bool hasProject() const { return m_project != nullptr; }
    QString name() const;
    bool isLocked() const { return m_project && m_project->isLocked(); }
    // Unlocks a locked project for the rest of the workbook's session when the password is the
    // project's (see VbaProject::unlock); true when the project is not locked afterwards.
    bool unlock(const QString &password);
    // Raises the editor's "project is protected" error for a locked project. A locked project
    // still lists its components; only their code is refused.
    void checkUnlocked() const;

    const std::vector<Component> &components() const { return m_components; }
    // The component at a 1-based index or with a name (without regard to case); raises
    // "Subscript out of range" when there is none.
    const Component &component(const ole::Variant &index) const;
    const Component *componentNamed(const QString &name) const;

    // A module's whole source (attribute lines included) as text.
    QString source(const Component &component) const;
    // Stores a module's new source in the package and marks the workbook changed; refuses
    // for a module without code (see the file comment).
    void setSource(const Component &component, const QString &source);

private:
    QString decode(const QByteArray &bytes) const;

    WorkbookSession &m_session;
    std::string m_entry;
    std::shared_ptr<ooxml::VbaProject> m_project; // null: the workbook has no code project
    platform::TextEncoding m_encoding;
    std::vector<Component> m_components;
};

} // namespace sheet
