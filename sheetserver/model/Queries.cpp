/*
 * Serves Workbook.Queries and WorkbookQuery objects over the section text of the workbook's data
 * mashup. Each call decodes the mashup afresh with mashupOf and finds members by case-insensitive
 * name through memberNamed, so a WorkbookQuery holds only its name and sees later changes. Add
 * appends a shared member, and the Formula setter splices new text between the member's formula
 * offsets. Both go through storeSection, which reparses the new text and raises unless the member
 * list and the changed formula read back as intended. Delete cuts the member's whole span and
 * stores the section directly; each successful write marks the session changed.
 */
#include "sheetserver/model/Queries.h"

#include "sheetserver/model/Connections.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/DataMashup.h"

#include <memory>
#include <optional>

namespace sheet {

namespace {

const QString ObjectError = QStringLiteral("Application-defined or object-defined error");

// Takes the length from the view, so the text need not be null-terminated.
QString fromUtf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The workbook's mashup, decoded; null when the workbook has no queries at all.
std::unique_ptr<ooxml::DataMashup> mashupOf(WorkbookSession &book)
{
    // A workbook without the mashup part gives null; a part that fails to load raises with the
    // loader's message instead.
    ooxml::XmlPart *part = ooxml::DataMashup::find(book.document());
    if (!part)
        return nullptr;
    auto mashup = std::make_unique<ooxml::DataMashup>(*part);
    if (const ooxml::Result r = mashup->load(); !r)
        raiseAppError(r.message());
    return mashup;
}

std::optional<ooxml::SectionMember> memberNamed(const std::string &section, const QString &name)
{
    // The first member whose name matches case-insensitively wins; m can be moved out because the
    // member list is a temporary owned by the loop.
    for (ooxml::SectionMember &m : ooxml::sectionMembers(section))
        if (fromUtf8(m.name).compare(name, Qt::CaseInsensitive) == 0)
            return std::move(m);
    return std::nullopt;
}

// Stores a new section after checking that it reads back as meant: the member called name
// with formula, and every other member as it was. A formula that would end its member early
// (a stray ";") or swallow the next one is refused.
void storeSection(WorkbookSession &book, ooxml::DataMashup &mashup, std::string section, const QString &name, const QString &formula,
                  std::vector<std::string> expectedNames)
{
    // Comparing the names in order catches a stray ";" that splits the member (an extra name) and
    // a formula that swallows the next member (a name missing).
    std::vector<std::string> names;
    const std::vector<ooxml::SectionMember> members = ooxml::sectionMembers(section);
    for (const ooxml::SectionMember &m : members)
        names.push_back(m.name);
    const auto changed = memberNamed(section, name);
    // The formula is compared against the trimmed argument, which is what Add and the Formula
    // setter write.
    if (names != expectedNames || !changed ||
        fromUtf8(std::string_view(section).substr(changed->formulaBegin, changed->formulaEnd - changed->formulaBegin)) != formula.trimmed())
        raiseAppError(ObjectError);
    // The mashup gets the new section only after every check has passed.
    if (const ooxml::Result r = mashup.setSection(std::move(section)); !r)
        raiseAppError(r.message());
    book.markChanged();
}

std::vector<std::string> memberNames(const std::string &section)
{
    std::vector<std::string> names;
    for (const ooxml::SectionMember &m : ooxml::sectionMembers(section))
        names.push_back(m.name);
    return names;
}

constexpr auto kItem = ole::params({"Index"});
constexpr auto kAdd = ole::params({"Name", "Formula", "Description"});

} // namespace

ole::Variant Queries::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<Queries>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Count"), {}, [](Queries &q, const ole::Arguments &) {
            const auto mashup = mashupOf(*q.m_session);
            // Count decodes the whole mashup on each read; a workbook without one counts zero
            // queries.
            return ole::Variant(mashup ? int(ooxml::sectionMembers(mashup->section()).size()) : 0);
        });
        t.get(QStringLiteral("Item"), kItem, [](Queries &q, const ole::Arguments &a) {
            const auto mashup = mashupOf(*q.m_session);
            const std::vector<std::string> names = mashup ? memberNames(mashup->section()) : std::vector<std::string>();
            // itemPosition turns the Index argument into a position, given the count and a
            // callback that yields each member's name.
            const QString found = fromUtf8(names[std::size_t(
                itemPosition(qsizetype(names.size()), [&](qsizetype i) { return fromUtf8(names[std::size_t(i)]); }, a[kItem["Index"]]))]);
            // The object carries the member's name as stored, not the spelling used in Index.
            return ole::Variant(ole::DispatchPtr(std::make_shared<WorkbookQuery>(q.m_session, found)));
        });
        t.method(QStringLiteral("Add"), kAdd,
                 [](Queries &q, const ole::Arguments &a) {
                     const QString name = a.value(kAdd["Name"]).toString(), formula = a.value(kAdd["Formula"]).toString();
                     // A workbook without queries has no mashup to add to; making one is the
                     // application's business.
                     const auto mashup = mashupOf(*q.m_session);
                     // A blank name, a blank formula or a workbook without a mashup all raise the
                     // generic object error.
                     if (!mashup || name.trimmed().isEmpty() || formula.trimmed().isEmpty())
                         raiseAppError(ObjectError);
                     std::string section = mashup->section();
                     // Duplicates are found case-insensitively, so "Sales" is refused when "sales"
                     // exists.
                     if (memberNamed(section, name))
                         raiseAppError(QStringLiteral("A query with the name '%1' already exists.").arg(name));
                     std::vector<std::string> names = memberNames(section);
                     // The expected list is the current names with the new one last, matching
                     // where the text is appended.
                     names.push_back(name.toStdString());
                     // The member goes at the end after a blank line, with the formula trimmed: a
                     // formula " 1 " is written as "= 1;".
                     section += "\r\n\r\nshared " + ooxml::sectionName(name.toStdString()) + " = " + formula.trimmed().toStdString() + ";";
                     storeSection(*q.m_session, *mashup, std::move(section), name, formula, std::move(names));
                     return ole::Variant(ole::DispatchPtr(std::make_shared<WorkbookQuery>(q.m_session, name)));
                 });
        return t;
    }();
    return table.invoke(*this, invocation);
}

