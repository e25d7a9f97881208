#pragma once
// A component's code (VBComponent.CodeModule): CountOfLines, Lines, DeleteLines, InsertLines.
//
// The module's stored source begins with lines the code editor never shows: a class's or
// form's VERSION line and BEGIN ... END block, and the "Attribute VB_..." lines. They are not
// part of the module's lines (line 1 is the first line after them) and are kept as they are
// whenever the lines change.

#include "sheetserver/model/WorkbookChild.h"

#include <QString>
#include <QStringList>

namespace sheet {

// A module's source split into its hidden header and its lines.
class ModuleText
{
public:
    explicit ModuleText(const QString &source);

    const QStringList &lines() const { return m_lines; }
    // Lines first..first+count-1 (from 1) joined with CR LF; raises for a first line below 1
    // or a negative count.
    QString lines(int first, int count) const;
    // Raises when the lines to delete do not all exist.
    void deleteLines(int first, int count);
    // Inserts text (CR LF, CR or LF separate its lines) before line `line`; a line past the
    // end appends.
    void insertLines(int line, const QString &text);

    // The source again: header, then the lines, each ended by CR LF.
    QString source() const;

private:
    QStringList m_header;
    QStringList m_lines;
};

class CodeModule : public WorkbookChild
{
public:
    CodeModule(std::shared_ptr<WorkbookSession> session, QString component) : WorkbookChild(std::move(session)), m_component(std::move(component)) {}

protected:
    const char *className() const override { return "CodeModule"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    // The module's text as stored now; raises for a locked project or a missing module.
    ModuleText currentText() const;

    QString m_component;
};

} // namespace sheet
