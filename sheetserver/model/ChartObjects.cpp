#include "sheetserver/model/ChartObjects.h"

#include "sheetserver/model/Chart.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/Workbook.h"
#include "sheetserver/ooxml/Drawing.h"

namespace sheet {

std::vector<ChartFrame> chartFrames(Workbook &book, int sheetPosition)
{
    ooxml::Document &doc = book.document().document();
    const std::string drawingPart = ooxml::drawingPartOf(doc, book.sheetPart(sheetPosition).part());
    if (drawingPart.empty())
        return {};
    ooxml::Result error;
    ooxml::XmlPart *part = doc.part(drawingPart, &error);
    if (!part)
        raiseAppError(error.message());
    const ooxml::Drawing drawing(*part, doc.relationships(drawingPart));
    std::vector<ChartFrame> frames;
    for (const pugi::xml_node object : drawing.objects()) {
        if (ooxml::Drawing::kind(object) != ooxml::Drawing::Kind::GraphicFrame)
            continue;
        std::string chart = drawing.chartPart(object);
        if (!chart.empty() && doc.hasPart(chart))
            frames.push_back({QString::fromStdString(ooxml::Drawing::name(object)), std::move(chart)});
    }
    return frames;
}

ole::Variant ChartObjects::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<ChartObjects>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Count"), {}, [](ChartObjects &c, const ole::Arguments &) {
            return ole::Variant(int(chartFrames(*c.m_book, c.m_position).size()));
        });
        t.get(QStringLiteral("Item"), {QStringLiteral("Index")}, [](ChartObjects &c, const ole::Arguments &a) {
            std::vector<ChartFrame> frames = chartFrames(*c.m_book, c.m_position);
            int index = 0;
            if (a[0].type() == ole::Variant::Type::String) {
                for (std::size_t i = 0; i < frames.size() && !index; ++i)
                    if (frames[i].name.compare(a[0].toString(), Qt::CaseInsensitive) == 0)
                        index = int(i) + 1;
            } else if (!a[0].isMissing()) {
                index = a[0].toInt();
            }
            if (index < 1 || index > int(frames.size()))
                raiseAppError(QStringLiteral("Unable to get the Item property of the ChartObjects class"));
            return ole::Variant(ole::DispatchPtr(
                std::make_shared<ChartObject>(c.m_book, c.m_position, index, std::move(frames[std::size_t(index - 1)]))));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

ole::Variant ChartObject::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<ChartObject>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Name"), {}, [](ChartObject &c, const ole::Arguments &) { return ole::Variant(c.m_frame.name); });
        t.get(QStringLiteral("Index"), {}, [](ChartObject &c, const ole::Arguments &) { return ole::Variant(c.m_index); });
        t.get(QStringLiteral("Chart"), {}, [](ChartObject &c, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<Chart>(c.m_book, ChartRef{c.m_position, c.m_frame.chartPart})));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
