// The writer of xml::Document (layout described in XmlDocument.h). It writes UTF-8 straight
// into one buffer: every character that needs escaping is ASCII, so texts are converted once
// and escaped byte by byte. Characters XML cannot carry are taken out before that (see
// XmlDocument.h for the forms they are written in).

#include "foundation/core/XmlDocument.h"

namespace xml {

namespace {

// The replacement of a byte, or null when the byte is written as it is.
const char *entityFor(char c, bool forAttribute)
{
    switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '\r': return "&#13;";
    case '"': return forAttribute ? "&quot;" : nullptr;
    case '\n': return forAttribute ? "&#10;" : nullptr;
    case '\t': return forAttribute ? "&#9;" : nullptr;
    default: return nullptr;
    }
}

// The length of the character at text[i] when XML 1.0 carries it (2 for a surrogate pair),
// else 0.
qsizetype carriedLength(QStringView text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    if (c < 0x20)
        return c == u'\t' || c == u'\n' || c == u'\r' ? 1 : 0;
    if (QChar::isHighSurrogate(c))
        return i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 0;
    if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF)
        return 0;
    return 1;
}

// Hands each run of carried characters to `carried` and each other character (a UTF-16 unit)
// to `uncarried`, in text order.
template <typename Carried, typename Uncarried>
void splitUncarried(QStringView text, Carried carried, Uncarried uncarried)
{
    qsizetype run = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype len = carriedLength(text, i);
        if (len > 0) {
            i += len;
            continue;
        }
        if (i > run)
            carried(text.sliced(run, i - run));
        uncarried(text[i].unicode());
        run = ++i;
    }
    if (i > run)
        carried(text.sliced(run, i - run));
}

QByteArray hex4(char16_t c)
{
    return QByteArray::number(uint(c), 16).toUpper().rightJustified(4, '0');
}

// The instruction that stands for an uncarried character in a text (parse() reads it back).
QByteArray charInstruction(char16_t c)
{
    return "<?char U+" + hex4(c) + "?>";
}

void appendEscaped(QByteArray &out, QStringView text, bool forAttribute)
{
    const QByteArray utf8 = text.toUtf8();
    const char *p = utf8.constData();
    qsizetype run = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (const char *entity = entityFor(p[i], forAttribute)) {
            out.append(p + run, i - run);
            out.append(entity);
            run = i + 1;
        }
    }
    out.append(p + run, utf8.size() - run);
}

// What stands for an uncarried character in a text: its instruction. A lone surrogate is half
// of a character, no character: like any UTF-8 encoder, the writer puts U+FFFD for it.
QByteArray uncarriedInText(char16_t c)
{
    return QChar::isSurrogate(c) ? QByteArray("\xEF\xBF\xBD") : charInstruction(c);
}

// A text node's content: uncarried characters as instructions.
void appendText(QByteArray &out, const QString &text)
{
    splitUncarried(
        text, [&](QStringView run) { appendEscaped(out, run, false); },
        [&](char16_t c) { out.append(uncarriedInText(c)); });
}

// A CDATA node: a section cannot hold an uncarried character, nor a reference, so the section
// is closed around the character's instruction.
void appendCData(QByteArray &out, const QString &text)
{
    if (!hasUncarriedCharacters(text)) {
        out.append("<![CDATA[").append(text.toUtf8()).append("]]>");
        return;
    }
    splitUncarried(
        text, [&](QStringView run) { out.append("<![CDATA[").append(run.toUtf8()).append("]]>"); },
        [&](char16_t c) { out.append(uncarriedInText(c)); });
}

QByteArray visibleUtf8(const QString &text)
{
    return visibleForm(text).toUtf8();
}

bool isLayoutText(const Node &n)
{
    if (n.kind() != Node::Kind::Text)
        return false;
    for (QChar c : n.value())
        if (!(c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'))
            return false;
    return true;
}

class Writer
{
public:
    QByteArray out;

    void indent(int level)
    {
        out.append("\r\n", 2);
        out.append(qsizetype(level) * 2, ' ');
    }

    void leaf(const Node &n)
    {
        switch (n.kind()) {
        case Node::Kind::Text: appendText(out, n.value()); break;
        case Node::Kind::CData: appendCData(out, n.value()); break;
        case Node::Kind::Comment: out.append("<!--").append(visibleUtf8(n.value())).append("-->"); break;
        case Node::Kind::Declaration:
        case Node::Kind::ProcessingInstruction: out.append("<?").append(visibleUtf8(n.value())).append("?>"); break;
        case Node::Kind::Element: break;
        }
    }

    void element(const Element &e, int level)
    {
        // A name may end in "/" (Base64 texts): a space keeps it apart from "/>".
        QByteArray name = visibleUtf8(e.name());
        if (name.endsWith('/'))
            name.append(' ');
        out.append('<').append(name);
        for (const Attribute &a : e.attributes()) {
            out.append(' ').append(visibleUtf8(a.name)).append("=\"");
            appendEscaped(out, visibleForm(a.value), true);
            out.append('"');
        }
        if (e.childCount() == 0) {
            out.append("/>");
            return;
        }
        out.append('>');
        bool structured = false;
        for (qsizetype i = 0; i < e.childCount() && !structured; ++i) {
            const Node::Kind k = e.child(i)->kind();
            structured = k == Node::Kind::Element || k == Node::Kind::Comment || k == Node::Kind::ProcessingInstruction;
        }
        if (!structured) {
            for (qsizetype i = 0; i < e.childCount(); ++i)
                leaf(*e.child(i));
        } else {
            for (qsizetype i = 0; i < e.childCount(); ++i) {
                const Node &c = *e.child(i);
                if (isLayoutText(c))
                    continue;
                indent(level + 1);
                if (const Element *ce = c.toElement())
                    element(*ce, level + 1);
                else
                    leaf(c);
            }
            indent(level);
        }
        out.append("</").append(name).append('>');
    }
};

} // namespace

bool hasUncarriedCharacters(const QString &text)
{
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = carriedLength(text, i);
        if (len == 0)
            return true;
        i += len;
    }
    return false;
}

QString visibleForm(const QString &text)
{
    if (!hasUncarriedCharacters(text))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    splitUncarried(
        text, [&](QStringView run) { out.append(run); },
        [&](char16_t c) { out.append(QLatin1String("\\u") + QString::fromLatin1(hex4(c))); });
    return out;
}

QString escape(const QString &text, bool forAttribute)
{
    QByteArray out;
    appendEscaped(out, visibleForm(text), forAttribute);
    return QString::fromUtf8(out);
}

QByteArray Document::toUtf8() const
{
    Writer w;
    bool previousWasText = true;
    for (const auto &n : m_roots) {
        if (n->kind() == Node::Kind::Text) {
            // Texts between root nodes are written as they are (the header's line breaks).
            w.out.append(visibleUtf8(n->value()));
            previousWasText = true;
            continue;
        }
        if (!previousWasText)
            w.out.append("\r\n", 2);
        if (const Element *e = n->toElement())
            w.element(*e, 0);
        else
            w.leaf(*n);
        previousWasText = false;
    }
    return w.out;
}

} // namespace xml