ole::Variant WorkbookQuery::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<WorkbookQuery>;
    // The query as the mashup has it now; one deleted since is gone for good.
    static const auto lookUp = [](WorkbookQuery &q, std::unique_ptr<ooxml::DataMashup> &mashup) {
        // The mashup is handed back through the out parameter because the member's offsets index
        // its section text, which callers read after the lookup.
        mashup = mashupOf(*q.m_session);
        const auto member = mashup ? memberNamed(mashup->section(), q.m_name) : std::nullopt;
        // No mashup, or no member with the name, raises the disconnected error.
        if (!member)
            raiseDisconnected();
        return *member;
    };
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Name"), {}, [](WorkbookQuery &q, const ole::Arguments &) {
            std::unique_ptr<ooxml::DataMashup> mashup;
            return ole::Variant(fromUtf8(lookUp(q, mashup).name));
        });
        t.get(QStringLiteral("Formula"), {}, [](WorkbookQuery &q, const ole::Arguments &) {
            std::unique_ptr<ooxml::DataMashup> mashup;
            const ooxml::SectionMember m = lookUp(q, mashup);
            return ole::Variant(fromUtf8(std::string_view(mashup->section()).substr(m.formulaBegin, m.formulaEnd - m.formulaBegin)));
        }).put(QStringLiteral("Formula"), {}, [](WorkbookQuery &q, const ole::Arguments &, const ole::Variant &v) {
            std::unique_ptr<ooxml::DataMashup> mashup;
            const ooxml::SectionMember m = lookUp(q, mashup);
            const std::string &old = mashup->section();
            // The new formula is trimmed before comparing, so setting the same text with extra
            // spaces writes nothing and leaves the book unmarked.
            const std::string formula = v.toString().trimmed().toStdString();
            if (old.compare(m.formulaBegin, m.formulaEnd - m.formulaBegin, formula) == 0)
                return;
            // Only the formula range is replaced; the member's name and every other member keep
            // their exact text.
            std::string section = old.substr(0, m.formulaBegin) + formula + old.substr(m.formulaEnd);
            // The expected names come from the unchanged section; the untrimmed value is passed,
            // and storeSection trims it for the comparison.
            storeSection(*q.m_session, *mashup, std::move(section), q.m_name, v.toString(), memberNames(old));
        });
        t.method(QStringLiteral("Delete"), {}, [](WorkbookQuery &q, const ole::Arguments &) {
            std::unique_ptr<ooxml::DataMashup> mashup;
            const ooxml::SectionMember m = lookUp(q, mashup);
            std::string section = mashup->section();
            // Erases from m.begin to m.end, the member's whole span and not only its formula; no
            // read-back check runs, since nothing is added.
            section.erase(m.begin, m.end - m.begin);
            if (const ooxml::Result r = mashup->setSection(std::move(section)); !r)
                raiseAppError(r.message());
            q.m_session->markChanged();
            return ole::Variant();
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
