// Find, FindNext and Replace of the object model in this process, on a workbook written by an
// independent writer: what they match, where they start and wrap, and how Replace enters what
// it changed.

#include "SheetTest.h"

#include "platform/ole/Automation.h"

using namespace ole;
using namespace sheettest;

namespace {

// The tests run Find, FindNext, FindPrevious, Replace, Union, Select and Activate against the
// sheets of the workbook that SearchBook opens, and check the cell addresses, values, formulas and
// Saved flags that come back. FindAndReplaceSemantics works through the kCases table and reopens
// the workbook for each row, so no row sees another row's replacement. The other tests share one
// open workbook and depend on call order, because FindNext and FindPrevious reuse the criteria of
// the latest Find. These constants are the numeric arguments for LookIn, LookAt, SearchOrder and
// SearchDirection.
constexpr int Values = -4163, Formulas = -4123, Whole = 1, Part = 2, ByRows = 1, ByColumns = 2, Next = 1, Previous = 2;

class Search : public SearchBook
{
protected:
    static QString addressOf(const Variant &found)
    {
        // A search that finds nothing returns a Variant with no dispatch, which becomes an empty
        // address, the "" the Find rows expect.
        const DispatchPtr cell = found.toDispatch();
        return cell ? cell->get(QStringLiteral("Address")).toString() : QString();
    }
};

// One row per behaviour. Ranges of one cell stand for the whole sheet; After is the cell the
// search starts behind (none: the range's first cell). A replace row names the cell it checks.
struct SearchCase
{
    // This label is passed to SCOPED_TRACE, so a failing row can be identified.
    const char *name;
    const char *sheet;
    // A range of one cell stands for the whole sheet, so "A1" searches all of it, while "B1:C3"
    // limits the search to those cells.
    const char *range;
    const char *what;
    const char *replacement; // null: Find
    // Replace rows pass neither lookIn nor direction, so their 0 and Next are never used.
    int lookIn, lookAt, order, direction;
    bool matchCase, matchByte;
    const char *after;
    const char *cell; // Find: the address found ("" for Nothing); Replace: the cell checked
    // Find rows leave this empty because only the address is compared.
    Variant value;    // Replace: the cell's value afterwards
    // This is compared with the cell's Formula after the replacement; for a constant that is the
    // text as entered, such as "0.5" for a cell shown as 50%.
    const char *formula;
    const char *text = nullptr;    // Replace: the displayed text, when it matters
    // Typed through Value before Replace runs; "'123" makes G1 text, so replacing "1" with "4"
    // leaves the text "423" and not a number.
    const char *prepare = nullptr; // Replace: typed into the cell first
};

// This is the error value that the "error literal" row expects in H1 after "#n/a" is entered; its
// Formula then reads "#N/A".
const Variant NA = Variant::error(HRESULT(0x800A07FA));

// Fields after formula default to nullptr, so most rows stop at formula. Examples: "number
// re-entered as number" turns B3's 1234.5 into 99.0 and keeps its "#,##0.00" format, so Text reads
// "99.00". "percentage" enters "50%" in F1, which holds 0.5 afterwards. The two Locked rows show
// that Replace changes unlocked cells of a protected sheet and leaves locked ones alone.
const SearchCase kCases[] = {
    {"star", "Find", "A1", "app*pie", nullptr, Values, Part, ByRows, Next, false, false, nullptr, "$A$1", {}, nullptr},
    {"question mark, whole", "Find", "A1", "?pple", nullptr, Values, Whole, ByRows, Next, false, false, nullptr, "$B$1", {}, nullptr},
    {"tilde makes star literal", "Find", "A1", "a~*b", nullptr, Values, Whole, ByRows, Next, false, false, nullptr, "$C$1", {}, nullptr},
    {"match case", "Find", "A1", "APPLE", nullptr, Values, Whole, ByRows, Next, true, false, nullptr, "$A$2", {}, nullptr},
    {"case ignored, after B1", "Find", "A1", "apple", nullptr, Values, Whole, ByRows, Next, false, false, "B1", "$A$2", {}, nullptr},
    {"case folding keeps sharp s", "Find", "A1", "STRA\u1E9EE", nullptr, Values, Whole, ByRows, Next, false, false, nullptr, "$A$7", {}, nullptr},
    {"full width equals half width", "Find", "A1", "ABC", nullptr, Values, Whole, ByRows, Next, false, false, nullptr, "$A$4", {}, nullptr},
    {"match byte keeps widths apart", "Find", "A1", "ABC", nullptr, Values, Whole, ByRows, Next, false, true, nullptr, "", {}, nullptr},
    {"calculated value in values", "Find", "A1", "pears", nullptr, Values, Part, ByRows, Next, false, false, nullptr, "$B$2", {}, nullptr},
    {"calculated value not in formulas", "Find", "A1", "pears", nullptr, Formulas, Part, ByRows, Next, false, false, nullptr, "", {}, nullptr},
    {"formula text in formulas", "Find", "A1", "mango", nullptr, Formulas, Part, ByRows, Next, false, false, nullptr, "$C$2", {}, nullptr},
    {"formula text not in values", "Find", "A1", "mango", nullptr, Values, Part, ByRows, Next, false, false, nullptr, "", {}, nullptr},
    {"percent format shown", "Find", "A1", "50%", nullptr, Values, Whole, ByRows, Next, false, false, nullptr, "$A$3", {}, nullptr},
    {"constant as entered", "Find", "A1", "0.5", nullptr, Formulas, Whole, ByRows, Next, false, false, nullptr, "$A$3", {}, nullptr},
    {"thousands format shown", "Find", "A1", "1,234.50", nullptr, Values, Whole, ByRows, Next, false, false, nullptr, "$B$3", {}, nullptr},
    {"hidden row skipped in values", "Find", "A1", "secret", nullptr, Values, Part, ByRows, Next, false, false, nullptr, "", {}, nullptr},
    {"hidden row searched in formulas", "Find", "A1", "secret", nullptr, Formulas, Part, ByRows, Next, false, false, nullptr, "$A$5", {}, nullptr},
    {"hidden column skipped in values", "Find", "A1", "hidden col", nullptr, Values, Part, ByRows, Next, false, false, nullptr, "", {}, nullptr},
    {"rich text as one text", "Find", "A1", "bold plain", nullptr, Values, Whole, ByRows, Next, false, false, nullptr, "$A$6", {}, nullptr},
    {"several cells: only those", "Find", "B1:C3", "apple", nullptr, Values, Part, ByRows, Next, false, false, nullptr, "$B$1", {}, nullptr},
    {"several cells: none there", "Find", "B2:C3", "apple", nullptr, Values, Part, ByRows, Next, false, false, nullptr, "", {}, nullptr},
    {"by rows", "Order", "A1", "x", nullptr, Values, Whole, ByRows, Next, false, false, "A1", "$B$1", {}, nullptr},
    {"by columns", "Order", "A1", "x", nullptr, Values, Whole, ByColumns, Next, false, false, "A1", "$A$2", {}, nullptr},
    {"wraps around", "Order", "A1", "x", nullptr, Values, Whole, ByRows, Next, false, false, "A2", "$A$1", {}, nullptr},
    {"previous", "Order", "A1", "x", nullptr, Values, Whole, ByRows, Previous, false, false, "A1", "$A$2", {}, nullptr},

    {"part replaced", "Find", "A1", "pie", "tart", 0, Part, ByRows, Next, false, false, nullptr, "A1", QStringLiteral("apple tart"), "apple tart"},
    {"whole leaves part matches", "Find", "A1", "apple", "x", 0, Whole, ByRows, Next, false, false, nullptr, "A1", QStringLiteral("apple pie"), "apple pie"},
    {"case kept apart", "Find", "A1", "APPLE", "kiwi", 0, Whole, ByRows, Next, true, false, nullptr, "B1", QStringLiteral("Apple"), "Apple"},
    {"width folded", "Find", "A1", "ABC", "abc", 0, Whole, ByRows, Next, false, false, nullptr, "A4", QStringLiteral("abc"), "abc"},
    {"number re-entered as number", "Find", "A1", "1234.5", "99", 0, Whole, ByRows, Next, false, false, nullptr, "B3", 99.0, "99", "99.00"},
    {"equals sign makes a formula", "Find", "A1", "sum:", "=", 0, Part, ByRows, Next, false, false, nullptr, "E1", Variant(), "=1+2"},
    {"text only in a formula", "Find", "A1", "mango", "melon", 0, Part, ByRows, Next, false, false, nullptr, "C2", Variant(), "=LEN(\"melon\")"},
    {"percentage", "Find", "A1", "half", "50%", 0, Whole, ByRows, Next, false, false, nullptr, "F1", 0.5, "0.5", "50%"},
    {"error literal", "Find", "A1", "oops", "#n/a", 0, Whole, ByRows, Next, false, false, nullptr, "H1", NA, "#N/A"},
    {"rich text becomes plain", "Find", "A1", "bold", "big", 0, Part, ByRows, Next, false, false, nullptr, "A6", QStringLiteral("big plain"), "big plain"},
    {"quote prefix keeps text", "Find", "A1", "1", "4", 0, Part, ByRows, Next, false, false, nullptr, "G1", QStringLiteral("423"), "423", nullptr, "'123"},
    {"locked cell of protected sheet kept", "Locked", "A1", "apple", "pear", 0, Part, ByRows, Next, false, false, nullptr, "A1", QStringLiteral("apple locked"), "apple locked"},
    {"unlocked cell of protected sheet changed", "Locked", "A1", "apple", "pear", 0, Part, ByRows, Next, false, false, nullptr, "B1", QStringLiteral("pear free"), "pear free"},
};

TEST_F(Search, FindAndReplaceSemantics)
{
    for (const SearchCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // Each row works on a fresh copy, since replacements change it.
        reopen();
        const DispatchPtr where = range(c.sheet, c.range);
        if (!c.replacement) {
            NamedArguments named = {{QStringLiteral("What"), QString::fromUtf8(c.what)},
                                    {QStringLiteral("LookIn"), c.lookIn},
                                    {QStringLiteral("LookAt"), c.lookAt},
                                    {QStringLiteral("SearchOrder"), c.order},
                                    {QStringLiteral("SearchDirection"), c.direction},
                                    {QStringLiteral("MatchCase"), c.matchCase},
                                    {QStringLiteral("MatchByte"), c.matchByte}};
            // After is added only when the row names one; otherwise the search starts behind the
            // range's first cell.
            if (c.after)
                named.append({QStringLiteral("After"), Variant(range(c.sheet, c.after))});
            EXPECT_EQ(addressOf(where->call(QStringLiteral("Find"), {}, named)), QString::fromUtf8(c.cell));
            // A Find row ends here, and the Replace code below runs only for rows with a
            // replacement.
            continue;
        }
        const DispatchPtr target = range(c.sheet, c.cell);
        if (c.prepare)
            target->put(QStringLiteral("Value"), QString::fromUtf8(c.prepare));
        const Variant result = where->call(QStringLiteral("Replace"), {},
                                           {{QStringLiteral("What"), QString::fromUtf8(c.what)},
                                            {QStringLiteral("Replacement"), QString::fromUtf8(c.replacement)},
                                            {QStringLiteral("LookAt"), c.lookAt},
                                            {QStringLiteral("SearchOrder"), c.order},
                                            {QStringLiteral("MatchCase"), c.matchCase},
                                            {QStringLiteral("MatchByte"), c.matchByte}});
        // Replace returns true whether or not anything changed, so the real checks are the cell's
        // value and formula that follow.
        EXPECT_EQ(result, Variant(true));
        EXPECT_EQ(target->get(QStringLiteral("Value")), c.value);
        EXPECT_EQ(target->get(QStringLiteral("Formula")).toString(), QString::fromUtf8(c.formula));
        if (c.text) {
            EXPECT_EQ(target->get(QStringLiteral("Text")).toString(), QString::fromUtf8(c.text));
        }
    }
}

TEST_F(Search, FindNextWalksWithTheLastFindsCriteria)
{
    const DispatchPtr cells = object(sheet("Find"), "Cells");
    // Formulas, part, no case: A1, B1 and A2 hold "apple"; the hidden A5 does not.
    Variant found = cells->call(QStringLiteral("Find"), {QStringLiteral("apple")},
                                {{QStringLiteral("LookIn"), Formulas}, {QStringLiteral("LookAt"), Part}});
    QStringList walk;
    // The limit of four stops the loop once the walk has gone round to B1 again, the proof that
    // FindNext wraps.
    for (int i = 0; i < 4 && found.toDispatch(); ++i) {
        walk << addressOf(found);
        found = cells->call(QStringLiteral("FindNext"), {}, {{QStringLiteral("After"), found}});
    }
    EXPECT_EQ(walk, (QStringList{"$B$1", "$A$2", "$A$1", "$B$1"}));

    // A Find that leaves LookIn out keeps the last one: "mango" is only in a formula.
    EXPECT_EQ(addressOf(cells->call(QStringLiteral("Find"), {QStringLiteral("mango")})), QStringLiteral("$C$2"));
    // With no arguments, FindPrevious repeats the last criteria backwards; C2 is the only match,
    // so it is found again.
    EXPECT_EQ(addressOf(cells->call(QStringLiteral("FindPrevious"), {})), QStringLiteral("$C$2"));
    // After outside the range searched is refused.
    const Raised outside = raised([&] {
        // C3 lies outside A1:B2, so the call is refused with 0x800A03EC instead of searching.
        range("Find", "A1:B2")->call(QStringLiteral("Find"), {QStringLiteral("x")}, {{QStringLiteral("After"), Variant(range("Find", "C3"))}});
    });
    EXPECT_EQ(outside.code, HRESULT(0x800A03EC));
}

TEST_F(Search, SearchesSeeEveryEarlierWrite)
{
    // Searches keep what they read of a sheet and of its texts; each write must reach the next.
    const DispatchPtr cells = object(sheet("Find"), "Cells");
    const auto find = [&](const QString &what, bool matchCase) {
        return addressOf(cells->call(QStringLiteral("Find"), {what},
                                     {{QStringLiteral("LookIn"), Values}, {QStringLiteral("LookAt"), Whole},
                                      {QStringLiteral("MatchCase"), matchCase}}));
    };
    EXPECT_EQ(find(QStringLiteral("Kiwi"), false), QString());
    range("Find", "H9")->put(QStringLiteral("Value"), QStringLiteral("Kiwi"));
    // Each find follows a write whose result it must see: a matching find without case sensitivity
    // finds H9 after the write, while "kiwi" with MatchCase finds nothing.
    EXPECT_EQ(find(QStringLiteral("kiwi"), false), QStringLiteral("$H$9"));
    EXPECT_EQ(find(QStringLiteral("kiwi"), true), QString());
    EXPECT_EQ(find(QStringLiteral("Kiwi"), true), QStringLiteral("$H$9"));

    cells->call(QStringLiteral("Replace"), {QStringLiteral("Kiwi"), QStringLiteral("Lime")},
                {{QStringLiteral("LookAt"), Whole}, {QStringLiteral("MatchCase"), true}});
    EXPECT_EQ(find(QStringLiteral("Kiwi"), false), QString());
    EXPECT_EQ(find(QStringLiteral("LIME"), false), QStringLiteral("$H$9"));
    // A cell that held a number and now holds text is found by its text.
    range("Find", "B3")->put(QStringLiteral("Value"), QStringLiteral("lime"));
    // FindNext reuses the last find's criteria, "LIME" as a whole value with no case, and,
    // starting behind H9, wraps to B3.
    EXPECT_EQ(addressOf(cells->call(QStringLiteral("FindNext"), {}, {{QStringLiteral("After"), Variant(range("Find", "H9"))}})),
              QStringLiteral("$B$3"));
}

TEST_F(Search, ReplaceMarksChangesAndRefusesLongTexts)
{
    const DispatchPtr cells = object(sheet("Find"), "Cells");
    // A Replace with no match still returns true and leaves Saved true.
    EXPECT_EQ(cells->call(QStringLiteral("Replace"), {QStringLiteral("zzz"), QStringLiteral("y")}), Variant(true));
    EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
    // "pie" matches in A1, so Saved turns false; A1 now reads "apple cake", which the
    // 255-character check below builds on.
    cells->call(QStringLiteral("Replace"), {QStringLiteral("pie"), QStringLiteral("cake")});
    EXPECT_FALSE(book->get(QStringLiteral("Saved")).toBool());

    const QString long256(256, QLatin1Char('r'));
    // A 256-character What or Replacement is refused with 0x800A03EC.
    for (const VariantList &args : {VariantList{long256, QStringLiteral("a")}, VariantList{QStringLiteral("a"), long256}}) {
        const Raised r = raised([&] { cells->call(QStringLiteral("Replace"), args); });
        EXPECT_EQ(r.code, HRESULT(0x800A03EC));
    }
    // 255 characters are taken.
    EXPECT_EQ(cells->call(QStringLiteral("Replace"), {QStringLiteral("cake"), QString(255, QLatin1Char('c'))}), Variant(true));
    EXPECT_EQ(range("Find", "A1")->get(QStringLiteral("Value")).toString(), QStringLiteral("apple ") + QString(255, QLatin1Char('c')));
}

TEST_F(Search, UnionSelectionAndActiveCell)
{
    const auto unite = [&](const char *a, const char *b) {
        return app->call(QStringLiteral("Union"), {Variant(range("Find", a)), Variant(range("Find", b))}).toDispatch();
    };
    EXPECT_EQ(unite("A1", "A1")->get(QStringLiteral("Address")).toString(), QStringLiteral("$A$1"));
    EXPECT_EQ(unite("A1", "A2")->get(QStringLiteral("Address")).toString(), QStringLiteral("$A$1:$A$2"));
    // Cells that touch or overlap are merged into one rectangle, so the address of A1:B2 with B1
    // is $A$1:$B$2.
    EXPECT_EQ(unite("A1:B2", "B1")->get(QStringLiteral("Address")).toString(), QStringLiteral("$A$1:$B$2"));
    const DispatchPtr apart = unite("A1", "A6");
    EXPECT_EQ(apart->get(QStringLiteral("Address")).toString(), QStringLiteral("$A$1,$A$6"));
    EXPECT_EQ(apart->get(QStringLiteral("Count")).toInt(), 2);
    // Replace over two cells changes only them.
    apart->call(QStringLiteral("Replace"), {QStringLiteral("p"), QStringLiteral("P")});
    EXPECT_EQ(range("Find", "A1")->get(QStringLiteral("Value")).toString(), QStringLiteral("aPPle Pie"));
    EXPECT_EQ(range("Find", "B1")->get(QStringLiteral("Value")).toString(), QStringLiteral("Apple"));
    EXPECT_EQ(range("Find", "A6")->get(QStringLiteral("Value")).toString(), QStringLiteral("bold Plain"));
    // Ranges from two sheets cannot be united.
    EXPECT_EQ(raised([&] { app->call(QStringLiteral("Union"), {Variant(range("Find", "A1")), Variant(range("Order", "A1"))}); }).code,
              HRESULT(0x800A03EC));

    // The first sheet is active: its cells activate, another sheet's do not until it is.
    EXPECT_EQ(object(app, "ActiveCell")->get(QStringLiteral("Address")).toString(), QStringLiteral("$A$1"));
    range("Find", "B2:C3")->call(QStringLiteral("Select"));
    // C3 lies inside the selection, so Activate moves the active cell and keeps the selection; E5
    // lies outside it and becomes the whole selection.
    range("Find", "C3")->call(QStringLiteral("Activate"));
    EXPECT_EQ(object(app, "Selection")->get(QStringLiteral("Address")).toString(), QStringLiteral("$B$2:$C$3"));
    EXPECT_EQ(object(app, "ActiveCell")->get(QStringLiteral("Address")).toString(), QStringLiteral("$C$3"));
    range("Find", "E5")->call(QStringLiteral("Activate"));
    EXPECT_EQ(object(app, "Selection")->get(QStringLiteral("Address")).toString(), QStringLiteral("$E$5"));

    // Order is not the active sheet, so its cells cannot be activated until Activate is called on
    // Order itself.
    const Raised elsewhere = raised([&] { range("Order", "B1")->call(QStringLiteral("Activate")); });
    EXPECT_EQ(elsewhere.message, QStringLiteral("Activate method of Range class failed"));
    sheet("Order")->call(QStringLiteral("Activate"));
    range("Order", "B1")->call(QStringLiteral("Activate"));
    EXPECT_EQ(object(app, "ActiveCell")->get(QStringLiteral("Address")).toString(), QStringLiteral("$B$1"));
    // FindNext on the application's cells walks the active sheet; Find and Replace leave the
    // active cell alone.
    object(app, "Cells")->call(QStringLiteral("Find"), {QStringLiteral("x")}, {{QStringLiteral("LookIn"), Values}});
    // The application's Cells are those of the active sheet, Order, so behind the active cell B1
    // the next "x" in row order is A2.
    const Variant next = object(app, "Cells")->call(QStringLiteral("FindNext"), {}, {{QStringLiteral("After"), Variant(object(app, "ActiveCell"))}});
    EXPECT_EQ(addressOf(next), QStringLiteral("$A$2"));
    EXPECT_EQ(object(app, "ActiveCell")->get(QStringLiteral("Address")).toString(), QStringLiteral("$B$1"));
}

} // namespace
