// Page headers and footers through Worksheet.PageSetup, in this process: the sections as the
// application reports them, writes that keep the other sections and pages, the length the
// application allows, and saves checked with readers that are not ours.

#include "PageBook.h"
#include "ZipCompare.h"

#include "sheetserver/ooxml/HeaderFooter.h"

using namespace ole;
using namespace sheettest;

namespace {

// Each test opens the pagesetup.xlsx fixture through PageBook; the last test compares its save
// byte for byte with that same fixture.
class PageSetup : public PageBook
{
protected:
    PageSetup() : PageBook("pagesetup.xlsx") {}

    DispatchPtr pageSetup(const char *name) { return object(sheet(name), "PageSetup"); }
    // The header and footer elements of a saved sheet, read with python's own zip and XML.
    QString savedHeaderFooter(int sheet)
    {
        // The script prints the worksheet's child tags in document order, so the tests also check
        // where headerFooter sits. It then prints each headerFooter child with the repr of its
        // text: an element with no text prints None, and a sheet without headerFooter prints only
        // the tag list.
        return ziptest::runPythonReader(path, QStringLiteral(
            "import zipfile, xml.etree.ElementTree as ET\n"
            "ns = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'\n"
            "root = ET.fromstring(zipfile.ZipFile(path).read('xl/worksheets/sheet%1.xml'))\n"
            "print([c.tag.replace(ns, '') for c in root])\n"
            "hf = root.find(ns + 'headerFooter')\n"
            "for e in (hf if hf is not None else []):\n"
            "    print(e.tag.replace(ns, ''), repr(e.text))\n").arg(sheet));
    }
};

TEST(HeaderFooterSections, SplitAsTheyPrint)
{
    struct Case
    {
        // These are the expected left, centre and right sections after splitting.
        const char *text, *left, *center, *right;
    } cases[] = {
        {"&Lleft&Ccentre&Rright", "left", "centre", "right"},
        {"no section code", "", "no section code", ""},
        {"&Rright first&Lthen left", "then left", "", "right first"},
        // "&&" is a literal ampersand, so "&&L" starts no section.
        {"&LA&&L B", "A&&L B", "", ""},
        // A font name is never read for codes.
        {"&L&\"Fancy &Roman,Bold\"x&12y", "&\"Fancy &Roman,Bold\"x&12y", "", ""},
        {"&La&Lb&Rc", "ab", "", "c"},
        {"&B&Ctitle", "", "&Btitle", ""},
        {"&Lends in &", "ends in &", "", ""},
        {"", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const ooxml::HeaderFooterSections s = ooxml::splitSections(c.text);
        EXPECT_EQ(s.left, c.left);
        EXPECT_EQ(s.center, c.center);
        EXPECT_EQ(s.right, c.right);
        // Joining and splitting again must give back the same sections, escapes and format codes
        // included.
        EXPECT_EQ(ooxml::splitSections(ooxml::joinSections(s)), s);
    }
    // Empty sections are left out, and the others are written in L, C, R order.
    EXPECT_EQ(ooxml::joinSections({"", "c", "r"}), "&Cc&Rr");
}

TEST_F(PageSetup, ReadsTheSectionsWithTheirCodes)
{
    struct Case
    {
        const char *sheet, *property, *text;
    } cases[] = {
        {"Headers", "LeftHeader", "&\"Arial,Bold\"&14 Left && co"},
        {"Headers", "CenterHeader", "Title"},
        {"Headers", "RightHeader", "&P of &N"},
        {"Headers", "LeftFooter", ""},
        {"Headers", "CenterFooter", "Foot"},
        {"Plain", "CenterHeader", ""},
        {"Plain", "RightFooter", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.property);
        // The text comes back as stored, with its font codes and the doubled "&&" as they are.
        EXPECT_EQ(pageSetup(c.sheet)->get(QString::fromLatin1(c.property)).toString(), QString::fromUtf8(c.text));
    }
}

TEST_F(PageSetup, WritingASectionKeepsTheOthersAndTheEvenPages)
{
    const DispatchPtr setup = pageSetup("Headers");
    setup->put(QStringLiteral("LeftHeader"), QStringLiteral("New && left \u00e9"));
    // One changed section is enough to clear the workbook's Saved flag.
    EXPECT_FALSE(book->get(QStringLiteral("Saved")).toBool());
    // An empty string clears the section. The save below then has no oddFooter at all, because
    // CenterFooter was its only section.
    setup->put(QStringLiteral("CenterFooter"), QString());
    EXPECT_EQ(setup->get(QStringLiteral("LeftHeader")).toString(), QStringLiteral("New && left \u00e9"));
    saveAndClose();

    // Only oddHeader and oddFooter are rewritten. evenHeader keeps its text, and the empty even
    // and first-page elements are kept as they were.
    EXPECT_EQ(savedHeaderFooter(1),
              QStringLiteral("['sheetPr', 'dimension', 'sheetViews', 'sheetFormatPr', 'sheetData', 'pageMargins', 'headerFooter']\n"
                             "oddHeader '&LNew && left \u00e9&CTitle&R&P of &N'\n"
                             "evenHeader '&CEven page'\n"
                             "evenFooter None\nfirstHeader None\nfirstFooter None"));
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral("import openpyxl\nws = openpyxl.load_workbook(path)['Headers']\n"
                                                            "print(ws.oddHeader.left.text, '|', ws.oddHeader.center.text, '|', "
                                                            "ws.oddFooter.center.text)\n")),
              QStringLiteral("New && left \u00e9 | Title | None"));
}

