#include "sheetserver/ooxml/DrawingText.h"

#include "sheetserver/ooxml/Drawing.h"
#include "sheetserver/ooxml/TextEscape.h"

#include <algorithm>
#include <vector>

namespace ooxml::drawingtext {

namespace {

constexpr char16_t ParagraphEnd = u'\n';
constexpr char16_t LineBreak = u'\v';

// One character of the text and where it came from.
struct Char
{
    enum class Source { Run, Break, ParagraphEnd };
    char16_t c;
    Source source;
    pugi::xml_node paragraph; // the a:p it belongs to (the template's for inserted characters)
    pugi::xml_node properties; // a:rPr of its run or break, a:endParaRPr of a paragraph end; may be null
    int origin; // its index in the old text; -1 when inserted
};

struct Paragraph
{
    pugi::xml_node node;
    int first = 0, end = 0; // its characters in the old text, its end character excluded
};

// The characters of a text body; paragraphs collects each a:p with its range.
std::vector<Char> read(pugi::xml_node body, std::vector<Paragraph> *paragraphs = nullptr)
{
    std::vector<Char> chars;
    for (pugi::xml_node p = body.first_child(); p; p = p.next_sibling()) {
        if (!isDrawingMlElement(p, "p"))
            continue;
        Paragraph para{p, int(chars.size()), 0};
        for (pugi::xml_node piece = p.first_child(); piece; piece = piece.next_sibling()) {
            const bool run = isDrawingMlElement(piece, "r") || isDrawingMlElement(piece, "fld");
            if (run) {
                const QString t = textFromUtf8(decodeTextEscapes(drawingMlChild(piece, "t").text().get()));
                const pugi::xml_node rPr = drawingMlChild(piece, "rPr");
                for (QChar c : t)
                    chars.push_back({c.unicode(), Char::Source::Run, p, rPr, int(chars.size())});
            } else if (isDrawingMlElement(piece, "br")) {
                chars.push_back({LineBreak, Char::Source::Break, p, drawingMlChild(piece, "rPr"), int(chars.size())});
            }
        }
        para.end = int(chars.size());
        if (paragraphs)
            paragraphs->push_back(para);
        // Each paragraph but the last ends in a line feed (the last one's is dropped below).
        chars.push_back({ParagraphEnd, Char::Source::ParagraphEnd, p, drawingMlChild(p, "endParaRPr"), int(chars.size())});
    }
    if (!chars.empty())
        chars.pop_back();
    return chars;
}

// The DrawingML prefix for elements written under body. Some writers declare it on each old
// paragraph only; it is then declared on body too, or paragraphs written anew would use a
// prefix that nothing binds.
std::string prefixOf(pugi::xml_node body)
{
    if (const std::optional<std::string> bound = prefixFor(body, ns::DrawingMain, ns::DrawingMainStrict))
        return *bound;
    const std::string a = prefixFor(drawingMlChild(body, "p"), ns::DrawingMain, ns::DrawingMainStrict).value_or("a:");
    if (!a.empty())
        body.append_attribute(("xmlns:" + a.substr(0, a.size() - 1)).c_str()) = ns::DrawingMain;
    return a;
}

// Copies the character properties of from (a:rPr or a:endParaRPr) under parent as name.
void copyProperties(pugi::xml_node parent, pugi::xml_node from, const std::string &name)
{
    if (!from)
        return;
    pugi::xml_node copy = parent.append_copy(from);
    copy.set_name(name.c_str());
}

} // namespace

QString text(pugi::xml_node textBody)
{
    const std::vector<Char> chars = read(textBody);
    QString result;
    result.reserve(qsizetype(chars.size()));
    for (const Char &c : chars)
        result.append(QChar(c.c));
    return result;
}

void replace(pugi::xml_node body, int start, int length, const QString &replacement)
{
    std::vector<Paragraph> paragraphs;
    const std::vector<Char> old = read(body, &paragraphs);
    const int size = int(old.size());
    start = std::clamp(start, 0, size);
    length = std::clamp(length, 0, size - start);

    const std::string a = prefixOf(body);
    if (paragraphs.empty()) {
        // A body without paragraphs is not valid, but be lenient: give it one.
        pugi::xml_node before;
        for (pugi::xml_node c = body.first_child(); c; c = c.next_sibling())
            if (isDrawingMlElement(c, "extLst"))
                before = c;
        const pugi::xml_node p = before ? body.insert_child_before((a + "p").c_str(), before)
                                        : body.append_child((a + "p").c_str());
        paragraphs.push_back({p, 0, 0});
    }

    // The character whose properties inserted text takes.
    Char model{0, Char::Source::Run, paragraphs.back().node, drawingMlChild(paragraphs.back().node, "endParaRPr"), -1};
    // A paragraph end or line break has no run of its own: text put there continues the run
    // before it, as typing at the end of a line does.
    const auto isRun = [&](int i) { return i >= 0 && i < size && old[std::size_t(i)].source == Char::Source::Run; };
    if (isRun(start))
        model = old[std::size_t(start)];
    else if (isRun(start - 1))
        model = old[std::size_t(start - 1)];
    else if (start < size)
        model = old[std::size_t(start)];
    else if (start > 0)
        model = old[std::size_t(start - 1)];

    std::vector<Char> chars(old.begin(), old.begin() + start);
    // A carriage return ends a paragraph like a line feed.
    for (QChar c : withLineFeeds(replacement)) {
        Char n = model;
        n.c = c.unicode();
        n.origin = -1;
        n.source = c == QChar(ParagraphEnd) ? Char::Source::ParagraphEnd
                 : c == QChar(LineBreak)    ? Char::Source::Break
                                            : Char::Source::Run;
        if (c == QChar(ParagraphEnd) && n.properties && isDrawingMlElement(n.properties, "rPr"))
            n.properties = {}; // a run's properties do not make a paragraph's end properties
        chars.push_back(n);
    }
    chars.insert(chars.end(), old.begin() + start + length, old.end());

    const pugi::xml_node firstOld = paragraphs.front().node;
    const auto paragraphOf = [&](int origin) -> const Paragraph * {
        for (const Paragraph &p : paragraphs)
            if (origin >= p.first && origin <= p.end)
                return &p;
        return nullptr;
    };

    // Walks the new text paragraph by paragraph: [begin, end) and the end character (or none
    // for the last paragraph).
    std::size_t begin = 0;
    while (true) {
        std::size_t end = begin;
        while (end < chars.size() && !(chars[end].c == ParagraphEnd && chars[end].source == Char::Source::ParagraphEnd))
            ++end;
        const bool last = end == chars.size();

        // The paragraph whose properties this one takes: an old paragraph end names it, the
        // last paragraph is the old last one, an inserted end the model character's.
        pugi::xml_node templ;
        if (last)
            templ = paragraphs.back().node;
        else if (chars[end].origin >= 0)
            templ = chars[end].paragraph;
        else
            templ = model.paragraph;

        // A paragraph that comes through whole and untouched is kept exactly (fields, unknown
        // elements and all).
        const Paragraph *same = nullptr;
        if (begin < end ? chars[begin].origin >= 0 : true) {
            const Paragraph *p = begin < end ? paragraphOf(chars[begin].origin) : nullptr;
            if (!p && begin == end) {
                for (const Paragraph &q : paragraphs)
                    if (q.node == templ)
                        p = &q;
            }
            bool whole = p && p->node == templ && int(end - begin) == p->end - p->first;
            for (std::size_t i = begin; whole && i < end; ++i)
                whole = chars[i].origin == p->first + int(i - begin);
            if (whole && !last)
                whole = chars[end].origin == p->end;
            if (whole && last)
                whole = p == &paragraphs.back();
            if (whole)
                same = p;
        }

        if (same) {
            body.insert_copy_before(same->node, firstOld);
        } else {
            pugi::xml_node p = body.insert_child_before(templ.name(), firstOld);
            if (const pugi::xml_node pPr = drawingMlChild(templ, "pPr"))
                p.append_copy(pPr);
            std::size_t i = begin;
            while (i < end) {
                if (chars[i].source == Char::Source::Break) {
                    pugi::xml_node br = p.append_child((a + "br").c_str());
                    copyProperties(br, chars[i].properties, a + "rPr");
                    ++i;
                    continue;
                }
                std::size_t j = i;
                QString t;
                while (j < end && chars[j].source != Char::Source::Break && chars[j].properties == chars[i].properties) {
                    t.append(QChar(chars[j].c));
                    ++j;
                }
                pugi::xml_node r = p.append_child((a + "r").c_str());
                copyProperties(r, chars[i].properties, a + "rPr");
                r.append_child((a + "t").c_str()).text().set(encodeTextEscapes(textToUtf8(t)).c_str());
                i = j;
            }
            pugi::xml_node endProperties = last ? drawingMlChild(templ, "endParaRPr") : chars[end].properties;
            if (!endProperties)
                endProperties = drawingMlChild(templ, "endParaRPr");
            copyProperties(p, endProperties, a + "endParaRPr");
        }
        if (last)
            break;
        begin = end + 1;
    }
    for (const Paragraph &p : paragraphs)
        body.remove_child(p.node);
}

pugi::xml_node createTextBody(pugi::xml_node parent, pugi::xml_node before, const char *qualifiedName,
                              const std::string &a)
{
    pugi::xml_node body = before ? parent.insert_child_before(qualifiedName, before) : parent.append_child(qualifiedName);
    // The prefix was only a fallback when nothing above binds it.
    if (!a.empty() && !prefixFor(body, ns::DrawingMain, ns::DrawingMainStrict))
        body.append_attribute(("xmlns:" + a.substr(0, a.size() - 1)).c_str()) = ns::DrawingMain;
    body.append_child((a + "bodyPr").c_str());
    body.append_child((a + "lstStyle").c_str());
    body.append_child((a + "p").c_str());
    return body;
}

} // namespace ooxml::drawingtext
