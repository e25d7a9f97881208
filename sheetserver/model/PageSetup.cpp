/*
 * Gives Worksheet.PageSetup its six header and footer properties, each read from or written into
 * the sheet's header or footer text through ooxml::HeaderFooter. kProperties ties each property
 * name to its kind and to the member of HeaderFooterSections that holds its section, so one loop
 * builds a getter and a setter for all six. A read splits the stored text and returns one section.
 * A write splits the text, replaces that section, rejoins the sections and checks the length
 * before storing.
 */
#include "sheetserver/model/PageSetup.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/HeaderFooter.h"
#include "sheetserver/ooxml/TextEscape.h"

namespace sheet {

namespace {

using Kind = ooxml::HeaderFooter::Kind;
using Section = std::string ooxml::HeaderFooterSections::*;

// One row of kProperties: a member pointer picks the left, center or right section out of a split
// header or footer.
struct SectionProperty
{
    const char *name;
    Kind kind;
    Section section;
};

constexpr SectionProperty kProperties[] = {
    {"LeftHeader", Kind::Header, &ooxml::HeaderFooterSections::left},
    {"CenterHeader", Kind::Header, &ooxml::HeaderFooterSections::center},
    {"RightHeader", Kind::Header, &ooxml::HeaderFooterSections::right},
    {"LeftFooter", Kind::Footer, &ooxml::HeaderFooterSections::left},
    {"CenterFooter", Kind::Footer, &ooxml::HeaderFooterSections::center},
    {"RightFooter", Kind::Footer, &ooxml::HeaderFooterSections::right},
};

} // namespace

ole::Variant PageSetup::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<PageSetup>;
    // Built once on first dispatch and shared by every PageSetup; the lambdas get their object
    // through the PageSetup& argument.
    static const Table table = [] {
        Table t;
        for (const SectionProperty &p : kProperties) {
            t.get(QString::fromLatin1(p.name), {}, [p](PageSetup &s, const ole::Arguments &) {
                ooxml::HeaderFooter hf(s.m_session->sheetPart(s.m_position).part());
                return ole::Variant(ooxml::textFromUtf8(ooxml::splitSections(hf.text(p.kind)).*p.section));
            });
            t.put(QString::fromLatin1(p.name), {}, [p](PageSetup &s, const ole::Arguments &, const ole::Variant &v) {
                ooxml::HeaderFooter hf(s.m_session->sheetPart(s.m_position).part());
                ooxml::HeaderFooterSections sections = ooxml::splitSections(hf.text(p.kind));
                const std::string value = ooxml::textToUtf8(v.toString());
                // An unchanged value returns early, so the part is not rewritten and the session
                // is not marked changed.
                if (sections.*p.section == value)
                    return;
                sections.*p.section = value;
                const std::string text = ooxml::joinSections(sections);
                // The limit counts characters of the whole joined header or footer, codes of all
                // three sections included, so one section may fail while a shorter one of the same
                // kind succeeds.
                if (ooxml::textFromUtf8(text).size() > MaxTextLength)
                    raiseAppError(QStringLiteral("Unable to set the %1 property of the PageSetup class").arg(QLatin1String(p.name)));
                hf.setText(p.kind, text);
                s.m_session->markChanged();
            });
        }
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
