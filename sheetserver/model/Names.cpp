/*
 * Answers Workbook.Names with Count, Parent and Item. Item finds a definedName element by
 * one-based index, by shown name or by its formula, and wraps it in a new Name that shares the
 * session. Each call reads the workbook part's definedNames again, so indexes and counts follow
 * the part's current order.
 */
#include "sheetserver/model/Names.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/Name.h"
#include "sheetserver/model/WorkbookSession.h"

namespace sheet {

namespace {

// The definedName element an Item index or name picks; null when none does. A name without a
// sheet that no workbook-level name has is looked for among the active sheet's own names, as
// the application resolves it.
pugi::xml_node find(WorkbookSession &book, const ole::Variant &index)
{
    const std::vector<ooxml::DefinedName> names = book.document().workbook().definedNames();
    // Any index that is not text is taken as a number: 2 picks the second element, and 0 or a
    // number past the end gives a null node.
    if (index.type() != ole::Variant::Type::String) {
        const int i = index.toInt();
        return i >= 1 && std::size_t(i) <= names.size() ? names[std::size_t(i - 1)].node : pugi::xml_node();
    }
    const QString wanted = index.toString();
    for (const ooxml::DefinedName &n : names)
        if (Name::displayName(book, n.node).compare(wanted, Qt::CaseInsensitive) == 0)
            return n.node;
    // A name with no "!" that matched no shown name may be one of the active sheet's own names.
    // For example, "Rate" finds "Sheet1!Rate" when Sheet1 is active, because section(-1) keeps the
    // text after the last "!".
    if (!wanted.contains(QLatin1Char('!'))) {
        for (const ooxml::DefinedName &n : names) {
            const QString shown = Name::displayName(book, n.node);
            if (n.localSheetId == book.activeSheet()
                && shown.section(QLatin1Char('!'), -1).compare(wanted, Qt::CaseInsensitive) == 0)
                return n.node;
        }
    }
    return {};
}

constexpr auto kItem = ole::params({"Index", "IndexLocal", "RefersTo"});

} // namespace

ole::Variant Names::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<Names>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Count"), {}, [](Names &c, const ole::Arguments &) {
            return ole::Variant(int(c.m_session->document().workbook().definedNames().size()));
        });
        t.get(QStringLiteral("Item"), kItem,
              [](Names &c, const ole::Arguments &a) {
                  pugi::xml_node node;
                  // Index is used before IndexLocal. RefersTo is used only when neither is given,
                  // and then the first name whose "=" plus text matches, ignoring case, is kept.
                  if (a.has(kItem["Index"]) || a.has(kItem["IndexLocal"])) {
                      node = find(*c.m_session, a.has(kItem["Index"]) ? a[kItem["Index"]] : a[kItem["IndexLocal"]]);
                  } else if (a.has(kItem["RefersTo"])) {
                      const QString wanted = a[kItem["RefersTo"]].toString();
                      for (const ooxml::DefinedName &n : c.m_session->document().workbook().definedNames())
                          if (!node && (QLatin1Char('=') + QString::fromStdString(n.text)).compare(wanted, Qt::CaseInsensitive) == 0)
                              node = n.node;
                  }
                  // Every lookup that finds nothing ends here and raises the bad-index error,
                  // whether by number, name or formula.
                  if (!node)
                      raiseBadIndex();
                  return ole::Variant(ole::DispatchPtr(std::make_shared<Name>(c.m_session, node)));
              });
        t.get(QStringLiteral("Parent"), {}, [](Names &c, const ole::Arguments &) { return ole::Variant(c.m_session->workbookObject()); });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
