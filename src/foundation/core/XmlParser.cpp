// The parser of xml::Document: one pass over the UTF-8 bytes with an explicit element stack
// (no recursion, nesting bounded by Document::MaxDepth). Documents in another encoding are
// turned into UTF-8 first.

#include "foundation/core/XmlDocument.h"

#include "platform/CodePages.h"

#include <QStringDecoder>

#include <cstring>
#include <optional>

namespace xml {

namespace {

// Carries where parsing failed and why. Every failure path throws one, and only Document::parse
// catches it; parse then clears the document and copies both fields into its result.
struct ParseError
{
    // Offset into the UTF-8 buffer the parser reads. When asUtf8 converted the input, this is not
    // an offset into the caller's original bytes. Failures at the end of input use n.
    qsizetype offset;
    QString message;
};

// Walks the bytes with a raw pointer and the cursor p. Each read helper advances p past what it
// consumed, so run() only needs the byte at p to pick the next construct.
class Parser
{
public:
    // Keeps only the pointer and size, so the QByteArray must outlive the parser. In parse that is
    // the local utf8.
    explicit Parser(const QByteArray &data) : d(data.constData()), n(data.size()) {}

    // Open elements sit on stack, and the top one is the parent of whatever is read next; with an
    // empty stack, nodes become document roots. The first ParseError stops the loop and leaves doc
    // partly filled, which parse then clears.
    void run(Document &doc)
    {
        // Skips a UTF-8 byte-order mark so it is not read as text before the root.
        if (n >= 3 && uchar(d[0]) == 0xEF && uchar(d[1]) == 0xBB && uchar(d[2]) == 0xBF)
            p = 3;
        std::vector<Element *> stack;
        // Set by the first root element. Whitespace text, comments and instructions may still
        // follow at top level, but a second element may not.
        bool rootSeen = false;
        while (p < n) {
            Element *current = stack.empty() ? nullptr : stack.back();
            // readText stops at the next '<' or at the end, so each loop pass begins either at '<'
            // or at text.
            if (d[p] != '<') {
                const qsizetype start = p;
                QString text = readText();
                // Inside an element, text merges with a text node just before it. At top level
                // only whitespace is allowed, and it is kept as its own root node.
                if (current)
                    appendText(*current, text);
                else if (isSpaceOnly(text))
                    doc.appendRoot(std::make_unique<Node>(Node::Kind::Text, text));
                else
                    throw ParseError{start, "Text outside the root element"};
                continue;
            }
            // Order matters: "<!--" and "<![CDATA[" are tested before the catch-all "<!"
            // rejection, and "</" before the final branch, which takes every other '<' as a start
            // tag.
            if (startsWith("<!--")) {
                // find throws "Unterminated markup" when no "-->" follows, so end always points at
                // the terminator here.
                const qsizetype end = find("-->", p + 4);
                auto node = std::make_unique<Node>(Node::Kind::Comment, slice(p + 4, end));
                p = end + 3;
                add(doc, current, std::move(node));
            } else if (startsWith("<![CDATA[")) {
                if (!current)
                    throw ParseError{p, "CDATA section outside the root element"};
                // CDATA content is taken byte for byte: no references are resolved.
                const qsizetype end = find("]]>", p + 9);
                current->append(std::make_unique<Node>(Node::Kind::CData, slice(p + 9, end)));
                p = end + 3;
            } else if (startsWith("<!")) {
                throw ParseError{p, "Document type declarations are not supported"};
            } else if (startsWith("<?")) {
                const qsizetype end = find("?>", p + 2);
                const QString inner = slice(p + 2, end);
                // Only the target "xml" followed by whitespace or nothing is the declaration;
                // "xml-stylesheet" stays an ordinary instruction because its fourth character is
                // not a space.
                const bool decl = inner.startsWith(QLatin1String("xml")) && (inner.size() == 3 || inner[3].isSpace());
                // Any earlier root node rejects the declaration, including a leading whitespace
                // text node, since that already makes rootCount() greater than 0.
                if (decl && (current || rootSeen || doc.rootCount() > 0))
                    throw ParseError{p, "XML declaration not at the start"};
                // Inside an element a char instruction becomes text joined with its neighbours:
                // "a<?char U+0001?>b" loads as one text node. At top level it is kept as an
                // ordinary processing instruction.
                if (current && isCharInstruction(inner)) {
                    appendText(*current, readCharInstruction(*current, inner, p));
                    p = end + 2;
                    continue;
                }
                add(doc, current,
                    std::make_unique<Node>(decl ? Node::Kind::Declaration : Node::Kind::ProcessingInstruction, inner));
                p = end + 2;
            } else if (startsWith("</")) {
                if (!current)
                    throw ParseError{p, "End tag without start tag"};
                const qsizetype start = p;
                p += 2;
                // The end-tag name is compared exactly, case included. Only whitespace may come
                // between it and '>'.
                const QString name = readName();
                skipSpace();
                expect('>');
                if (name != current->name())
                    throw ParseError{start, "End tag does not match start tag"};
                // The stack is non-empty here because current was non-null.
                stack.pop_back();
            } else {
                const qsizetype start = p;
                ++p;
                const QString name = readName();
                if (name.isEmpty())
                    throw ParseError{start, "Element name expected"};
                if (!current && rootSeen)
                    throw ParseError{start, "Second root element"};
                auto element = std::make_unique<Element>(name);
                Element *e = element.get();
                // readAttributes consumes everything through ">" or "/>". The element is attached
                // to its parent before the depth check below, but a depth failure clears the whole
                // document in parse anyway.
                bool empty = readAttributes(*e);
                if (current)
                    current->append(std::move(element));
                else {
                    doc.appendRoot(std::move(element));
                    rootSeen = true;
                }
                // Empty-element tags are never pushed, so they need no end tag and do not count
                // toward depth. Once MaxDepth elements are open, the next non-empty start tag
                // fails.
                if (!empty) {
                    if (int(stack.size()) >= Document::MaxDepth)
                        throw ParseError{start, "Elements nested too deeply"};
                    stack.push_back(e);
                }
            }
        }
        // Reaching the end with open elements, or with no root element at all, fails at offset n.
        if (!stack.empty())
            throw ParseError{n, "Unexpected end of document"};
        if (!rootSeen)
            throw ParseError{n, "No root element"};
    }

private:
    const char *d;
    qsizetype n;
    qsizetype p = 0;

