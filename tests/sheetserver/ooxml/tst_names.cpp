// Pure functions: reference moving, text escapes, part names.

#include "sheetserver/ooxml/CellRef.h"
#include "sheetserver/ooxml/FormulaShift.h"
#include "sheetserver/ooxml/PartName.h"
#include "sheetserver/ooxml/TextEscape.h"

#include <gtest/gtest.h>

using namespace ooxml;

// Each case moves a formula by dr rows and dc columns. Only references without a $ before the row
// or column part move; string literals, function names such as LOG10, structured references and
// numbers like 1E+3 stay as they are. Whole columns and whole rows move too. Moving A1 up one row
// leaves row 0, so the reference becomes #REF!, while the rest of the formula is kept.
TEST(FormulaShift, MovesRelativeReferencesOnly)
{
    struct Case
    {
        const char *formula;
        // Row offset, then column offset; a negative value moves up or left.
        int dr, dc;
        const char *expected;
    } cases[] = {
        {"B1*2+$B$1", 2, 0, "B3*2+$B$1"},
        {"SUM(A1:A3)", 0, 1, "SUM(B1:B3)"},
        {"$A1+A$1", 1, 1, "$A2+B$1"},
        {"Sheet2!A1+'My Sheet'!$B2", 3, 0, "Sheet2!A4+'My Sheet'!$B5"},
        {"\"A1\"&A1&'it''s'!C1", 1, 0, "\"A1\"&A2&'it''s'!C2"},
        {"LOG10(A1)+ATAN2(B1,C1)", 1, 0, "LOG10(A2)+ATAN2(B2,C2)"},
        {"SUM(A:A,$C:D)", 0, 1, "SUM(B:B,$C:E)"},
        {"SUM(1:1,$2:3)", 1, 0, "SUM(2:2,$2:4)"},
        {"Table1[[#This Row],[A1]]+1E+3+2.5", 1, 1, "Table1[[#This Row],[A1]]+1E+3+2.5"},
        {"#REF!+A1+TRUE", 1, 0, "#REF!+A2+TRUE"},
        {"A1-1", -1, 0, "#REF!-1"},
        {"XFD1+A1048576", 0, 0, "XFD1+A1048576"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shiftFormula(c.formula, c.dr, c.dc), c.expected) << c.formula;
}

// CellRef{7, 2} is B7, so the row comes first and columns count from 1. XFD1048576 formats back
// unchanged while XFE1 and A0 are refused, so these are the bounds. $ signs parse only when the
// second argument is true, and a range given backwards comes out ordered.
TEST(CellRef, ParsesAndFormats)
{
    EXPECT_EQ(CellRef::parse("B7"), (CellRef{7, 2}));
    EXPECT_EQ(CellRef::parse("XFD1048576").toString(), "XFD1048576");
    EXPECT_FALSE(CellRef::parse("XFE1").isValid());
    EXPECT_FALSE(CellRef::parse("A0").isValid());
    EXPECT_FALSE(CellRef::parse("$A$1").isValid());
    EXPECT_EQ(CellRef::parse("$A$1", true), (CellRef{1, 1}));
    EXPECT_EQ(CellRange::parse("C3:A1").toString(), "A1:C3");
}

// An _xHHHH_ escape stands for one UTF-16 code unit, and two surrogate escapes in a row join into
// one four-byte UTF-8 character. Encoding turns control characters into escapes. It guards text
// that already looks like an escape by escaping its leading underscore as _x005F_, so decoding
// gives the input back.
TEST(TextEscape, RoundTripsControlCharactersAndLiteralEscapes)
{
    EXPECT_EQ(decodeTextEscapes("a_x000D_b_x0009_"), "a\rb\t");
    EXPECT_EQ(decodeTextEscapes("_xD83D__xDE00_"), "\xF0\x9F\x98\x80");
    const std::string tricky = std::string("x\x01y_x0041_z");
    EXPECT_EQ(encodeTextEscapes(tricky), "x_x0001_y_x005F_x0041_z");
    EXPECT_EQ(decodeTextEscapes(encodeTextEscapes(tricky)), tricky);
}

// Targets resolve against the source part's folder: .. climbs one level, %20 is unescaped, a
// target starting with / is kept as it is, and the root's relationships live in /_rels/.rels.
TEST(PartName, ResolvesTargetsAgainstTheSourcePart)
{
    EXPECT_EQ(partname::resolve("/xl/workbook.xml", "worksheets/sheet1.xml"), "/xl/worksheets/sheet1.xml");
    EXPECT_EQ(partname::resolve("/xl/worksheets/sheet1.xml", "../drawings/drawing%201.xml"), "/xl/drawings/drawing 1.xml");
    EXPECT_EQ(partname::resolve("/", "xl/workbook.xml"), "/xl/workbook.xml");
    EXPECT_EQ(partname::resolve("/xl/workbook.xml", "/xl/styles.xml"), "/xl/styles.xml");
    EXPECT_EQ(partname::relationshipsOf("/xl/workbook.xml"), "/xl/_rels/workbook.xml.rels");
    EXPECT_EQ(partname::relationshipsOf("/"), "/_rels/.rels");
    EXPECT_EQ(partname::relativeTarget("/xl/workbook.xml", "/xl/sharedStrings.xml"), "sharedStrings.xml");
}
