// The writer of xml::Document (layout described in XmlDocument.h).

#include "foundation/XmlDocument.h"

namespace xml {

// Markup characters are always escaped. Carriage returns are always escaped, since a parser folds
// them into line feeds. In attribute values, quotes, line feeds and tabs are escaped as well,
// since a parser would turn them into spaces. E.g. a"b and a line break with forAttribute gives
// a&quot;b&#10;, while without it both stay as they are.
QString escape(const QString &text, bool forAttribute)
{
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '&': out += QLatin1String("&amp;"); break;
        case '"':
            if (forAttribute)
                out += QLatin1String("&quot;");
            else
                out += c;
            break;
        case '\r': out += QLatin1String("&#13;"); break;
        case '\n':
            if (forAttribute)
                out += QLatin1String("&#10;");
            else
                out += c;
            break;
        case '\t':
            if (forAttribute)
                out += QLatin1String("&#9;");
            else
                out += c;
            break;
        default: out += c;
        }
    }
    return out;
}

namespace {

const QLatin1String Eol("\r\n");

// True only for text nodes made of nothing but spaces, tabs and line breaks; an empty text also
// counts.
bool isLayoutText(const Node &n)
{
    if (n.kind() != Node::Kind::Text)
        return false;
    for (QChar c : n.value())
        if (!(c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'))
            return false;
    return true;
}

// Builds the whole output in out: element recurses through child elements with their nesting
// level, and leaf writes every other node kind.
class Writer
{
public:
    QString out;

    // Each indented line starts with CR LF and two spaces per level, e.g. level 2 gives CR LF
    // followed by four spaces.
    void indent(int level)
    {
        out += Eol;
        out += QString(level * 2, u' ');
    }

    void leaf(const Node &n)
    {
        switch (n.kind()) {
        case Node::Kind::Text: out += escape(n.value(), false); break;
        case Node::Kind::CData: out += QLatin1String("<![CDATA[") + n.value() + QLatin1String("]]>"); break;
        case Node::Kind::Comment: out += QLatin1String("<!--") + n.value() + QLatin1String("-->"); break;
        case Node::Kind::Declaration:
        case Node::Kind::ProcessingInstruction: out += QLatin1String("<?") + n.value() + QLatin1String("?>"); break;
        case Node::Kind::Element: break;
        }
    }

    void element(const Element &e, int level)
    {
        out += u'<';
        out += e.name();
        for (const Attribute &a : e.attributes())
            out += u' ' + a.name + QLatin1String("=\"") + escape(a.value, true) + u'"';
        // An element without children is written self-closed, e.g. <a x="1"/>.
        if (e.childCount() == 0) {
            out += QLatin1String("/>");
            return;
        }
        out += u'>';
        // Element, comment or processing-instruction children switch to one child per indented
        // line; text, CDATA and declarations alone do not.
        bool structured = false;
        for (qsizetype i = 0; i < e.childCount(); ++i) {
            const Node::Kind k = e.child(i)->kind();
            if (k == Node::Kind::Element || k == Node::Kind::Comment || k == Node::Kind::ProcessingInstruction)
                structured = true;
        }
        // Pure text content is written inline with no added whitespace, so it reads back
        // unchanged.
        if (!structured) {
            for (qsizetype i = 0; i < e.childCount(); ++i)
                leaf(*e.child(i));
        } else {
            for (qsizetype i = 0; i < e.childCount(); ++i) {
                const Node &c = *e.child(i);
                // Whitespace-only texts between structured children are dropped because the layout
                // is generated afresh, e.g. <a> <b/> </a> becomes "<a>", CR LF, "  <b/>", CR LF,
                // "</a>".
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
        out += QLatin1String("</") + e.name() + u'>';
    }
};

} // namespace

QByteArray Document::toUtf8() const
{
    Writer w;
    // Starts true so that nothing precedes the first root; two non-text roots in a row get a CR LF
    // between them.
    bool previousWasText = true;
    for (const auto &n : m_roots) {
        if (n->kind() == Node::Kind::Text) {
            // Texts between root nodes are written as they are (the header's line breaks).
            w.out += n->value();
            previousWasText = true;
            continue;
        }
        if (!previousWasText)
            w.out += Eol;
        if (const Element *e = n->toElement())
            w.element(*e, 0);
        else
            w.leaf(*n);
        previousWasText = false;
    }
    return w.out.toUtf8();
}

} // namespace xml
