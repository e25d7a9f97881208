#pragma once
// A chart part (xl/charts/chartN.xml): its title as the application shows it, and the title
// written as rich text.
//
// A title is shown unless autoTitleDeleted is set: the chart's c:title, or without one the
// automatic title that a chart whose only series has a name shows. Its text comes from rich
// text (c:tx/c:rich, read as drawing text is: paragraphs end in "\n", a line break is "\v"),
// from the cached value of the cell it is linked to (c:tx/c:strRef), or, when the title has no
// text of its own, it is the automatic one: the name of the chart's only series, else
// "Chart Title".

#include "sheetserver/ooxml/XmlPart.h"

#include <QString>

namespace ooxml {

namespace ns {
inline constexpr const char *Chart = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr const char *ChartStrict = "http://purl.oclc.org/ooxml/drawingml/chart";
} // namespace ns

class ChartPart
{
public:
    enum class TitleSource { None, Rich, Linked, Automatic };

    explicit ChartPart(XmlPart &part);

    TitleSource titleSource() const;
    bool hasTitle() const { return titleSource() != TitleSource::None; }
    // Empty when the chart shows no title.
    QString titleText() const;
    // Replaces length characters of the title from start (from 0; both clamped to the text)
    // with text, as rich text: a linked title loses its link and an automatic one gets text of
    // its own (drawn as its text properties said). Inserted text takes the properties of the
    // character where it goes, so a whole new title keeps the first run's. False, changing
    // nothing, when the chart shows no title or the text would stay the same.
    bool replaceTitleText(int start, int length, const QString &text);

private:
    pugi::xml_node chart() const;
    // c:tx of the chart's series when it has exactly one, else null.
    pugi::xml_node onlySeriesName() const;

    XmlPart &m_part;
    XmlNames m_c;
};

} // namespace ooxml
