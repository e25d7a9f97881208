/*
 * Exposes a workbook's code components: VBComponents counts and looks them up through a
 * CodeProject built from the session on each call, and hands out VBComponent objects that keep
 * only the component's name, resolving it again through CodeProject whenever Type is read.
 */
#include "sheetserver/model/VBComponents.h"

#include "sheetserver/model/CodeModule.h"
#include "sheetserver/model/CodeProject.h"
#include "sheetserver/model/WorkbookSession.h"

namespace sheet {

namespace {

constexpr auto kItem = ole::params({"Index"});

} // namespace

ole::Variant VBComponents::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<VBComponents>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Count"), {}, [](VBComponents &c, const ole::Arguments &) {
            return ole::Variant(int(CodeProject(c.m_session).components().size()));
        });
        t.get(QStringLiteral("Item"), kItem, [](VBComponents &c, const ole::Arguments &a) {
            CodeProject project(c.m_session);
            // The index is passed on as given; the new object keeps only the found component's
            // name.
            const CodeProject::Component &component = project.component(a[kItem["Index"]]);
            return ole::Variant(ole::DispatchPtr(std::make_shared<VBComponent>(c.m_session, component.name)));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

ole::Variant VBComponent::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<VBComponent>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Name"), {}, [](VBComponent &c, const ole::Arguments &) { return ole::Variant(c.m_name); });
        // vbext_ct_StdModule 1, ClassModule 2, MSForm 3, Document 100.
        t.get(QStringLiteral("Type"), {}, [](VBComponent &c, const ole::Arguments &) {
            CodeProject project(c.m_session);
            // Looked up anew by name on each read, so the type is that of the project as it stands
            // now.
            return ole::Variant(project.component(ole::Variant(c.m_name)).type);
        });
        t.get(QStringLiteral("CodeModule"), {}, [](VBComponent &c, const ole::Arguments &) {
            // The code module is tied to the same session and name, not to this object.
            return ole::Variant(ole::DispatchPtr(std::make_shared<CodeModule>(c.m_session, c.m_name)));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
