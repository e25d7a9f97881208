/*
 * Builds and reads the tree of the small XML model. Elements own their children through unique
 * pointers, set each child's parent on append and clear it on take. Attribute and child lookups
 * scan linearly in document order and compare names exactly. Text reading joins text and CDATA
 * children, leaving out whitespace-only layout when the element also holds elements. The document
 * keeps its root nodes in order and treats the first element among them as the root element.
 */
#include "foundation/core/XmlDocument.h"

namespace xml {

Node::~Node() = default;

Element *Node::toElement()
{
    // Every other kind gives null, so callers can test and convert in one step.
    return isElement() ? static_cast<Element *>(this) : nullptr;
}

const Element *Node::toElement() const
{
    return isElement() ? static_cast<const Element *>(this) : nullptr;
}

bool Element::hasAttribute(const QString &name) const
{
    for (const Attribute &a : m_attributes)
        if (a.name == name)
            return true;
    return false;
}

QString Element::attribute(const QString &name, const QString &defaultValue) const
{
    for (const Attribute &a : m_attributes)
        if (a.name == name)
            return a.value;
    return defaultValue;
}

void Element::setAttribute(const QString &name, const QString &value)
{
    // An existing attribute keeps its position and takes the new value; a new attribute goes at
    // the end.
    for (Attribute &a : m_attributes)
        if (a.name == name) {
            a.value = value;
            return;
        }
    m_attributes.append({name, value});
}

Node *Element::append(std::unique_ptr<Node> node)
{
    // The parent is set before the move, while node still holds the pointer.
    node->m_parent = this;
    m_children.push_back(std::move(node));
    return m_children.back().get();
}

Element *Element::appendElement(const QString &name)
{
    return static_cast<Element *>(append(std::make_unique<Element>(name)));
}

Element *Element::appendTextElement(const QString &name, const QString &text)
{
    Element *e = appendElement(name);
    if (!text.isEmpty())
        e->appendText(text);
    return e;
}

Element *Element::appendCDataElement(const QString &name, const QString &text)
{
    Element *e = appendElement(name);
    // Unlike appendTextElement, this adds the CDATA node even for an empty text.
    e->append(std::make_unique<Node>(Kind::CData, text));
    return e;
}

Node *Element::appendText(const QString &text)
{
    return append(std::make_unique<Node>(Kind::Text, text));
}

std::unique_ptr<Node> Element::take(Node *child)
{
    // Only direct children are searched. A node that is not found gives null and changes nothing.
    for (auto it = m_children.begin(); it != m_children.end(); ++it)
        if (it->get() == child) {
            std::unique_ptr<Node> n = std::move(*it);
            m_children.erase(it);
            n->m_parent = nullptr;
            return n;
        }
    return nullptr;
}

QList<Element *> Element::elements() const
{
    QList<Element *> list;
    for (const auto &c : m_children)
        if (c->isElement())
            list.append(static_cast<Element *>(c.get()));
    return list;
}

qsizetype Element::elementCount() const
{
    qsizetype n = 0;
    for (const auto &c : m_children)
        n += c->isElement();
    return n;
}

Element *Element::firstElement(const QString &name) const
{
    for (const auto &c : m_children)
        if (c->isElement() && static_cast<Element *>(c.get())->name() == name)
            return static_cast<Element *>(c.get());
    return nullptr;
}

bool Element::hasChildElements() const
{
    for (const auto &c : m_children)
        if (c->isElement())
            return true;
    return false;
}

static bool isXmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

static bool isWhitespaceOnly(const QString &s)
{
    for (QChar c : s)
        if (!isXmlSpace(c))
            return false;
    return true;
}

QString Element::text() const
{
    // Children "\n  ", an element and "x" give "x". Without any element child, a text of "  " is
    // kept as it is.
    const bool layout = hasChildElements();
    QString s;
    for (const auto &c : m_children) {
        if (c->kind() == Kind::CData)
            s += c->value();
        else if (c->kind() == Kind::Text && !(layout && isWhitespaceOnly(c->value())))
            s += c->value();
    }
    return s;
}

QString ParseResult::description() const
{
    return message + QStringLiteral(" at offset ") + QString::number(offset);
}

Node *Document::appendRoot(std::unique_ptr<Node> node)
{
    m_roots.push_back(std::move(node));
    return m_roots.back().get();
}

Element *Document::root() const
{
    for (const auto &n : m_roots)
        if (n->isElement())
            return static_cast<Element *>(n.get());
    return nullptr;
}

Element *Document::setRoot(const QString &name)
{
    // Only the first element among the roots is removed and freed, which ends every pointer into
    // it. The new root goes after all remaining root nodes.
    for (auto it = m_roots.begin(); it != m_roots.end(); ++it)
        if ((*it)->isElement()) {
            m_roots.erase(it);
            break;
        }
    return static_cast<Element *>(appendRoot(std::make_unique<Element>(name)));
}

} // namespace xml
