#include "sheetserver/model/TextFrame.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/ShapeTable.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/DrawingText.h"

namespace sheet {

using ooxml::Drawing;

namespace {

// The text body of a shape or table cell; created when create is set and there is none, else
// null for a shape without text.
pugi::xml_node textBody(WorkbookSession &book, const ShapeRef &ref, std::optional<Drawing> &drawing, bool create)
{
    const pugi::xml_node object = resolveShape(book, ref, drawing);
    const std::string a = ooxml::prefixFor(object, ooxml::ns::DrawingMain, ooxml::ns::DrawingMainStrict).value_or("a:");
    if (ref.cellRow > 0) {
        const pugi::xml_node cell = tableCell(object, ref.cellRow, ref.cellColumn);
        pugi::xml_node body = ooxml::drawingMlChild(cell, "txBody");
        if (!body && create)
            body = ooxml::drawingtext::createTextBody(cell, cell.first_child(), (a + "txBody").c_str(), a);
        return body;
    }
    pugi::xml_node body = Drawing::textBody(object);
    if (!body && create && Drawing::kind(object) == Drawing::Kind::Shape) {
        // txBody is the last child a shape can have.
        const std::string name = object.name();
        const std::string xdr = name.substr(0, name.find(':') == std::string::npos ? 0 : name.find(':') + 1);
        body = ooxml::drawingtext::createTextBody(object, {}, (xdr + "txBody").c_str(), a);
    }
    return body;
}

// The same text body in the Fallback of the mc:AlternateContent whose Choice holds body: the
// element with the same name and cNvPr id, so that readers of either form see one text.
pugi::xml_node fallbackTwin(pugi::xml_node body)
{
    pugi::xml_node choice;
    for (pugi::xml_node n = body.parent(); n && !choice; n = n.parent())
        if (ooxml::isElement(n, ooxml::ns::MarkupCompatibility, {}, "Choice"))
            choice = n;
    if (!choice)
        return {};
    const pugi::xml_node object = body.parent();
    if (Drawing::kind(object) != Drawing::Kind::Shape)
        return {};
    const unsigned id = Drawing::id(object);
    for (pugi::xml_node f = choice.parent().first_child(); f; f = f.next_sibling()) {
        if (!ooxml::isElement(f, ooxml::ns::MarkupCompatibility, {}, "Fallback"))
            continue;
        pugi::xml_node found;
        f.find_node([&](pugi::xml_node n) {
            if (!found && n.type() == pugi::node_element && std::string_view(n.name()) == object.name() && Drawing::id(n) == id)
                found = n;
            return bool(found);
        });
        if (found)
            return ooxml::drawingChild(found, "txBody");
    }
    return {};
}

constexpr auto kCharacters = ole::params({{"Start", 1}, {"Length", -1}});
constexpr auto kInsert = ole::params({"String"});

} // namespace

ole::Variant TextFrame::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<TextFrame>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Characters"), kCharacters,
              [](TextFrame &f, const ole::Arguments &a) {
                  const int start = a.value(kCharacters["Start"]).toInt();
                  const int length = a.value(kCharacters["Length"]).toInt();
                  return ole::Variant(ole::DispatchPtr(std::make_shared<Characters>(f.m_session, f.m_ref, start, length)));
              });
        t.get(QStringLiteral("TextRange"), {}, [](TextFrame &f, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<Characters>(f.m_session, f.m_ref, 1, -1, true)));
        });
        t.get(QStringLiteral("HasText"), {}, [](TextFrame &f, const ole::Arguments &) {
            std::optional<Drawing> drawing;
            const pugi::xml_node body = textBody(*f.m_session, f.m_ref, drawing, false);
            return ole::Variant(body && !ooxml::drawingtext::text(body).isEmpty());
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

QString Characters::range()
{
    std::optional<Drawing> drawing;
    const pugi::xml_node body = textBody(*m_session, m_ref, drawing, false);
    const QString all = body ? ooxml::drawingtext::text(body) : QString();
    const int from = std::max(0, m_start - 1);
    return all.mid(from, m_length < 0 ? -1 : m_length);
}

QString Characters::text()
{
    // The application's Characters give at most 255 characters; callers read longer texts in
    // pieces (Characters(256, 255), ...). TextRange has no such limit.
    const QString all = range();
    return m_textRange ? all : all.left(MaxCharactersText);
}

void Characters::write(const QString &text, bool insert)
{
    std::optional<Drawing> drawing;
    pugi::xml_node body = textBody(*m_session, m_ref, drawing, false);
    const QString old = body ? ooxml::drawingtext::text(body) : QString();
    const int from = std::clamp(m_start - 1, 0, int(old.size()));
    const int length = insert ? 0 : (m_length < 0 ? int(old.size()) - from : std::min(m_length, int(old.size()) - from));
    if (QStringView(old).mid(from, length) == text)
        return; // nothing changes: Saved stays as it is
    checkObjectsEditable(*m_session, m_ref.sheet,
                         insert ? QStringLiteral("Insert method of Characters class failed")
                                : QStringLiteral("Unable to set the Text property of the Characters class"),
                         resolveShape(*m_session, m_ref, drawing));
    if (!body)
        body = textBody(*m_session, m_ref, drawing, true);
    if (!body)
        raiseAppError(QStringLiteral("Unable to set the Text property of the Characters class"));
    ooxml::drawingtext::replace(body, from, length, text);
    if (const pugi::xml_node twin = fallbackTwin(body); twin && ooxml::drawingtext::text(twin) == old)
        ooxml::drawingtext::replace(twin, from, length, text);
    markShapeChanged(*m_session, *drawing);
}

ole::Variant Characters::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<Characters>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Text"), {}, [](Characters &c, const ole::Arguments &) { return ole::Variant(c.text()); });
        t.put(QStringLiteral("Text"), {}, [](Characters &c, const ole::Arguments &, const ole::Variant &v) {
            c.write(v.toString(), false);
        });
        t.get(QStringLiteral("Caption"), {}, [](Characters &c, const ole::Arguments &) { return ole::Variant(c.text()); });
        t.put(QStringLiteral("Caption"), {}, [](Characters &c, const ole::Arguments &, const ole::Variant &v) {
            c.write(v.toString(), false);
        });
        t.get(QStringLiteral("Count"), {}, [](Characters &c, const ole::Arguments &) { return ole::Variant(int(c.range().size())); });
        t.method(QStringLiteral("Insert"), kInsert, [](Characters &c, const ole::Arguments &a) {
            c.write(a.value(kInsert["String"]).toString(), true);
            return ole::Variant(true);
        });
        t.method(QStringLiteral("Delete"), {}, [](Characters &c, const ole::Arguments &) {
            c.write(QString(), false);
            return ole::Variant(true);
        });
        t.defaultMember(QStringLiteral("Text"));
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
