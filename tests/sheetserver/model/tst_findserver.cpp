// Find, FindNext, Replace and ReplaceFormat through the real server, with named arguments as
// the engine passes them: each name must land on its parameter across the wire.

#include "SheetTest.h"
#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "platform/process/Process.h"

using namespace ole;
using namespace sheettest;

namespace {

const QString ProgId = QStringLiteral("SheetFind.Application");

class FindServer : public ServerApplication
{
protected:
    FindServer() : ServerApplication(ProgId) {}
};

TEST_F(FindServer, NamedArgumentsReachTheirParameters)
{
    const QString path = copyOf("search.xlsx");
    const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    const DispatchPtr sheet = object(book, "Worksheets", {1});
    const DispatchPtr cells = object(sheet, "Cells");
    const auto address = [](const Variant &v) {
        return v.toDispatch() ? v.toDispatch()->get(QStringLiteral("Address")).toString() : QString();
    };

    // The engine's two Finds: the text shows only in a formula.
    const NamedArguments criteria = {{QStringLiteral("What"), QStringLiteral("mango")},  {QStringLiteral("LookAt"), 2},
                                     {QStringLiteral("SearchOrder"), 1},               {QStringLiteral("SearchDirection"), 1},
                                     {QStringLiteral("MatchCase"), false},              {QStringLiteral("MatchByte"), false}};
    NamedArguments values = criteria, formulas = criteria;
    values.append({QStringLiteral("LookIn"), -4163});
    formulas.append({QStringLiteral("LookIn"), -4123});
    const Variant inValues = cells->call(QStringLiteral("Find"), {}, values);
    const Variant inFormulas = cells->call(QStringLiteral("Find"), {}, formulas);
    EXPECT_EQ(address(inValues), QString());
    EXPECT_EQ(address(inFormulas), QStringLiteral("$C$2"));
    EXPECT_EQ(address(cells->call(QStringLiteral("FindNext"), {}, {{QStringLiteral("After"), inFormulas}})), QStringLiteral("$C$2"));

    // Union across the wire, then Replace with the highlight of the replace format.
    const DispatchPtr both = app->call(QStringLiteral("Union"), {inFormulas, Variant(object(sheet, "Range", {QStringLiteral("A1")}))}).toDispatch();
    EXPECT_EQ(both->get(QStringLiteral("Address")).toString(), QStringLiteral("$C$2,$A$1"));
    object(object(app, "ReplaceFormat"), "Interior")->put(QStringLiteral("ColorIndex"), short(6));
    EXPECT_EQ(object(both, "Cells")->call(QStringLiteral("Replace"), {},
                                           {{QStringLiteral("What"), QStringLiteral("mango")}, {QStringLiteral("Replacement"), QStringLiteral("lime")},
                                            {QStringLiteral("LookAt"), 2}, {QStringLiteral("SearchOrder"), 1},
                                            {QStringLiteral("MatchCase"), false}, {QStringLiteral("MatchByte"), false},
                                            {QStringLiteral("ReplaceFormat"), true}}),
              Variant(true));
    EXPECT_FALSE(book->get(QStringLiteral("Saved")).toBool());
    book->put(QStringLiteral("Saved"), true);
    // A Replace that changes nothing leaves Saved alone.
    cells->call(QStringLiteral("Replace"), {}, {{QStringLiteral("What"), QStringLiteral("mango")}, {QStringLiteral("Replacement"), QStringLiteral("x")}});
    EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
    // A parameter the member does not have is refused by name.
    EXPECT_NE(raised([&] { cells->call(QStringLiteral("Replace"), {}, {{QStringLiteral("LookIn"), -4163}}); }).message, QStringLiteral("no error"));
    book->call(QStringLiteral("Save"));

    // The changed formula lost its cached result, and the workbook recalculates on load.
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral("import openpyxl, zipfile\n"
                                                            "c = openpyxl.load_workbook(path)['Find']['C2']\n"
                                                            "cached = openpyxl.load_workbook(path, data_only=True)['Find']['C2'].value\n"
                                                            "calc = 'fullCalcOnLoad=\"1\"' in zipfile.ZipFile(path).read('xl/workbook.xml').decode()\n"
                                                            "print(c.value, c.fill.fgColor.rgb, cached, calc)")),
              QStringLiteral("=LEN(\"lime\") FFFFFF00 None True"));
}

} // namespace
