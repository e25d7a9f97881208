/*
 * Answers a shape's text through two objects: TextFrame hands out Characters for a slice or for
 * the whole text (TextRange), and each Characters reads and rewrites that slice of the shape's
 * current text on every call instead of keeping a copy. Each class dispatches through a member
 * table built once on first use and shared by all its instances.
 */
#include "sheetserver/model/TextFrame.h"

#include "sheetserver/model/Errors.h"

#include <algorithm>

namespace sheet {

namespace {

// The defaults Start 1 and Length -1 make Characters with no arguments the whole text.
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
                  // Start and Length go into the object unchecked; range() and write() clamp them
                  // against the text as it is at each call.
                  const int start = a.value(kCharacters["Start"]).toInt();
                  const int length = a.value(kCharacters["Length"]).toInt();
                  return ole::Variant(ole::DispatchPtr(std::make_shared<Characters>(f.m_session, f.m_ref, start, length)));
              });
        t.get(QStringLiteral("TextRange"), {}, [](TextFrame &f, const ole::Arguments &) {
            // TextRange is a Characters over the whole text with its 255-character cut turned off.
            return ole::Variant(ole::DispatchPtr(std::make_shared<Characters>(f.m_session, f.m_ref, 1, -1, true)));
        });
        t.get(QStringLiteral("HasText"), {}, [](TextFrame &f, const ole::Arguments &) {
            return ole::Variant(!shapeText(f.m_session, f.m_ref).isEmpty());
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

QString Characters::range()
{
    const QString all = shapeText(m_session, m_ref);
    // Start 1 is offset 0, and a Start of 0 or below clamps to 0; for "Hello", Start 2 Length 3
    // gives "ell", and a Start past the end gives an empty text.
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
    const QString old = shapeText(m_session, m_ref);
    // Both ends are clamped to the current text: for "Hello", Start 2 Length 10 gives from 1 and
    // length 4, replacing "ello"; with insert, Start 3 gives length 0, so the text goes in before
    // "llo".
    const int from = std::clamp(m_start - 1, 0, int(old.size()));
    const int length = insert ? 0 : (m_length < 0 ? int(old.size()) - from : std::min(m_length, int(old.size()) - from));
    if (QStringView(old).mid(from, length) == text)
        return; // nothing changes: Saved stays as it is
    replaceShapeText(m_session, m_ref, from, length, text,
                     insert ? QStringLiteral("Insert method of Characters class failed")
                            : QStringLiteral("Unable to set the Text property of the Characters class"));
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
        // Count is the length of the whole range, not cut to 255 as Text is.
        t.get(QStringLiteral("Count"), {}, [](Characters &c, const ole::Arguments &) { return ole::Variant(int(c.range().size())); });
        t.method(QStringLiteral("Insert"), kInsert, [](Characters &c, const ole::Arguments &a) {
            c.write(a.value(kInsert["String"]).toString(), true);
            return ole::Variant(true);
        });
        t.method(QStringLiteral("Delete"), {}, [](Characters &c, const ole::Arguments &) {
            // Delete writes an empty text over the range; on a range that is already empty the
            // comparison in write() makes it do nothing.
            c.write(QString(), false);
            return ole::Variant(true);
        });
        t.defaultMember(QStringLiteral("Text"));
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
