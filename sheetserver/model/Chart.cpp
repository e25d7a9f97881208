/*
 * Lists the charts a worksheet's drawing embeds and serves the Chart, ChartTitle and Characters
 * objects over them. Each object holds only a ChartRef (sheet position and chart part name), so
 * every member resolves the chart part again and reads or writes the title in the document as it
 * is at that call. Writes from ChartTitle and Characters both go through writeTitle, which clamps
 * the range, skips writes that change nothing, checks object protection and only then marks the
 * workbook changed.
 */
#include "sheetserver/model/Chart.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/Shape.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/ChartPart.h"
#include "sheetserver/ooxml/Drawing.h"

#include <algorithm>

namespace sheet {

std::vector<ChartFrame> chartFrames(WorkbookSession &book, int sheetPosition)
{
    // A sheet without a drawing has no charts, so the list is empty rather than an error.
    const std::optional<ooxml::Drawing> drawing = sheetDrawing(book, sheetPosition);
    if (!drawing)
        return {};
    ooxml::Document &doc = book.document().document();
    std::vector<ChartFrame> frames;
    for (const pugi::xml_node object : drawing->objects()) {
        // Only graphic frames can show a chart; every other kind of drawing object is skipped, and
        // the frames keep the drawing's order.
        if (ooxml::Drawing::kind(object) != ooxml::Drawing::Kind::GraphicFrame)
            continue;
        std::string chart = drawing->chartPart(object);
        // A frame whose chart reference is empty or names a part the document lacks is left out,
        // so every listed chart part can be resolved.
        if (!chart.empty() && doc.hasPart(chart))
            frames.push_back({QString::fromStdString(ooxml::Drawing::name(object)), std::move(chart), ooxml::Drawing::locksWithSheet(object)});
    }
    return frames;
}

namespace {

ooxml::XmlPart &chartXml(WorkbookSession &book, const ChartRef &ref)
{
    ooxml::Result error;
    ooxml::XmlPart *part = book.document().document().part(ref.chartPart, &error);
    if (!part)
        raiseAppError(error.message());
    return *part;
}

QString titleText(WorkbookSession &book, const ChartRef &ref)
{
    return ooxml::ChartPart(chartXml(book, ref)).titleText();
}

// Replaces length characters from start (from 0; -1 runs to the end) of the title. failure is
// the application's error for a chart that has no title or a sheet that protects its objects.
void writeTitle(WorkbookSession &book, const ChartRef &ref, int start, int length, const QString &text, const QString &failure)
{
    ooxml::ChartPart chart(chartXml(book, ref));
    if (!chart.hasTitle())
        raiseAppError(failure);
    const QString old = chart.titleText();
    // Start is clamped into the title and length is cut to what remains after it. Example: for the
    // title "Revenue" (7 characters), start 3 and length 10 give length min(10, 4) = 4, replacing
    // "enue"; length -1 gives the same 4.
    start = std::clamp(start, 0, int(old.size()));
    length = length < 0 ? int(old.size()) - start : std::min(length, int(old.size()) - start);
    // This check runs before the protection check, so writing the text already there never raises,
    // even on a protected sheet.
    if (QStringView(old).mid(start, length) == text)
        return; // nothing changes: Saved stays as it is
    // A chart part not found among the sheet's frames counts as locked, the stricter case for the
    // protection check.
    bool locked = true;
    for (const ChartFrame &f : chartFrames(book, ref.sheetPosition))
        if (f.chartPart == ref.chartPart)
            locked = f.locked;
    // Raises failure when protection forbids the edit; nothing has been written at this point.
    checkObjectsEditable(book, ref.sheetPosition, failure, locked);
    if (chart.replaceTitleText(start, length, text))
        book.markChanged();
}

} // namespace

ole::Variant Chart::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<Chart>;
    // The table is built once, on the first call for any Chart; its lambdas capture nothing and
    // take the object as a parameter.
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("HasTitle"), {}, [](Chart &c, const ole::Arguments &) {
            return ole::Variant(ooxml::ChartPart(chartXml(*c.m_session, c.m_ref)).hasTitle());
        });
        t.get(QStringLiteral("ChartTitle"), {}, [](Chart &c, const ole::Arguments &) {
            if (!ooxml::ChartPart(chartXml(*c.m_session, c.m_ref)).hasTitle())
                raiseAppError(QStringLiteral("Unable to get the ChartTitle property of the Chart class"));
            // The new ChartTitle keeps only the reference, so each of its calls sees the title as
            // it is then.
            return ole::Variant(ole::DispatchPtr(std::make_shared<ChartTitle>(c.m_session, c.m_ref)));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

namespace {

constexpr auto kCharacters = ole::params({{"Start", 1}, {"Length", -1}});

} // namespace

ole::Variant ChartTitle::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<ChartTitle>;
    static const Table table = [] {
        Table t;
        // Text and Caption behave the same: both read the whole title and replace it as a whole
        // (start 0, length -1).
        for (const QString &name : {QStringLiteral("Text"), QStringLiteral("Caption")}) {
            t.get(name, {}, [](ChartTitle &c, const ole::Arguments &) { return ole::Variant(titleText(*c.m_session, c.m_ref)); });
            // The name is captured by value so that the error names the property the caller used.
            t.put(name, {}, [name](ChartTitle &c, const ole::Arguments &, const ole::Variant &v) {
                writeTitle(*c.m_session, c.m_ref, 0, -1, v.toString(),
                           QStringLiteral("Unable to set the %1 property of the ChartTitle class").arg(name));
            });
        }
        // Start and Length default to 1 and -1, so Characters with no arguments covers the whole
        // title.
        t.get(QStringLiteral("Characters"), kCharacters,
              [](ChartTitle &c, const ole::Arguments &a) {
                  return ole::Variant(ole::DispatchPtr(std::make_shared<ChartCharacters>(
                      c.m_session, c.m_ref, a.value(kCharacters["Start"]).toInt(), a.value(kCharacters["Length"]).toInt())));
              });
        return t;
    }();
    return table.invoke(*this, invocation);
}

ole::Variant ChartCharacters::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<ChartCharacters>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Text"), {}, [](ChartCharacters &c, const ole::Arguments &) {
            // Start is made 0-based, and a Start below 1 reads from the first character; a
            // negative Length reads to the end. Example: for "Revenue", Start 2 and Length 3 give
            // mid(1, 3) = "eve".
            return ole::Variant(titleText(*c.m_session, c.m_ref).mid(std::max(0, c.m_start - 1), c.m_length < 0 ? -1 : c.m_length));
        });
        t.put(QStringLiteral("Text"), {}, [](ChartCharacters &c, const ole::Arguments &, const ole::Variant &v) {
            // Start is passed 0-based; writeTitle clamps it, so a Start of 0 or below writes from
            // the first character, as the read does.
            writeTitle(*c.m_session, c.m_ref, c.m_start - 1, c.m_length, v.toString(),
                       QStringLiteral("Unable to set the Text property of the Characters class"));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
