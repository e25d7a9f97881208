/*
 * Edits a component's code line by line through the CodeModule members. ModuleText splits a stored
 * source into a hidden header and numbered lines, and joins them back with CR LF. CodeModule
 * builds a fresh CodeProject on every member call, checks the lock and reads the module's source.
 * Reads use currentText; DeleteLines and InsertLines go through the edit helper, which applies the
 * change and writes back through setSource only when the rebuilt text differs.
 */
#include "sheetserver/model/CodeModule.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/CodeProject.h"
#include "sheetserver/model/WorkbookSession.h"

#include <QRegularExpression>

namespace sheet {

namespace {

constexpr HRESULT kInvalidArgument = HRESULT(0x800A0005);

[[noreturn]] void raiseInvalidArgument()
{
    raiseAppError(QStringLiteral("Invalid procedure call or argument"), kInvalidArgument);
}

// An absent argument raises the invalid-argument error instead of reading as 0.
int requiredInt(const ole::Arguments &a, ole::Arg arg)
{
    if (!a.has(arg))
        raiseInvalidArgument();
    return a[arg].toInt();
}

constexpr auto kLines = ole::params({"StartLine", "Count"});
// DeleteLines removes one line when Count is not given.
constexpr auto kDeleteLines = ole::params({"StartLine", {"Count", 1}});
constexpr auto kInsertLines = ole::params({"Line", "String"});

QStringList splitLines(const QString &text)
{
    // CR LF is tried before the single characters, so "a\r\nb" splits into ["a", "b"] with no
    // empty line between them.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    return text.split(breaks);
}

bool startsWithWord(const QString &line, QLatin1StringView word)
{
    const QString trimmed = line.trimmed();
    // The word must be followed by whitespace or end the trimmed line, so "Attributes" or
    // "BEGINNING" is not taken as the keyword.
    return trimmed.startsWith(word, Qt::CaseInsensitive)
        && (trimmed.size() == word.size() || trimmed.at(word.size()).isSpace());
}

} // namespace

ModuleText::ModuleText(const QString &source)
{
    // Example: "a\r\nb\r\n" splits into ["a", "b", ""] and keeps ["a", "b"]; an empty source ends
    // with no lines.
    QStringList all = splitLines(source);
    if (!all.isEmpty() && all.last().isEmpty())
        all.removeLast(); // the break that ends the last line starts no new one
    qsizetype i = 0;
    if (i < all.size() && startsWithWord(all[i], QLatin1StringView("VERSION")))
        ++i;
    // A class's or form's property block: BEGIN ... END, nested for a form's controls.
    if (i < all.size() && startsWithWord(all[i], QLatin1StringView("BEGIN"))) {
        // Depth counts nested BEGIN lines; the END that brings it back to 0 closes the block and
        // stays in the header. If no END closes it, every remaining line falls into the header.
        int depth = 0;
        for (; i < all.size(); ++i) {
            if (startsWithWord(all[i], QLatin1StringView("BEGIN")))
                ++depth;
            else if (startsWithWord(all[i], QLatin1StringView("END")) && --depth == 0) {
                ++i;
                break;
            }
        }
    }
    while (i < all.size() && startsWithWord(all[i], QLatin1StringView("Attribute")))
        ++i;
    m_header = all.mid(0, i);
    m_lines = all.mid(i);
}

QString ModuleText::lines(int first, int count) const
{
    if (first < 1 || count < 0)
        raiseInvalidArgument();
    return m_lines.mid(first - 1, count).join(QStringLiteral("\r\n"));
}

void ModuleText::deleteLines(int first, int count)
{
    // The sum is taken in qsizetype so that a large first plus count cannot overflow int. A count
    // of 0 is accepted even just past the last line, and then nothing is deleted.
    if (first < 1 || count < 0 || qsizetype(first) - 1 + count > m_lines.size())
        raiseInvalidArgument();
    m_lines.remove(first - 1, count);
}

void ModuleText::insertLines(int line, const QString &text)
{
    if (line < 1)
        raiseInvalidArgument();
    const qsizetype at = std::min<qsizetype>(line - 1, m_lines.size());
    const QStringList added = splitLines(text);
    for (qsizetype k = 0; k < added.size(); ++k)
        m_lines.insert(at + k, added[k]);
}

QString ModuleText::source() const
{
    // Every line, including the last, ends with CR LF, so a module with no header and no lines
    // gives an empty string.
    QString out;
    for (const QString &line : m_header)
        out += line + QStringLiteral("\r\n");
    for (const QString &line : m_lines)
        out += line + QStringLiteral("\r\n");
    return out;
}

ModuleText CodeModule::currentText() const
{
    CodeProject project(m_session);
    // The lock is checked before anything is read, so a locked project raises the protected error
    // even for CountOfLines.
    project.checkUnlocked();
    return ModuleText(project.source(project.component(ole::Variant(m_component))));
}

ole::Variant CodeModule::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<CodeModule>;
    // Each member reads the module anew. A change is stored only when the source differs from
    // what it was (line breaks compared as written back, so that a source stored with bare LF
    // or without a last break is not rewritten by an edit that changes nothing).
    const auto edit = [](CodeModule &m, const std::function<void(ModuleText &)> &change) {
        CodeProject project(m.m_session);
        project.checkUnlocked();
        // The component is found again by name on each edit, so a removed module raises here
        // before any change is made.
        const CodeProject::Component &component = project.component(ole::Variant(m.m_component));
        ModuleText text(project.source(component));
        const QString before = text.source();
        change(text);
        const QString after = text.source();
        if (after != before)
            project.setSource(component, after);
    };
    static const Table table = [edit] {
        Table t;
        t.get(QStringLiteral("CountOfLines"), {}, [](CodeModule &m, const ole::Arguments &) {
            return ole::Variant(int(m.currentText().lines().size()));
        });
        t.get(QStringLiteral("Lines"), kLines,
              [](CodeModule &m, const ole::Arguments &a) {
                  return ole::Variant(m.currentText().lines(requiredInt(a, kLines["StartLine"]), requiredInt(a, kLines["Count"])));
              });
        t.method(QStringLiteral("DeleteLines"), kDeleteLines,
                 [edit](CodeModule &m, const ole::Arguments &a) {
                     const int first = requiredInt(a, kDeleteLines["StartLine"]), count = a.value(kDeleteLines["Count"]).toInt();
                     edit(m, [&](ModuleText &text) { text.deleteLines(first, count); });
                     return ole::Variant();
                 });
        t.method(QStringLiteral("InsertLines"), kInsertLines,
                 [edit](CodeModule &m, const ole::Arguments &a) {
                     const int line = requiredInt(a, kInsertLines["Line"]);
                     const QString code = a[kInsertLines["String"]].toString();
                     edit(m, [&](ModuleText &text) { text.insertLines(line, code); });
                     return ole::Variant();
                 });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
