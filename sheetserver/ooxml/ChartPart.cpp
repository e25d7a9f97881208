/*
 * Reads and rewrites a chart part's title through the chart namespace prefix the part uses, found
 * once in the constructor. titleSource decides which of four cases the title is, and titleText and
 * replaceTitleText both go through it. A replacement turns every case but a rich one into a new
 * rich text body built from the title's text properties, then marks the part changed.
 */
#include "sheetserver/ooxml/ChartPart.h"

#include "sheetserver/ooxml/Drawing.h"
#include "sheetserver/ooxml/DrawingText.h"
#include "sheetserver/ooxml/TextEscape.h"

#include <algorithm>

namespace ooxml {

namespace {

// A boolean chart element: without val it means true.
bool isSet(pugi::xml_node element)
{
    const pugi::xml_attribute val = element.attribute("val");
    // A missing element counts as false, so only an element that is present with no val, or with a
    // true one, counts as set.
    return element && (!val || truthy(val));
}

// The literal c:v, or the cached text of c:strRef, of a c:tx.
QString linkedText(const XmlNames &c, pugi::xml_node tx)
{
    // A literal value wins. Otherwise the cached points of the linked cell are joined in order,
    // with no separator.
    if (const pugi::xml_node v = c.child(tx, "v"))
        return textFromUtf8(decodeTextEscapes(v.text().get()));
    std::string text;
    const pugi::xml_node cache = c.child(c.child(tx, "strRef"), "strCache");
    for (pugi::xml_node pt = c.child(cache, "pt"); pt; pt = c.next(pt, "pt"))
        text += decodeTextEscapes(c.child(pt, "v").text().get());
    return textFromUtf8(text);
}

} // namespace

ChartPart::ChartPart(XmlPart &part)
    : m_part(part), m_c(prefixFor(part.root(), ns::Chart, ns::ChartStrict).value_or(std::string()))
{
}

pugi::xml_node ChartPart::chart() const
{
    return m_c.child(m_part.root(), "chart");
}

pugi::xml_node ChartPart::onlySeriesName() const
{
    int series = 0;
    pugi::xml_node only;
    // Series are counted under every child of plotArea, so a chart that combines two types with
    // one series each counts 2 and has no single series name.
    for (pugi::xml_node type = m_c.child(chart(), "plotArea").first_child(); type; type = type.next_sibling())
        for (pugi::xml_node ser = m_c.child(type, "ser"); ser; ser = m_c.next(ser, "ser"), ++series)
            only = ser;
    return series == 1 ? m_c.child(only, "tx") : pugi::xml_node();
}

ChartPart::TitleSource ChartPart::titleSource() const
{
    // A deleted automatic title hides even an explicit c:title.
    if (isSet(m_c.child(chart(), "autoTitleDeleted")))
        return TitleSource::None;
    const pugi::xml_node t = m_c.child(chart(), "title");
    if (!t)
        return onlySeriesName() ? TitleSource::Automatic : TitleSource::None;
    const pugi::xml_node tx = m_c.child(t, "tx");
    if (m_c.child(tx, "rich"))
        return TitleSource::Rich;
    if (tx)
        return TitleSource::Linked;
    // A c:title with no c:tx shows the automatic text.
    return TitleSource::Automatic;
}

QString ChartPart::titleText() const
{
    const pugi::xml_node tx = m_c.child(m_c.child(chart(), "title"), "tx");
    switch (titleSource()) {
    case TitleSource::None:
        return {};
    case TitleSource::Rich:
        return drawingtext::text(m_c.child(tx, "rich"));
    case TitleSource::Linked:
        return linkedText(m_c, tx);
    case TitleSource::Automatic:
        break;
    }
    if (const pugi::xml_node name = onlySeriesName())
        return linkedText(m_c, name);
    return QStringLiteral("Chart Title");
}

bool ChartPart::replaceTitleText(int start, int length, const QString &text)
{
    const TitleSource source = titleSource();
    if (source == TitleSource::None)
        return false;
    const QString old = titleText();
    // Clamping keeps the cut inside the old text: start 50 on a 10-character title becomes 10, and
    // length then becomes 0, which makes the change an append.
    start = std::clamp(start, 0, int(old.size()));
    length = std::clamp(length, 0, int(old.size()) - start);
    // The text is compared with what the range holds now, so a replacement that changes nothing
    // leaves the XML untouched.
    if (QStringView(old).mid(start, length) == text)
        return false;

    pugi::xml_node t = m_c.child(chart(), "title");
    if (!t) {
        // The title the chart showed without having one; it comes first in c:chart.
        t = chart().prepend_child(m_c.q("title").c_str());
        t.append_child(m_c.q("overlay").c_str()).append_attribute("val") = "0";
    }
    pugi::xml_node tx = m_c.child(t, "tx");
    pugi::xml_node rich = m_c.child(tx, "rich");
    if (rich) {
        // A rich title is edited in place, so the runs around the cut keep their properties.
        drawingtext::replace(rich, start, length, text);
    } else {
        if (!tx)
            tx = t.prepend_child(m_c.q("tx").c_str()); // tx comes first in a title
        while (tx.first_child())
            tx.remove_child(tx.first_child()); // the link (c:strRef) or literal (c:v)
        // The new text body starts from the text properties the title was drawn with.
        const pugi::xml_node txPr = m_c.child(t, "txPr");
        rich = tx.append_child(m_c.q("rich").c_str());
        // Uses the drawing prefix already in scope at the new c:rich; when none is in scope, "a:"
        // is used and declared on c:rich itself.
        const std::string a = prefixFor(rich, ns::DrawingMain, ns::DrawingMainStrict).value_or("a:");
        if (!prefixFor(rich, ns::DrawingMain, ns::DrawingMainStrict))
            rich.append_attribute("xmlns:a") = ns::DrawingMain;
        const auto take = [&](pugi::xml_node parent, pugi::xml_node from, const char *local) {
            pugi::xml_node e = parent.append_child((a + local).c_str());
            // The source's attributes and children are copied only when the source uses the same
            // prefix. Otherwise the element stays empty, because the copied names would carry
            // another prefix.
            if (prefixFor(from, ns::DrawingMain, ns::DrawingMainStrict) == a) {
                for (pugi::xml_attribute at = from.first_attribute(); at; at = at.next_attribute())
                    e.append_copy(at);
                for (pugi::xml_node c = from.first_child(); c; c = c.next_sibling())
                    e.append_copy(c);
            }
            return e;
        };
        take(rich, drawingMlChild(txPr, "bodyPr"), "bodyPr");
        take(rich, drawingMlChild(txPr, "lstStyle"), "lstStyle");
        pugi::xml_node p = rich.append_child((a + "p").c_str());
        if (const pugi::xml_node pPr = drawingMlChild(drawingMlChild(txPr, "p"), "pPr"))
            take(p, pPr, "pPr");
        // The new body holds no text yet, so the whole resulting title is inserted at 0. For
        // example, replacing 2 characters from 0 of "Sales" with "Ta" writes "Tales".
        QString whole = old;
        whole.replace(start, length, text);
        drawingtext::replace(rich, 0, 0, whole);
    }
    m_part.setChanged();
    return true;
}

} // namespace ooxml