    static void add(Document &doc, Element *current, std::unique_ptr<Node> node)
    {
        if (current)
            current->append(std::move(node));
        else
            doc.appendRoot(std::move(node));
    }

    // A text joins a text node just before it: the pieces around a character instruction are
    // one text, as they were when written.
    static void appendText(Element &e, const QString &text)
    {
        // Merges only with a Text node; after a CDATA, comment or element child, a new text node
        // is appended.
        if (e.childCount() > 0) {
            Node *last = e.child(e.childCount() - 1);
            if (last->kind() == Node::Kind::Text) {
                last->setValue(last->value() + text);
                return;
            }
        }
        e.appendText(text);
    }

    // An instruction of the target "char" inside an element stands for a character.
    static bool isCharInstruction(const QString &inner)
    {
        // "charset" does not match because the fifth character must be whitespace.
        return inner.startsWith(QLatin1String("char")) && (inner.size() == 4 || isSpace(inner[4]));
    }

    // The character of "char U+XXXX" (four uppercase hex digits), the form the writer puts for
    // a character XML cannot carry. Only that exact form of a character the writer would put
    // so is read: anything else under the target, a code out of range, lowercase, too many
    // digits, a character XML carries as it is, or a surrogate code (half of a pair, which is
    // no character: the writer never puts one), is no file of ours and would load as a text
    // the file does not plainly say, so the document fails, naming the element.
    static QString readCharInstruction(const Element &e, const QString &inner, qsizetype offset)
    {
        static const QLatin1String prefix("char U+");
        std::optional<char16_t> c;
        // The form "char U+XXXX" is exactly 11 characters. "char U+41" and "char U+0001 " both
        // fail, and so does "char U+0041", because 'A' is a carried character. "char U+001B"
        // yields U+001B.
        if (inner.size() == prefix.size() + 4 && inner.startsWith(prefix))
            c = uncarriedUnit(QStringView(inner).sliced(prefix.size()));
        if (!c) {
            // The instruction is cut to 40 characters in the message so a long instruction does
            // not flood it.
            const QString shown = inner.size() > 40 ? inner.left(40) + QStringLiteral("...") : inner;
            throw ParseError{offset, QStringLiteral("Unreadable character instruction \"<?%1?>\" in element \"%2\"")
                                         .arg(shown, e.name())};
        }
        return QString(QChar(*c));
    }

