/*
 * Answers a workbook's code project from its session: name and lock state come from a CodeProject
 * built fresh on each read, the file name from the session itself.
 */
#include "sheetserver/model/VBProject.h"

#include "sheetserver/model/CodeProject.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/VBComponents.h"
#include "sheetserver/model/WorkbookSession.h"

namespace sheet {

ole::Variant VBProject::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<VBProject>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Name"), {}, [](VBProject &p, const ole::Arguments &) {
            return ole::Variant(CodeProject(p.m_session).name());
        });
        // The workbook's file; a workbook never saved has none yet. Programs tell projects of
        // the same name apart by it.
        t.get(QStringLiteral("FileName"), {}, [](VBProject &p, const ole::Arguments &) {
            // A workbook never saved raises "Path not found" instead of returning an empty name.
            if (p.m_session->isNew())
                raiseAppError(QStringLiteral("Path not found"), HRESULT(0x800A004C));
            return ole::Variant(p.m_session->fullName());
        });
        // vbext_pp_none 0, vbext_pp_locked 1.
        t.get(QStringLiteral("Protection"), {}, [](VBProject &p, const ole::Arguments &) {
            // 1 while the project is locked for viewing, 0 otherwise.
            return ole::Variant(CodeProject(p.m_session).isLocked() ? 1 : 0);
        });
        t.get(QStringLiteral("VBComponents"), {}, [](VBProject &p, const ole::Arguments &) {
            // The components share this session, so they see the same workbook's project.
            return ole::Variant(ole::DispatchPtr(std::make_shared<VBComponents>(p.m_session)));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
