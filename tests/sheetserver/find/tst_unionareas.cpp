/*
 * Checks unionAreas, which joins areas that together fill exactly one rectangle and keeps all
 * other areas as they are, and checks the byte order of CellFill colours.
 */
#include "sheetserver/model/CellSearch.h"
#include "sheetserver/model/Range.h"

#include <gtest/gtest.h>

namespace {

// Parses each address into a CellRange and keeps the given order.
sheet::Areas areas(std::initializer_list<const char *> texts)
{
    sheet::Areas result;
    for (const char *text : texts)
        result.push_back(ooxml::CellRange::parse(text));
    return result;
}

// Joins the areas' addresses with commas, so a result compares as one string such as "A1,C3".
std::string joined(const sheet::Areas &list)
{
    std::string text;
    for (const ooxml::CellRange &area : list)
        text += (text.empty() ? "" : ",") + area.toString();
    return text;
}

TEST(UnionAreas, JoinsWhatMakesOneRectangleAndKeepsTheRest)
{
    struct Case
    {
        std::initializer_list<const char *> parts;
        const char *expected;
    } cases[] = {
        {{"A1", "A1"}, "A1"},
        {{"A1", "A2"}, "A1:A2"},
        {{"A1", "B1"}, "A1:B1"},
        {{"A1:B2", "B2"}, "A1:B2"},
        {{"B2", "A1:C3"}, "A1:C3"},
        {{"A1:A2", "A3", "A4:A9"}, "A1:A9"},
        {{"A1", "C3"}, "A1,C3"},
        {{"A1", "B2"}, "A1,B2"},         // diagonal: no rectangle
        {{"A1:B2", "B2:C3"}, "A1:B2,B2:C3"}, // overlapping, not one rectangle: both stay
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(joined(sheet::unionAreas(areas(c.parts))), c.expected);
    }
}

TEST(CellFill, AutomationColoursAreBlueGreenRed)
{
    // solid takes a colour in the automation blue-green-red order and stores rgb with its outer
    // bytes swapped: 0x123456 becomes 0x563412, and color() gives the original value back.
    const sheet::CellFill yellow = sheet::CellFill::solid(0x00FFFF);
    EXPECT_EQ(yellow.rgb, 0xFFFF00u);
    EXPECT_EQ(yellow.color(), 0x00FFFF);
    EXPECT_EQ(sheet::CellFill::solid(0x123456).rgb, 0x563412u);
}

} // namespace
