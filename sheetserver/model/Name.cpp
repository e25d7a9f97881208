#include "sheetserver/model/Name.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/FormulaCheck.h"
#include "sheetserver/model/SheetRename.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/FormulaTokens.h"

#include <QStringList>

namespace sheet {

namespace {

// Built-in names (print area, print titles, filter ranges) are stored with this prefix.
constexpr std::string_view BuiltInPrefix = "_xlnm.";

QString fromUtf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The name without its sheet and without the built-in prefix.
std::string_view baseName(std::string_view stored)
{
    return stored.substr(0, BuiltInPrefix.size()) == BuiltInPrefix ? stored.substr(BuiltInPrefix.size()) : stored;
}

int localSheetOf(WorkbookSession &book, const ooxml::DefinedName &name)
{
    const int sheet = name.localSheetId;
    return sheet >= 0 && sheet < book.sheetCount() ? sheet : -1;
}

int sheetPosition(WorkbookSession &book, std::string_view name)
{
    for (int i = 0; i < book.sheetCount(); ++i)
        if (ooxml::sameName(book.sheetName(i).toStdString(), name))
            return i;
    return -1;
}

const QString SyntaxError = QStringLiteral("The syntax of this name isn't correct.");

// The names the file format stores with the built-in prefix. Whatever a name of this spelling
// holds, the application reads it as the print area, the print titles, the filter range and
// so on.
bool isReservedName(const QString &name)
{
    static const QStringList reserved = {
        QStringLiteral("Print_Area"),      QStringLiteral("Print_Titles"),     QStringLiteral("_FilterDatabase"),
        QStringLiteral("Criteria"),        QStringLiteral("Extract"),          QStringLiteral("Database"),
        QStringLiteral("Consolidate_Area"), QStringLiteral("Sheet_Title"),
    };
    return reserved.contains(name, Qt::CaseInsensitive);
}

} // namespace

bool isValidDefinedName(const QString &text)
{
    if (text.isEmpty() || text.size() > 255)
        return false;
    const QChar first = text.front();
    if (!(first.isLetter() || first == QLatin1Char('_') || first == QLatin1Char('\\')))
        return false;
    for (const QChar c : text)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('\\')))
            return false;
    return !ooxml::readsAsReference(text.toStdString());
}

QString Name::displayName(WorkbookSession &book, const ooxml::DefinedName &name)
{
    const QString base = fromUtf8(baseName(name.name));
    const int sheet = localSheetOf(book, name);
    if (sheet < 0)
        return base;
    return fromUtf8(ooxml::quotedSheetName(book.sheetName(sheet).toStdString())) + QLatin1Char('!') + base;
}

ooxml::DefinedName Name::current() const
{
    return m_session->document().workbook().definedName(m_name);
}

QString Name::displayName() const
{
    return displayName(*m_session, current());
}

int Name::localSheet() const
{
    return localSheetOf(*m_session, current());
}

int Name::index() const
{
    const auto names = m_session->document().workbook().definedNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].isSameElement(m_name))
            return int(i) + 1;
    return 0;
}

QString Name::refersTo() const
{
    return QLatin1Char('=') + QString::fromStdString(current().text);
}

void Name::setRefersTo(const ole::Variant &value)
{
    QString text;
    switch (value.type()) {
    case ole::Variant::Type::Bool:
        text = value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        break;
    case ole::Variant::Type::Int16:
    case ole::Variant::Type::Int32:
    case ole::Variant::Type::Int64:
    case ole::Variant::Type::Double:
    case ole::Variant::Type::Currency:
        text = value.toString();
        break;
    default: {
        // Text without "=" is a constant, as the application stores it: a number as such,
        // anything else as a string literal.
        const QString s = value.toString();
        const QString trimmed = s.trimmed();
        bool number = false;
        // toDouble also takes "inf" and "nan", which are no numbers in a formula.
        trimmed.toDouble(&number);
        number = number && (trimmed.front().isDigit() || QStringLiteral("+-.").contains(trimmed.front()));
        if (s.startsWith(QLatin1Char('=')))
            text = s.mid(1);
        else if (number)
            text = trimmed;
        else
            text = QLatin1Char('"') + QString(s).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
    }
    }
    requireStorableText(text, QStringLiteral("The value of name '%1'").arg(displayName()));
    const std::string utf8 = text.toStdString();
    // A run changes a name by giving it its changed text: what the old one already had is no
    // reason to refuse it.
    const std::string old = current().text;
    requireValidFormula(utf8, displayName(), tableColumnCheck(*m_session, -1, ooxml::CellRef()), old);
    if (utf8 == old)
        return;
    m_session->document().workbook().setDefinedNameText(m_name, utf8);
    m_session->markChanged();
}

