/*
 * Finds a cell's note in the comments part by comparing each comment's ref with the cell, and
 * reads or edits the note's text as a list of runs. A note's text is its runs joined together.
 * replaceText cuts the range out of the runs it spans, puts the new characters into one run, drops
 * runs left empty and marks the part changed. commentsPartOf finds the part to open from the
 * worksheet's relationships.
 */
#include "sheetserver/ooxml/CommentsPart.h"

#include "sheetserver/ooxml/ElementOrder.h"
#include "sheetserver/ooxml/TextEscape.h"

#include <algorithm>
#include <vector>

namespace ooxml {

namespace {

// A run of a note's text: an r with its t, or the t the text holds directly.
struct Run
{
    pugi::xml_node element; // r, or the t itself
    pugi::xml_node t;
    QString text;
};

std::vector<Run> runsOf(const XmlNames &n, pugi::xml_node text)
{
    std::vector<Run> runs;
    for (pugi::xml_node c = text.first_child(); c; c = c.next_sibling()) {
        // Only t and r children count, so phonetic runs and their properties stay out of the text.
        if (n.is(c, "t"))
            runs.push_back({c, c, textFromUtf8(decodeTextEscapes(c.text().get()))});
        else if (n.is(c, "r"))
            runs.push_back({c, n.child(c, "t"), textFromUtf8(decodeTextEscapes(n.child(c, "t").text().get()))});
    }
    return runs;
}

void setText(pugi::xml_node t, const QString &text)
{
    const std::string utf8 = encodeTextEscapes(textToUtf8(text));
    t.text().set(utf8.c_str());
    pugi::xml_attribute space = t.attribute("xml:space");
    // preserve is set when the text needs it or holds a line feed; otherwise an existing attribute
    // is left as it was.
    if (needsSpacePreserve(utf8) || utf8.find('\n') != std::string::npos) {
        if (!space)
            space = t.append_attribute("xml:space");
        space.set_value("preserve");
    }
}

} // namespace

std::string commentsPartOf(Document &doc, const std::string &worksheetPartName)
{
    const auto rel = doc.relationships(worksheetPartName).firstOfType("comments");
    // An external target, or one the package does not hold, is treated as no comments part.
    if (!rel || rel->external || !doc.hasPart(rel->part))
        return {};
    return rel->part;
}

pugi::xml_node CommentsPart::find(CellRef cell) const
{
    const XmlNames &n = m_part->main();
    for (pugi::xml_node c = n.child(n.child(m_part->root(), "commentList"), "comment"); c; c = n.next(c, "comment"))
        if (CellRef::parse(c.attribute("ref").value()) == cell)
            return c;
    return {};
}

bool CommentsPart::has(CellRef cell) const
{
    return bool(find(cell));
}

std::vector<CellRef> CommentsPart::cells() const
{
    std::vector<CellRef> result;
    const XmlNames &n = m_part->main();
    for (pugi::xml_node c = n.child(n.child(m_part->root(), "commentList"), "comment"); c; c = n.next(c, "comment"))
        result.push_back(CellRef::parse(c.attribute("ref").value()));
    return result;
}

QString CommentsPart::text(CellRef cell) const
{
    QString result;
    for (const Run &r : runsOf(m_part->main(), m_part->main().child(find(cell), "text")))
        result += r.text;
    return result;
}

bool CommentsPart::replaceText(CellRef cell, int start, int length, const QString &replacement)
{
    const XmlNames &n = m_part->main();
    pugi::xml_node comment = find(cell);
    if (!comment)
        return false;
    pugi::xml_node text = order::childInOrder(comment, n, order::Comment, "text");
    std::vector<Run> runs = runsOf(n, text);
    QString old;
    for (const Run &r : runs)
        old += r.text;
    start = std::clamp(start, 0, int(old.size()));
    length = std::clamp(length, 0, int(old.size()) - start);
    const QString inserted = withLineFeeds(replacement); // a note's line end is a line feed
    if (QStringView(old).mid(start, length) == inserted)
        return false;

    // A note with no runs gets one t to take the new characters.
    if (runs.empty()) {
        const pugi::xml_node t = order::insertInOrder(text, n, order::RichText, "t");
        runs.push_back({t, t, QString()});
    }
    // The run the new characters join: the one holding start, at a boundary the one before.
    std::size_t target = 0;
    int at = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (start > at && start <= at + int(runs[i].text.size())) {
            target = i;
            break;
        }
        at += int(runs[i].text.size());
    }
    int position = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Run &r = runs[i];
        const int from = position, to = position + int(r.text.size());
        position = to;
        // The part of [start, start + length) in this run.
        const int cutFrom = std::clamp(start - from, 0, int(r.text.size()));
        const int cutTo = std::clamp(start + length - from, 0, int(r.text.size()));
        QString now = r.text.left(cutFrom) + (i == target ? inserted : QString()) + r.text.mid(cutTo);
        if (now == r.text)
            continue;
        r.text = now;
        // An r without a t gets one before its text is set.
        if (!r.t)
            r.t = r.element.append_child(n.q("t").c_str());
        setText(r.t, now);
    }
    // Runs left empty go, but one always stays.
    std::size_t left = runs.size();
    // If one of two runs is emptied, it is removed. If both are emptied, the first is removed and
    // the last stays.
    for (const Run &r : runs)
        if (r.text.isEmpty() && left > 1) {
            text.remove_child(r.element);
            --left;
        }
    m_part->setChanged();
    return true;
}

bool CommentsPart::remove(CellRef cell)
{
    const pugi::xml_node comment = find(cell);
    if (!comment)
        return false;
    comment.parent().remove_child(comment);
    m_part->setChanged();
    return true;
}

} // namespace ooxml