TEST_F(PageSetup, ANewHeaderFooterGoesInItsPlace)
{
    pageSetup("Plain")->put(QStringLiteral("CenterFooter"), QStringLiteral("Page &P"));
    saveAndClose();
    EXPECT_EQ(savedHeaderFooter(2),
              QStringLiteral("['sheetPr', 'dimension', 'sheetViews', 'sheetFormatPr', 'sheetData', 'pageMargins', "
                             "'headerFooter', 'tableParts']\n"
                             "oddFooter '&CPage &P'"));
    // openpyxl must still find the table after the new element, so the write kept tableParts.
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral("import openpyxl\nws = openpyxl.load_workbook(path)['Plain']\n"
                                                            "print(ws.oddFooter.center.text, list(ws.tables))\n")),
              QStringLiteral("Page &P ['Values']"));
}

TEST_F(PageSetup, RefusesAHeaderLongerThanTheApplicationKeeps)
{
    const DispatchPtr setup = pageSetup("Headers");
    // The header holds "&L" + left + "&C" + centre + "&R" + right, codes included.
    const int others = 2 + setup->get(QStringLiteral("LeftHeader")).toString().size() + 2 + 2
                     + setup->get(QStringLiteral("RightHeader")).toString().size();
    const QString fits(255 - others, QLatin1Char('c'));
    setup->put(QStringLiteral("CenterHeader"), fits);
    EXPECT_EQ(setup->get(QStringLiteral("CenterHeader")).toString(), fits);

    // Setting Saved back to true lets the test show that the refused write leaves the flag alone.
    book->put(QStringLiteral("Saved"), true);
    // One more character makes the joined header 256 long, which is one over the limit.
    const Raised r = raised([&] { setup->put(QStringLiteral("CenterHeader"), fits + QLatin1Char('c')); });
    EXPECT_EQ(r.message, QStringLiteral("Unable to set the CenterHeader property of the PageSetup class"));
    EXPECT_EQ(r.code, HRESULT(0x800A03EC));
    // The refused write leaves the earlier text in place.
    EXPECT_EQ(setup->get(QStringLiteral("CenterHeader")).toString(), fits);
    EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
}

TEST_F(PageSetup, WritingTheSameTextChangesNothing)
{
    const DispatchPtr setup = pageSetup("Headers");
    // This is the text the section already holds.
    setup->put(QStringLiteral("CenterHeader"), QStringLiteral("Title"));
    // Plain has no LeftFooter, so writing an empty one is also no change.
    pageSetup("Plain")->put(QStringLiteral("LeftFooter"), QString());
    EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
    saveAndClose();
    // The save must match the fixture in every zip entry.
    EXPECT_TRUE(ziptest::differingEntries(fixture("pagesetup.xlsx"), path).empty());
}

} // namespace