    // The UTF-16 unit of four uppercase hex digits when the writer puts it as an instruction.
    static std::optional<char16_t> uncarriedUnit(QStringView digits)
    {
        // Checked digit by digit first, so lowercase digits or a sign are rejected before toUInt
        // sees them.
        for (QChar d : digits)
            if (!((d >= u'0' && d <= u'9') || (d >= u'A' && d <= u'F')))
                return std::nullopt;
        // Four hex digits are at most 0xFFFF, so the value always fits a char16_t.
        const char16_t c = char16_t(digits.toUInt(nullptr, 16));
        if (QChar::isSurrogate(c))
            return std::nullopt;
        // Accepted only for a unit the writer itself would turn into an instruction: control
        // characters below 0x20 other than tab, LF and CR, plus U+FFFE and U+FFFF.
        return hasUncarriedCharacters(QString(QChar(c))) ? std::optional<char16_t>(c) : std::nullopt;
    }

    static bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // Returns true for an empty string.
    static bool isSpaceOnly(const QString &s)
    {
        for (QChar c : s)
            if (!isSpace(c))
                return false;
        return true;
    }

    // Bounds-checked byte comparison at p. The cursor does not move.
    bool startsWith(const char *s) const
    {
        qsizetype i = 0;
        for (; s[i]; ++i)
            if (p + i >= n || d[p + i] != s[i])
                return false;
        return true;
    }

    // Linear scan from `from`; the failure is reported at `from`, where the search began.
    qsizetype find(const char *s, qsizetype from) const
    {
        const qsizetype len = qsizetype(strlen(s));
        for (qsizetype i = from; i + len <= n; ++i)
            if (memcmp(d + i, s, size_t(len)) == 0)
                return i;
        throw ParseError{from, "Unterminated markup"};
    }

    // Decodes a byte range of the buffer, which asUtf8 has already checked or converted to UTF-8.
    QString slice(qsizetype from, qsizetype to) const { return QString::fromUtf8(d + from, to - from); }

    void skipSpace()
    {
        while (p < n && isSpace(d[p]))
            ++p;
    }

    void expect(char c)
    {
        if (p >= n || d[p] != c)
            throw ParseError{p, c == '>' ? "\">\" expected" : c == '=' ? "\"=\" expected" : "Unexpected character"};
        ++p;
    }

    // Names may hold anything but whitespace, markup characters and "/>".
    QString readName()
    {
        const qsizetype start = p;
        while (p < n) {
            const char c = d[p];
            if (isSpace(c) || c == '>' || c == '<' || c == '=' || c == '"' || c == '\'' || c == '&')
                break;
            if (c == '/' && p + 1 < n && d[p + 1] == '>')
                break;
            ++p;
        }
        return slice(start, p);
    }