void Name::rename(const QString &newName)
{
    const int scope = localSheet();
    QString text = newName;
    // The sheet of a local name may be given ("Sheet1!Rate"); it must be the name's own, since a
    // rename never moves a name to another sheet.
    const qsizetype bang = text.lastIndexOf(QLatin1Char('!'));
    if (bang >= 0) {
        QString sheet = text.left(bang);
        if (sheet.size() >= 2 && sheet.startsWith(QLatin1Char('\'')) && sheet.endsWith(QLatin1Char('\'')))
            sheet = sheet.mid(1, sheet.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
        if (scope < 0 || sheet.compare(m_session->sheetName(scope), Qt::CaseInsensitive) != 0)
            raiseAppError(SyntaxError);
        text = text.mid(bang + 1);
    }
    const std::string oldStored = current().name;
    const QString oldBase = fromUtf8(baseName(oldStored));
    if (text == oldBase)
        return;
    // A built-in name keeps its meaning (and stored spelling) under any capitalisation, and
    // under no other name: renamed, the print titles or the filter range would be lost.
    if (baseName(oldStored).size() != oldStored.size()) {
        if (text.compare(oldBase, Qt::CaseInsensitive) == 0)
            return;
        raiseAppError(QStringLiteral("%1 is a built-in name and cannot be renamed.").arg(oldBase));
    }
    requireStorableText(text, QStringLiteral("The name '%1'").arg(oldBase));
    if (!isValidDefinedName(text))
        raiseAppError(SyntaxError);
    // Nor may an ordinary name take a built-in's spelling and, with it, that meaning.
    if (isReservedName(text))
        raiseAppError(QStringLiteral("%1 is reserved for a built-in name.").arg(text));
    const std::string to = text.toStdString();
    for (const ooxml::DefinedName &n : m_session->document().workbook().definedNames())
        if (!n.isSameElement(m_name) && localSheetOf(*m_session, n) == scope && ooxml::sameName(baseName(n.name), to))
            raiseAppError(QStringLiteral("The name that you entered already exists. Enter a unique name."));

    WorkbookSession &book = *m_session;
    // The sheets whose own name of the same spelling hides a workbook-level one.
    std::vector<bool> hidden(std::size_t(book.sheetCount()), false);
    for (const ooxml::DefinedName &n : book.document().workbook().definedNames()) {
        const int sheet = localSheetOf(book, n);
        if (sheet >= 0 && ooxml::sameName(baseName(n.name), baseName(oldStored)))
            hidden[std::size_t(sheet)] = true;
    }
    // Whether a use of the name, seen from context (a sheet, or -1) and written with the sheet
    // prefix qualifier (or none), means this name rather than another one spelled alike.
    const auto meansThisName = [&](std::optional<std::string_view> qualifier, int context) {
        if (qualifier && qualifier->empty())
            return scope < 0;
        if (qualifier) {
            const int sheet = sheetPosition(book, *qualifier);
            if (sheet < 0)
                return false;
            return scope >= 0 ? sheet == scope : !hidden[std::size_t(sheet)];
        }
        if (scope >= 0)
            return context == scope;
        return context < 0 || context >= int(hidden.size()) || !hidden[std::size_t(context)];
    };
    rewriteFormulas(
        book,
        [&](std::string_view formula, int context) {
            return ooxml::renameDefinedNameInFormula(formula, oldStored, to, [&](std::optional<std::string_view> q) {
                return meansThisName(q, context);
            });
        });
    const QString oldTitle = displayName();
    book.document().workbook().renameDefinedName(m_name, to);
    const std::string newTitle = displayName().toStdString();
    renameInPartTitles(book, [&](std::string_view title) -> std::optional<std::string> {
        if (fromUtf8(title) == oldTitle)
            return newTitle;
        return std::nullopt;
    });
    book.markChanged();
}

ole::Variant Name::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<Name>;
    static const Table table = [] {
        Table t;
        const auto name = [](Name &n, const ole::Arguments &) { return ole::Variant(n.displayName()); };
        const auto rename = [](Name &n, const ole::Arguments &, const ole::Variant &v) { n.rename(v.toString()); };
        const auto refersTo = [](Name &n, const ole::Arguments &) { return ole::Variant(n.refersTo()); };
        const auto setRefersTo = [](Name &n, const ole::Arguments &, const ole::Variant &v) { n.setRefersTo(v); };
        t.get(QStringLiteral("Name"), {}, name).put(QStringLiteral("Name"), {}, rename);
        t.get(QStringLiteral("NameLocal"), {}, name).put(QStringLiteral("NameLocal"), {}, rename);
        t.get(QStringLiteral("Value"), {}, refersTo).put(QStringLiteral("Value"), {}, setRefersTo);
        t.get(QStringLiteral("RefersTo"), {}, refersTo).put(QStringLiteral("RefersTo"), {}, setRefersTo);
        t.get(QStringLiteral("RefersToLocal"), {}, refersTo).put(QStringLiteral("RefersToLocal"), {}, setRefersTo);
        t.get(QStringLiteral("Visible"), {}, [](Name &n, const ole::Arguments &) {
             return ole::Variant(!n.current().hidden);
         }).put(QStringLiteral("Visible"), {}, [](Name &n, const ole::Arguments &, const ole::Variant &v) {
            if (n.m_session->document().workbook().setDefinedNameHidden(n.m_name, !v.toBool()))
                n.m_session->markChanged();
        });
        t.get(QStringLiteral("Index"), {}, [](Name &n, const ole::Arguments &) { return ole::Variant(n.index()); });
        // A sheet's own name belongs to the worksheet, the others to the workbook.
        t.get(QStringLiteral("Parent"), {}, [](Name &n, const ole::Arguments &) {
            const int sheet = n.localSheet();
            if (sheet >= 0 && n.m_session->isWorksheet(sheet))
                return ole::Variant(n.m_session->worksheetObject(sheet));
            return ole::Variant(n.m_session->workbookObject());
        });
        t.defaultMember(QStringLiteral("Value"));
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
