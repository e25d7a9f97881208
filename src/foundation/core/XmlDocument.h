#pragma once
// A small XML document model of our own for the serialiser's files. Standard parsers refuse
// them: their element names include "0", "1", ... and Base64 texts. This one accepts any name
// that holds no whitespace, "<", ">", "=", quote or "/>", knows no DTDs and no entities other
// than the five predefined ones and numeric character references, and keeps every text node
// as it was (whitespace-only texts included).
//
// Ownership: a Document owns its root nodes, an Element owns its children; a node is freed
// with its owner. Pointers handed out stay valid until the node is removed or its owner freed.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace xml {

class Element;

class Node
{
public:
    enum class Kind { Element, Text, CData, Comment, Declaration, ProcessingInstruction };

    Node(Kind kind, const QString &value = QString()) : m_kind(kind), m_value(value) {}
    virtual ~Node();
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    Kind kind() const { return m_kind; }
    bool isElement() const { return m_kind == Kind::Element; }
    // Text of a text, CDATA or comment node; the inner text of a declaration or instruction.
    const QString &value() const { return m_value; }
    void setValue(const QString &value) { m_value = value; }
    Element *parent() const { return m_parent; }

    Element *toElement();
    const Element *toElement() const;

private:
    friend class Element;
    friend class Document;
    Kind m_kind;
    QString m_value;
    Element *m_parent = nullptr;
};

struct Attribute
{
    QString name;
    QString value;
};

class Element : public Node
{
public:
    explicit Element(const QString &name) : Node(Kind::Element), m_name(name) {}

    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    // Attributes keep their document order; names compare exactly.
    const QList<Attribute> &attributes() const { return m_attributes; }
    bool hasAttribute(const QString &name) const;
    QString attribute(const QString &name, const QString &defaultValue = QString()) const;
    void setAttribute(const QString &name, const QString &value);

    qsizetype childCount() const { return qsizetype(m_children.size()); }
    Node *child(qsizetype index) const { return m_children[size_t(index)].get(); }
    // The appended node, now owned by this element.
    Node *append(std::unique_ptr<Node> node);
    Element *appendElement(const QString &name);
    // A child element holding one text node (none for an empty text).
    Element *appendTextElement(const QString &name, const QString &text);
    Element *appendCDataElement(const QString &name, const QString &text);
    Node *appendText(const QString &text);
    // Takes a child out of this element; the caller owns it.
    std::unique_ptr<Node> take(Node *child);

    // Child elements only, in document order.
    QList<Element *> elements() const;
    qsizetype elementCount() const;
    // The first child element of that name (exact), or null.
    Element *firstElement(const QString &name) const;

    // The element's text: its text and CDATA children joined. When the element also has child
    // elements, whitespace-only texts are layout and left out.
    QString text() const;
    bool hasChildElements() const;

private:
    QString m_name;
    QList<Attribute> m_attributes;
    std::vector<std::unique_ptr<Node>> m_children;
};

struct ParseResult
{
    bool ok = true;
    qsizetype offset = 0; // byte offset of the fault in the input
    QString message;
    explicit operator bool() const { return ok; }
    QString description() const;
};

class Document
{
public:
    Document() = default;
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    // Root nodes: declaration, comments, texts and the one root element, in document order.
    qsizetype rootCount() const { return qsizetype(m_roots.size()); }
    Node *rootNode(qsizetype index) const { return m_roots[size_t(index)].get(); }
    Node *appendRoot(std::unique_ptr<Node> node);
    Element *root() const; // the root element, or null
    Element *setRoot(const QString &name);
    void clear() { m_roots.clear(); }

    // Parses a document. A byte-order mark decides its encoding (UTF-8, UTF-16), else the
    // XML declaration's "encoding" (UTF-8, US-ASCII, ISO-8859-1, Windows-1252), else UTF-8.
    // An encoding we cannot read, or bytes that are not valid in it, fail the parse: nothing
    // is ever replaced silently. On failure the document is empty. The writer's character
    // instructions inside elements become their characters again, part of the text around them.
    ParseResult parse(const QByteArray &bytes);

    // Writes UTF-8 without a byte-order mark. Layout: every root node and every child of an
    // element that holds elements starts on its own line, indented two spaces per level; an
    // element holding only text is written on one line; whitespace-only texts among elements
    // are layout and not written again. Line breaks are CR LF. In texts and attribute values
    // CR is written as "&#13;" so that readers that normalise line ends keep it. A character
    // XML cannot carry never reaches the bytes (see below for the form it takes).
    QByteArray toUtf8() const;

    // Nesting depth at which parse() gives up (a bound against hostile input).
    static constexpr int MaxDepth = 512;

private:
    std::vector<std::unique_ptr<Node>> m_roots;
};

// --- characters XML 1.0 cannot carry -------------------------------------------------------
// XML 1.0 carries tab, line feed, carriage return, U+0020..U+D7FF, U+E000..U+FFFD and the
// planes above; no escape makes another character legal ("&#1;" is as ill-formed as the raw
// byte). Our texts are QStrings, which may hold any of them: a control character from a file
// name, an error message or a pasted search line, a lone surrogate, U+FFFE, U+FFFF.
//
// Document::toUtf8 writes such a character of a text or CDATA node as the processing
// instruction "<?char U+0001?>" (four uppercase hex digits), read back as the character: the
// text loads exactly, and the file stays well-formed for every reader. A lone surrogate is no
// character but half of one: it is written as U+FFFD, as UTF-8 encoders do. parse() reads only that
// form of a character the writer puts so; any other "char" instruction inside an element fails
// the document, since taking it for nothing would load a text the file does not say. No writer
// of ours ever put a processing instruction inside an element, so files written before load as
// they always did (their raw control characters included). Places that cannot hold an
// instruction (attribute values, names, comments, the declaration) get the visible form.

// True when the text holds a character XML 1.0 cannot carry (surrogate pairs are carried).
bool hasUncarriedCharacters(const QString &text);

// The text with every character XML 1.0 cannot carry written as "\u" and four uppercase hex
// digits ("\u0001", "\uD800", "\uFFFE"); every other character as it is. All our reports use
// this form, whatever their format. It is for people to read: it does not round-trip.
QString visibleForm(const QString &text);

// Escapes a text for element content or (forAttribute) an attribute value of a hand-built
// document that people read (the run's reports): markup characters become references and
// characters XML cannot carry their visible form.
QString escape(const QString &text, bool forAttribute);

} // namespace xml