    // Returns true for an empty-element tag.
    bool readAttributes(Element &e)
    {
        // Each pass reads one attribute or the tag's end. No whitespace is needed between
        // attributes, so a="1"b="2" is accepted.
        for (;;) {
            skipSpace();
            if (p >= n)
                throw ParseError{p, "Unexpected end of document"};
            if (d[p] == '>') {
                ++p;
                return false;
            }
            if (d[p] == '/') {
                ++p;
                expect('>');
                return true;
            }
            const qsizetype start = p;
            const QString name = readName();
            if (name.isEmpty())
                throw ParseError{start, "Attribute name expected"};
            skipSpace();
            expect('=');
            skipSpace();
            if (p >= n || (d[p] != '"' && d[p] != '\''))
                throw ParseError{p, "Quoted attribute value expected"};
            // The value ends only at the same quote character, so the other quote may appear
            // inside it.
            const char quote = d[p++];
            QString value;
            qsizetype runStart = p;
            while (true) {
                if (p >= n)
                    throw ParseError{start, "Unterminated attribute value"};
                const char c = d[p];
                if (c == quote)
                    break;
                if (c == '<')
                    throw ParseError{p, "\"<\" in attribute value"};
                // Raw runs between references are sliced whole, not appended byte by byte.
                // readReference moves p past the ';'.
                if (c == '&') {
                    value += slice(runStart, p);
                    value += readReference();
                    runStart = p;
                    continue;
                }
                ++p;
            }
            value += slice(runStart, p);
            ++p;
            // Checked after the value is read; the error points at the attribute's name.
            if (e.hasAttribute(name))
                throw ParseError{start, "Duplicate attribute"};
            e.setAttribute(name, value);
        }
    }

    QString readText()
    {
        // Text runs to the next '<' or to the end of input.
        const char *lt = static_cast<const char *>(memchr(d + p, '<', size_t(n - p)));
        const qsizetype end = lt ? lt - d : n;
        // Fast path: with no '&' in the range, the text is one slice.
        if (!memchr(d + p, '&', size_t(end - p))) {
            const QString text = slice(p, end);
            p = end;
            return text;
        }
        QString text;
        qsizetype runStart = p;
        while (p < end) {
            if (d[p] == '&') {
                text += slice(runStart, p);
                text += readReference();
                runStart = p;
                continue;
            }
            ++p;
        }
        text += slice(runStart, p);
        return text;
    }

    // The ';' must come within 12 bytes after '&', so a reference name holds at most 11
    // characters; "&;" gives an empty name and fails as an unknown entity.
    QString readReference()
    {
        const qsizetype start = p;
        qsizetype end = p + 1;
        while (end < n && end - p < 12 && d[end] != ';')
            ++end;
        if (end >= n || d[end] != ';')
            throw ParseError{start, "Unterminated character reference"};
        const QByteArray ref(d + p + 1, end - p - 1);
        p = end + 1;
        if (ref == "lt")
            return QStringLiteral("<");
        if (ref == "gt")
            return QStringLiteral(">");
        if (ref == "amp")
            return QStringLiteral("&");
        if (ref == "quot")
            return QStringLiteral("\"");
        if (ref == "apos")
            return QStringLiteral("'");
        if (ref.startsWith('#')) {
            bool ok = false;
            // "&#x41;" reads hex 41 and "&#65;" reads decimal 65; both give 'A'. A code of 0, a
            // code above 0x10FFFF or a surrogate code fails.
            const uint code = ref.size() > 1 && (ref[1] == 'x' || ref[1] == 'X') ? ref.mid(2).toUInt(&ok, 16)
                                                                                 : ref.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                const char32_t c = code;
                return QString::fromUcs4(&c, 1);
            }
            throw ParseError{start, "Invalid character reference"};
        }
        throw ParseError{start, "Unknown entity"};
    }
};

} // namespace

