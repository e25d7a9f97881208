// Signed workbooks: a save that changes what a signature signs removes that signature (its
// parts, relationships and content types), as the application does, since it cannot sign
// again and a signature that no longer verifies reports the workbook as tampered with. A
// workbook nothing changed keeps every byte. The fixture is a macro workbook of data/vbaproject.py
// given a package signature and code signatures by data/sign_package.py (their structure only:
// no verifier is needed to see which parts a save keeps).

#include "SheetTest.h"
#include "VbaScript.h"
#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "sheetserver/model/Application.h"

#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <functional>

#include <set>

using namespace ole;
using namespace sheettest;

namespace {

const QString ProgId = QStringLiteral("SheetSignatures.InProc");

const std::set<std::string> PackageSignatureParts = {"_xmlsignatures/origin.sigs", "_xmlsignatures/_rels/origin.sigs.rels",
                                                     "_xmlsignatures/sig1.xml"};
const std::set<std::string> CodeSignatureParts = {"xl/vbaProjectSignature.bin", "xl/vbaProjectSignatureAgile.bin",
                                                  "xl/vbaProjectSignatureV3.bin", "xl/_rels/vbaProject.bin.rels"};

// A signed macro workbook ("Acme Ltd" in Sheet1!A1) in a fresh folder.
QString makeSignedXlsm()
{
    const QString path = testenv::makeTempDir() + QStringLiteral("/signed.xlsm");
    EXPECT_EQ(vbatest::runScript({QStringLiteral("xlsm"), path}), QString());
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {fixture("sign_package.py"), path, QStringLiteral("--code")});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return path;
}

std::set<std::string> entries(const QString &path)
{
    std::set<std::string> names;
    for (const auto &[name, entry] : ziptest::storedEntries(path))
        names.insert(name);
    return names;
}

bool holdsAll(const std::set<std::string> &names, const std::set<std::string> &parts)
{
    return std::includes(names.begin(), names.end(), parts.begin(), parts.end());
}

bool holdsNone(const std::set<std::string> &names, const std::set<std::string> &parts)
{
    return std::none_of(parts.begin(), parts.end(), [&](const std::string &p) { return names.count(p) != 0; });
}

class SignedBook : public sheettest::InProcApplication
{
protected:
    SignedBook() : InProcApplication(ProgId) {}
};

// What does not hold together in the saved package (nothing when all does: no relationship
// to a missing part, no content type of a missing part, no part nothing reaches), and whether
// openpyxl reads it.
void expectSound(const QString &path)
{
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral("import runpy\nfor f in runpy.run_path('%1')['check'](path): print(f)\n")
                                                 .arg(fixture("check_package.py"))),
              QString());
    EXPECT_EQ(ziptest::runPythonReader(path, QStringLiteral("import openpyxl\nwb = openpyxl.load_workbook(path, keep_vba=True)\n"
                                                            "print(wb.worksheets[0]['A1'].value)\n")),
              QStringLiteral("Zenith Ltd"));
}

} // namespace

TEST_F(SignedBook, AChangeRemovesTheSignaturesOfWhatItChangedAndNoChangeKeepsEveryByte)
{
    const auto replaceInCells = [](const DispatchPtr &book) {
        cell(book, 1, 1, 1)->call(QStringLiteral("Replace"), {QStringLiteral("Acme"), QStringLiteral("Zenith")});
    };
    const auto changeCode = [](const DispatchPtr &book) {
        const DispatchPtr module = object(object(object(book, "VBProject"), "VBComponents", {QStringLiteral("Module1")}), "CodeModule");
        module->call(QStringLiteral("DeleteLines"), {1, 1});
        module->call(QStringLiteral("InsertLines"), {1, QStringLiteral("Option Explicit ' Zenith")});
    };
    const struct Case
    {
        const char *name;
        std::function<void(const DispatchPtr &)> change;
        bool packageSignatureKept, codeSignaturesKept;
    } cases[] = {
        // The cells are signed by the package signature; the code signatures sign the project only.
        {"cells", replaceInCells, false, true},
        {"code and cells", [&](const DispatchPtr &book) { changeCode(book); replaceInCells(book); }, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = makeSignedXlsm();
        const DispatchPtr book = open(path);
        c.change(book);
        book->call(QStringLiteral("Save"));
        book->call(QStringLiteral("Close"));
        const std::set<std::string> saved = entries(path);
        EXPECT_TRUE(c.packageSignatureKept ? holdsAll(saved, PackageSignatureParts) : holdsNone(saved, PackageSignatureParts));
        EXPECT_TRUE(c.codeSignaturesKept ? holdsAll(saved, CodeSignatureParts) : holdsNone(saved, CodeSignatureParts));
        EXPECT_TRUE(saved.count("xl/vbaProject.bin"));
        expectSound(path);
    }

    // A copy without the code: the project goes, and its signatures with it.
    {
        const QString path = makeSignedXlsm();
        const QString copy = QFileInfo(path).absolutePath() + QStringLiteral("/copy.xlsx");
        const DispatchPtr book = open(path);
        replaceInCells(book);
        book->call(QStringLiteral("SaveAs"), {copy, 51});
        book->call(QStringLiteral("Close"));
        const std::set<std::string> saved = entries(copy);
        EXPECT_TRUE(holdsNone(saved, PackageSignatureParts));
        EXPECT_TRUE(holdsNone(saved, CodeSignatureParts));
        EXPECT_FALSE(saved.count("xl/vbaProject.bin"));
        expectSound(copy);
    }

    // Searched, saved and closed without a change: the signed file as it was.
    const QString path = makeSignedXlsm();
    const QByteArray before = testenv::readFile(path);
    const DispatchPtr book = open(path);
    EXPECT_FALSE(cell(book, 1, 1, 1)->call(QStringLiteral("Find"), {QStringLiteral("Acme")}).isNothing());
    cell(book, 1, 1, 1)->call(QStringLiteral("Replace"), {QStringLiteral("Nowhere"), QStringLiteral("Zenith")});
    book->call(QStringLiteral("Save"));
    book->call(QStringLiteral("Close"));
    EXPECT_EQ(testenv::readFile(path), before);
}
