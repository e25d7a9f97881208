/*
 * An in-memory INI store and its file I/O. The base class turns every typed read and write into
 * ReadString and WriteString text. The memory file keeps an ordered list of owned Section objects,
 * plus a hash from each name key to the first section with that name. Loading decodes the bytes,
 * splits them into lines and hands them to SetStrings to parse; UpdateFile goes the other way
 * through GetStrings and writes the whole file in one step. Each Section builds its own
 * name-to-line index lazily, and anything that removes lines or changes case sensitivity marks
 * that index stale so the next lookup rebuilds it.
 */
#include "foundation/core/ZqIniFiles.h"

#include "foundation/core/CommonUtils.h"
#include "platform/AtomicWrite.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FloatText.h"

#include <QFile>

#include <cerrno>

using platform::TextEncoding;

namespace {

// The integer of an INI value: "0x"/"0X" followed by digits is hexadecimal like "$..." is.
int integerOf(QString text, int Default)
{
    // The prefix is rewritten only when at least one character follows it, so "0x10" becomes "$10"
    // while a bare "0x" is passed on unchanged.
    if (text.size() > 2 && text[0] == QLatin1Char('0') && (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X')))
        text = QLatin1Char('$') + text.mid(2);
    return StrToIntDef(text, Default);
}

enum class ValueKind { Float, Date, DateTime, Time };

// A float, date, date-time or time value; an empty text or one that does not convert gives
// Default, other errors pass.
double realOf(const QString &text, double Default, ValueKind kind)
{
    if (text.isEmpty())
        return Default;
    try {
        switch (kind) {
        case ValueKind::Float:
            return StrToFloat(text);
        case ValueKind::Date:
            return StrToDate(text);
        case ValueKind::DateTime:
            return StrToDateTime(text);
        case ValueKind::Time:
            return StrToTime(text);
        }
    } catch (const EConvertError &) {
    }
    return Default;
}

// CR, LF and CR LF each count as one break: "a\r\nb\rc\n" gives "a", "b", "c". A break at the very
// end adds no empty line, but "a\n\nb" keeps its empty middle line.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        // Skips the LF of a CR LF pair so that the pair does not yield an extra empty line.
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // Text after the last break is the final line; empty text gives an empty list.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

} // namespace

// ---- TCustomIniFile ---------------------------------------------------------------------------

TCustomIniFile::~TCustomIniFile() = default;

int TCustomIniFile::ReadInteger(const QString &Section, const QString &Ident, int Default)
{
    // The base reader converts the value exactly as ReadString returns it, untrimmed; the memory
    // file overrides this to trim first.
    return integerOf(ReadString(Section, Ident, QString()), Default);
}

bool TCustomIniFile::ReadBool(const QString &Section, const QString &Ident, bool Default)
{
    // Any non-zero integer is true, so "2" reads as true. A value that does not convert falls back
    // to Default passed as 1 or 0, which keeps Default's truth.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

double TCustomIniFile::ReadFloat(const QString &Section, const QString &Name, double Default)
{
    return realOf(ReadString(Section, Name, QString()), Default, ValueKind::Float);
}

double TCustomIniFile::ReadDate(const QString &Section, const QString &Name, double Default)
{
    return realOf(ReadString(Section, Name, QString()), Default, ValueKind::Date);
}

double TCustomIniFile::ReadDateTime(const QString &Section, const QString &Name, double Default)
{
    return realOf(ReadString(Section, Name, QString()), Default, ValueKind::DateTime);
}

double TCustomIniFile::ReadTime(const QString &Section, const QString &Name, double Default)
{
    return realOf(ReadString(Section, Name, QString()), Default, ValueKind::Time);
}

void TCustomIniFile::WriteInteger(const QString &Section, const QString &Ident, int Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

void TCustomIniFile::WriteBool(const QString &Section, const QString &Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

// Goes through ReadSection, so this is a full scan of the section's lines rather than a hash
// lookup.
bool TCustomIniFile::ValueExists(const QString &Section, const QString &Ident)
{
    QStringList names;
    ReadSection(Section, names);
    return names.contains(Ident, Qt::CaseInsensitive);
}

// A section holding only comment lines counts as existing, because ReadSection lists an empty name
// for each of its lines. A header with no lines under it counts as missing.
bool TCustomIniFile::SectionExists(const QString &Section)
{
    QStringList names;
    ReadSection(Section, names);
    return !names.isEmpty();
}

// ---- TZqMemIniFile ----------------------------------------------------------------------------

// One section: its lines as held, and the index of the first line of each name, rebuilt
// after a line was removed or the comparison changed.
struct TZqMemIniFile::Section
{
    QString name;
    QStringList lines;
    // Maps each name key (case-folded unless case-sensitive) to its line index. It is mutable so
    // that const lookups can rebuild it.
    mutable QHash<QString, qsizetype> names;
    mutable bool indexValid = false;

    // The first "=" splits name from value, so "a=b=c" has the name "a" and the value "b=c".
    static qsizetype separator(const QString &line) { return line.indexOf(QLatin1Char('=')); }

    void index(qsizetype i, bool caseSensitive) const
    {
        const qsizetype eq = separator(lines[i]);
        if (eq < 0)
            return; // lines without "=" have no name to find them by
        const QString name = lines[i].left(eq);
        const QString key = caseSensitive ? name : name.toCaseFolded();
        if (!names.contains(key)) // the first line of a name wins
            names.insert(key, i);
    }

    // The key must already be folded the same way caseSensitive says; callers pass key(Ident). A
    // stale index is rebuilt in one pass over all lines.
    qsizetype indexOfName(const QString &key, bool caseSensitive) const
    {
        if (!indexValid) {
            names.clear();
            for (qsizetype i = 0; i < lines.size(); ++i)
                index(i, caseSensitive);
            indexValid = true;
        }
        return names.value(key, -1);
    }

    // Appending shifts no earlier line, so a valid index can be extended by one entry. A stale
    // index is left for the next lookup to rebuild.
    void append(const QString &line, bool caseSensitive)
    {
        lines.append(line);
        if (indexValid)
            index(lines.size() - 1, caseSensitive);
    }
};

TZqMemIniFile::TZqMemIniFile(const QString &FileName) : TCustomIniFile(FileName)
{
    loadValues();
}

TZqMemIniFile::TZqMemIniFile(const QString &FileName, const TextEncoding &Encoding)
    : TCustomIniFile(FileName), m_encoding(Encoding)
{
    loadValues();
}

TZqMemIniFile::~TZqMemIniFile() = default;

TextEncoding TZqMemIniFile::Encoding() const
{
    // New files are UTF-8; with no mark, since none was asked for.
    return m_encoding.value_or(TextEncoding::utf8(false));
}

// A missing file, or an empty name, empties the content and raises nothing; the encoding is left
// as it was.
void TZqMemIniFile::loadValues()
{
    const QString name = FileName();
    if (name.isEmpty() || !QFile::exists(name)) {
        Clear();
        return;
    }
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        // errno is taken right after the failed open, before building the message makes further
        // calls.
        const int error = errno;
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(name, file.errorString()), error);
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EInOutError(file.errorString());

    QString text;
    // The guessed encoding is stored so that UpdateFile writes the file back in it.
    if (!m_encoding) {
        TextEncoding found;
        text = TextEncoding::decodeGuessed(bytes, &found);
        m_encoding = found;
    } else {
        // withBom(true) yields the encoding's mark even when it was given without one. For
        // encodings with no mark this is empty, and nothing is skipped.
        const QByteArray mark = m_encoding->withBom(true).bom();
        const bool hasMark = !mark.isEmpty() && bytes.startsWith(mark);
        // A Unicode file keeps its mark, or its lack of one, when written back.
        if (m_encoding->isUnicode())
            m_encoding = m_encoding->withBom(hasMark);
        text = m_encoding->decode(QByteArrayView(bytes).sliced(hasMark ? mark.size() : 0));
    }
    // SetStrings replaces every section with what the decoded text parses into.
    SetStrings(splitLines(text));
}

TZqMemIniFile::Section *TZqMemIniFile::findSection(const QString &name) const
{
    return m_sectionIndex.value(key(name), nullptr);
}

// Always appends a new section, even when the name already exists. The index keeps pointing at the
// first one, so a duplicate is held and written but not found. Sections are held by unique_ptr, so
// returned references stay valid as the vector grows.
TZqMemIniFile::Section &TZqMemIniFile::addSection(const QString &name)
{
    m_sections.push_back(std::make_unique<Section>());
    Section &s = *m_sections.back();
    s.name = name;
    const QString k = key(name);
    if (!m_sectionIndex.contains(k))
        m_sectionIndex.insert(k, &s);
    return s;
}

// The name keys depend on the case mode, so each section's line index is marked stale as well.
void TZqMemIniFile::rebuildSectionIndex()
{
    m_sectionIndex.clear();
    for (const auto &s : m_sections) {
        const QString k = key(s->name);
        if (!m_sectionIndex.contains(k))
            m_sectionIndex.insert(k, s.get());
        s->indexValid = false;
    }
}

// The value is everything after the first "=", untrimmed: "Name= x " reads as " x ".
QString TZqMemIniFile::ReadString(const QString &Section, const QString &Ident, const QString &Default)
{
    const struct Section *s = findSection(Section);
    if (!s)
        return Default;
    const qsizetype i = s->indexOfName(key(Ident), m_caseSensitive);
    if (i < 0)
        return Default;
    const QString &line = s->lines[i];
    return line.mid(Section::separator(line) + 1);
}

void TZqMemIniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    struct Section *s = findSection(Section);
    if (!s)
        s = &addSection(Section);
    // A comment is stored as a whole line, and the duplicate check compares whole lines under the
    // current case rule, so the same comment is added once.
    if (Ident.startsWith(QLatin1Char(';'))) {
        const Qt::CaseSensitivity cs = m_caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
        if (!s->lines.contains(Ident, cs))
            s->append(Ident, m_caseSensitive);
        return;
    }
    const QString line = Ident + QLatin1Char('=') + Value;
    const qsizetype i = s->indexOfName(key(Ident), m_caseSensitive);
    // Replacing a line in place keeps its position and every index, so the index stays valid.
    if (i >= 0)
        s->lines[i] = line;
    else
        s->append(line, m_caseSensitive);
}

// Gives one entry per line, empty for comments and lines without "=", so the list is as long as
// the section.
void TZqMemIniFile::ReadSection(const QString &Section, QStringList &Strings)
{
    Strings.clear();
    if (const struct Section *s = findSection(Section)) {
        Strings.reserve(s->lines.size());
        for (const QString &line : s->lines) {
            const qsizetype eq = Section::separator(line);
            Strings.append(eq < 0 ? QString() : line.left(eq));
        }
    }
}

// Lists duplicates and the unnamed section of leading comments, which appears as an empty name.
void TZqMemIniFile::ReadSections(QStringList &Strings)
{
    Strings.clear();
    Strings.reserve(qsizetype(m_sections.size()));
    for (const auto &s : m_sections)
        Strings.append(s->name);
}

void TZqMemIniFile::ReadSectionValues(const QString &Section, QStringList &Strings)
{
    Strings.clear();
    if (const struct Section *s = findSection(Section))
        Strings = s->lines;
}

void TZqMemIniFile::WriteSectionValues(const QString &Section, const QStringList &Strings)
{
    struct Section *s = findSection(Section);
    if (!s)
        s = &addSection(Section);
    // The lines are stored as given, without the trimming SetStrings applies.
    s->lines = Strings;
    s->indexValid = false;
}

// Only the first section of that name goes; after the rebuild, a later duplicate becomes the one
// lookups find.
void TZqMemIniFile::EraseSection(const QString &Section)
{
    const struct Section *s = findSection(Section);
    if (!s)
        return;
    // Located by pointer, since the index holds the same Section object that the vector owns.
    for (auto it = m_sections.begin(); it != m_sections.end(); ++it) {
        if (it->get() == s) {
            m_sections.erase(it);
            break;
        }
    }
    rebuildSectionIndex();
}

void TZqMemIniFile::DeleteKey(const QString &Section, const QString &Ident)
{
    struct Section *s = findSection(Section);
    if (!s)
        return;
    const qsizetype i = s->indexOfName(key(Ident), m_caseSensitive);
    if (i < 0)
        return;
    // Removing a line shifts every later index, so the whole index must be rebuilt.
    s->lines.removeAt(i);
    s->indexValid = false;
}

void TZqMemIniFile::UpdateFile()
{
    QStringList lines;
    GetStrings(lines);
    QString text;
    // GetStrings ends each section with an empty line, so the file ends in two CR LF pairs.
    for (const QString &line : std::as_const(lines)) {
        text += line;
        text += QLatin1String("\r\n");
    }
    const TextEncoding encoding = Encoding();
    const QByteArray bytes = encoding.bom() + encoding.encode(text);

    const QString name = FileName();
    QString reason;
    if (!platform::writeFileAtomically(name, bytes, &reason)) {
        const int error = errno;
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(name, reason), error);
    }
}

int TZqMemIniFile::ReadInteger(const QString &Section, const QString &Ident, int Default)
{
    // Trimming lets " 0x10 " read as "0x10", then "$10", which gives 16.
    return integerOf(ReadString(Section, Ident, QString()).trimmed(), Default);
}

double TZqMemIniFile::ReadDate(const QString &Section, const QString &Name, double Default)
{
    return realOf(ReadString(Section, Name, QString()).trimmed(), Default, ValueKind::Date);
}

double TZqMemIniFile::ReadDateTime(const QString &Section, const QString &Name, double Default)
{
    return realOf(ReadString(Section, Name, QString()).trimmed(), Default, ValueKind::DateTime);
}

double TZqMemIniFile::ReadFloat(const QString &Section, const QString &Name, double Default)
{
    return realOf(ReadString(Section, Name, QString()).trimmed(), Default, ValueKind::Float);
}

double TZqMemIniFile::ReadTime(const QString &Section, const QString &Name, double Default)
{
    return realOf(ReadString(Section, Name, QString()).trimmed(), Default, ValueKind::Time);
}

// The encoding and the case mode survive a Clear.
void TZqMemIniFile::Clear()
{
    m_sections.clear();
    m_sectionIndex.clear();
}

void TZqMemIniFile::GetStrings(QStringList &List) const
{
    List.clear();
    for (const auto &s : m_sections) {
        if (!s->name.isEmpty())
            List.append(QLatin1Char('[') + s->name + QLatin1Char(']'));
        List.append(s->lines);
        List.append(QString());
    }
}

// Blank lines are dropped, so the empty lines GetStrings puts between sections do not pile up
// across load and save. A key line is stored with its name trimmed and its value untouched: "  Key
// = v" becomes "Key= v". Lines without "=" are kept verbatim.
void TZqMemIniFile::SetStrings(const QStringList &List)
{
    Clear();
    struct Section *current = nullptr;
    bool headerSeen = false;
    for (const QString &line : List) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (trimmed.startsWith(QLatin1Char(';'))) {
            // Comments before any header go into one unnamed section, created on the first such
            // comment.
            if (!current)
                current = &addSection(QString());
            current->lines.append(line);
            continue;
        }
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            current = &addSection(trimmed.mid(1, trimmed.size() - 2).trimmed());
            headerSeen = true;
            continue;
        }
        // headerSeen is checked rather than current, because current may be the unnamed comment
        // section, which takes comments only.
        if (!headerSeen)
            continue; // neither comment nor header before the first header: nothing to keep it in
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            current->lines.append(line);
        else
            current->lines.append(line.left(eq).trimmed() + QLatin1Char('=') + line.mid(eq + 1));
    }
}

// With Reload false the content stays, so the next UpdateFile writes it under the new name.
void TZqMemIniFile::Rename(const QString &FileName, bool Reload)
{
    setFileName(FileName);
    if (Reload)
        loadValues();
}

void TZqMemIniFile::setCaseSensitive(bool value)
{
    if (value == m_caseSensitive)
        return;
    m_caseSensitive = value;
    // Changing the mode changes every key, so both levels of index are rebuilt.
    rebuildSectionIndex();
}
