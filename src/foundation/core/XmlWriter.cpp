// The writer of xml::Document (layout described in XmlDocument.h). It writes UTF-8 straight
// into one buffer: every character that needs escaping is ASCII, so texts are converted once
// and escaped byte by byte.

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

void appendEscaped(QByteArray &out, const QString &text, bool forAttribute)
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
        case Node::Kind::Text: appendEscaped(out, n.value(), false); break;
        case Node::Kind::CData: out.append("<![CDATA[").append(n.value().toUtf8()).append("]]>"); break;
        case Node::Kind::Comment: out.append("<!--").append(n.value().toUtf8()).append("-->"); break;
        case Node::Kind::Declaration:
        case Node::Kind::ProcessingInstruction: out.append("<?").append(n.value().toUtf8()).append("?>"); break;
        case Node::Kind::Element: break;
        }
    }

    void element(const Element &e, int level)
    {
        // A name may end in "/" (Base64 texts): a space keeps it apart from "/>".
        QByteArray name = e.name().toUtf8();
        if (name.endsWith('/'))
            name.append(' ');
        out.append('<').append(name);
        for (const Attribute &a : e.attributes()) {
            out.append(' ').append(a.name.toUtf8()).append("=\"");
            appendEscaped(out, a.value, true);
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

QString escape(const QString &text, bool forAttribute)
{
    QByteArray out;
    appendEscaped(out, text, forAttribute);
    return QString::fromUtf8(out);
}

QByteArray Document::toUtf8() const
{
    Writer w;
    bool previousWasText = true;
    for (const auto &n : m_roots) {
        if (n->kind() == Node::Kind::Text) {
            // Texts between root nodes are written as they are (the header's line breaks).
            w.out.append(n->value().toUtf8());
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