namespace {

// The encoding named by the XML declaration at the start of ASCII-compatible bytes; empty
// when there is no declaration or it names none.
QByteArray declaredEncoding(const QByteArray &bytes)
{
    // Looks past an optional UTF-8 BOM; the declaration must start right there with "<?xml".
    qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (bytes.mid(start, 5) != "<?xml")
        return {};
    const qsizetype end = bytes.indexOf("?>", start);
    if (end < 0)
        return {};
    const QByteArray decl = bytes.mid(start, end - start);
    // Takes the first "encoding" anywhere inside the declaration.
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0)
        return {};
    qsizetype p = at + 8;
    // Skips whitespace and '=' in any mix before the quote.
    while (p < decl.size() && (decl[p] == ' ' || decl[p] == '\t' || decl[p] == '\r' || decl[p] == '\n' || decl[p] == '='))
        ++p;
    if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\''))
        return {};
    const qsizetype close = decl.indexOf(decl[p], p + 1);
    // Upper-cased so that asUtf8 compares without regard to case: encoding='utf-8' gives "UTF-8".
    return close < 0 ? QByteArray() : decl.mid(p + 1, close - p - 1).trimmed().toUpper();
}

// UTF-8 bytes checked strictly: a byte sequence that is no UTF-8 fails, where decoding would
// silently put a replacement character in its place.
void checkUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decodes only to detect errors; the bytes themselves are returned unchanged by asUtf8.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        const qsizetype at = text.indexOf(QChar::ReplacementCharacter);
        throw ParseError{at < 0 ? 0 : QStringView(text).left(at).toUtf8().size(),
                         "Invalid UTF-8: the document declares no other encoding"};
    }
}

// The document as UTF-8: a byte-order mark decides first (UTF-8, UTF-16), then the declared
// encoding; UTF-8 when none is declared. An encoding we cannot read is an error.
QByteArray asUtf8(const QByteArray &bytes)
{
    int bomLength = 0;
    // A BOM for another encoding wins over any declaration: the bytes after the BOM are decoded
    // and re-encoded as UTF-8. A UTF-8 BOM falls through, and declaredEncoding and the parser skip
    // it themselves.
    if (const std::optional<platform::TextEncoding> bom = platform::TextEncoding::fromBom(bytes, &bomLength)) {
        if (bom->codePage() != platform::TextEncoding::Utf8)
            return bom->decode(QByteArrayView(bytes).sliced(bomLength)).toUtf8();
    }
    const QByteArray declared = declaredEncoding(bytes);
    // ASCII is a subset of UTF-8, so these names share one strict check and keep the bytes as they
    // are.
    if (declared.isEmpty() || declared == "UTF-8" || declared == "UTF8" || declared == "US-ASCII"
        || declared == "ASCII") {
        checkUtf8(bytes);
        return bytes;
    }
    // Latin-1 maps each byte to one character, so this conversion cannot fail.
    if (declared == "ISO-8859-1" || declared == "ISO8859-1" || declared == "LATIN1" || declared == "LATIN-1")
        return QString::fromLatin1(bytes).toUtf8();
    if (declared == "WINDOWS-1252" || declared == "CP1252")
        return platform::TextEncoding::fromCodePage(1252).decode(bytes).toUtf8();
    // UTF-16 can only be read when a byte-order mark announced it.
    throw ParseError{0, declared.startsWith("UTF-16") ? "UTF-16 document without a byte-order mark"
                                                       : "Unsupported encoding in the XML declaration"};
}

} // namespace

ParseResult Document::parse(const QByteArray &bytes)
{
    // Cleared first so the result describes only these bytes. Cleared again on failure so the
    // document never keeps a partial tree.
    clear();
    ParseResult result;
    // Only ParseError is caught here; any other exception propagates to the caller.
    try {
        const QByteArray utf8 = asUtf8(bytes);
        Parser(utf8).run(*this);
    } catch (const ParseError &e) {
        clear();
        result.ok = false;
        result.offset = e.offset;
        result.message = e.message;
    }
    return result;
}

} // namespace xml
