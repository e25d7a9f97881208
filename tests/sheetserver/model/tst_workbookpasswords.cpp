// The workbook's own passwords, in this process: the password to modify that Workbooks.Open
// checks, and the workbook protection that Unprotect and Protect lift and put back, with the
// revision lock (which has a password of its own) left alone. Hashes are computed by the Python
// side of support/ProtectedWorkbook, and the saved workbook.xml is read back raw.

#include "SheetTest.h"
#include "support/ProtectedWorkbook.h"

#include "platform/ole/Automation.h"
#include "sheetserver/model/Application.h"

#include <QScopeGuard>

#include <optional>

using namespace ole;
using namespace sheettest;
using namespace protectedbook;

namespace {

const QString WrongPassword = QStringLiteral(
    "The password you supplied is not correct. Verify that the CAPS LOCK key is off and make sure to use the correct "
    "capitalization");
const QString ProgId = QStringLiteral("SheetPasswords.InProc");

class WorkbookPasswords : public sheettest::InProcApplication
{
protected:
    WorkbookPasswords() : InProcApplication(ProgId) {}

    // Workbooks.Open as a run calls it; WriteResPassword left out when there is none.
    DispatchPtr open(const QString &path, const std::optional<QString> &writeResPassword, bool readOnly = false)
    {
        NamedArguments named{{QStringLiteral("FileName"), path}, {QStringLiteral("ReadOnly"), readOnly},
                             {QStringLiteral("IgnoreReadOnlyRecommended"), true}};
        if (writeResPassword)
            named.append({QStringLiteral("WriteResPassword"), *writeResPassword});
        return workbooks(app)->call(QStringLiteral("Open"), {}, named).toDispatch();
    }
    int openCount() { return workbooks(app)->get(QStringLiteral("Count")).toInt(); }
};

// The password to modify in both hash forms: only the right one opens the workbook for change;
// a wrong, empty or missing one fails with the application's message, leaves nothing open and
// the file as it was. Saving keeps the element as it was.
TEST_F(WorkbookPasswords, aPasswordToModifyOpensTheWorkbookOnlyWhenItMatches)
{
    struct Form
    {
        const char *name;
        const char *element;
        QString right;
    };
    const Form forms[] = {
        // An 8-bit character: the legacy hash works on Windows-1252 bytes.
        {"legacy hash", R"(<fileSharing userName="Ann Other" reservationPassword="{legacy:Ändern 1}"/>)",
         QStringLiteral("Ändern 1")},
        {"salted hash", R"(<fileSharing readOnlyRecommended="1" userName="Ann Other" {sha512::Modify me:1000}/>)",
         QStringLiteral("Modify me")},
    };
    for (const Form &form : forms) {
        SCOPED_TRACE(form.name);
        const QString path = copyOf("search.xlsx");
        const QString element = putElement(path, QString::fromUtf8(form.element));
        ASSERT_FALSE(element.contains(QLatin1Char('{'))) << element.toStdString();
        const QByteArray before = testenv::readFile(path);

        for (const std::optional<QString> &wrong :
             {std::optional<QString>(), std::optional<QString>(QString()), std::optional<QString>(form.right.toLower()),
              std::optional<QString>(QStringLiteral("quamt"))}) {
            SCOPED_TRACE(wrong ? wrong->toStdString() : "missing");
            const Raised r = raised([&] { open(path, wrong); });
            EXPECT_EQ(r.message, WrongPassword);
            EXPECT_EQ(r.code, HRESULT(0x800A03EC));
            EXPECT_EQ(openCount(), 0);
        }
        EXPECT_EQ(testenv::readFile(path), before);

        // Read-only, the application asks for no password to modify.
        open(path, std::nullopt, true)->call(QStringLiteral("Close"), {false});

        const DispatchPtr book = open(path, form.right);
        object(book, "Worksheets", {1})->get(QStringLiteral("Range"), {QStringLiteral("A1")}).toDispatch()->put(
            QStringLiteral("Value"), QStringLiteral("changed"));
        book->call(QStringLiteral("Save"));
        book->call(QStringLiteral("Close"), {false});
        EXPECT_EQ(elementOf(workbookXml(path), QStringLiteral("fileSharing")), element);
        const DispatchPtr reopened = open(path, form.right);
        EXPECT_EQ(cell(reopened, 1, 1, 1)->get(QStringLiteral("Value")).toString(), QStringLiteral("changed"));
        reopened->call(QStringLiteral("Close"), {false});
    }
}

TEST_F(WorkbookPasswords, readOnlyRecommendedAloneAsksForNothing)
{
    const QString path = copyOf("search.xlsx");
    putElement(path, QStringLiteral(R"(<fileSharing readOnlyRecommended="1" userName="Ann Other"/>)"));
    for (const std::optional<QString> &password : {std::optional<QString>(), std::optional<QString>(QStringLiteral("quamt"))})
        open(path, password)->call(QStringLiteral("Close"), {false});
}

// Unprotect lifts the structure and windows locks and their password and nothing else; Protect
// with the same password puts the element back as it was. A revision lock stays throughout.
TEST_F(WorkbookPasswords, unprotectLiftsOnlyTheStructureAndWindowsLocks)
{
    struct Form
    {
        const char *name;
        const char *element;
        QString password; // of the structure and windows locks
    };
    const Form forms[] = {
        {"revision lock alone", R"(<workbookProtection lockRevision="1" revisionsPassword="{legacy:rev}"/>)", QString()},
        {"structure with revision lock", R"(<workbookProtection lockStructure="1" lockRevision="1" {sha512:revisions:rev:1000}/>)",
         QString()},
        {"structure and windows, legacy hash",
         R"(<workbookProtection workbookPassword="{legacy:wb}" lockStructure="1" lockWindows="1" lockRevision="1" revisionsPassword="{legacy:rev}"/>)",
         QStringLiteral("wb")},
        {"structure and windows, salted hash",
         R"(<workbookProtection {sha512:workbook:wb:1000} lockStructure="true" lockWindows="1" lockRevision="1" {sha512:revisions:rev:1000}/>)",
         QStringLiteral("wb")},
        {"structure and windows alone", R"(<workbookProtection workbookPassword="{legacy:wb}" lockStructure="1" lockWindows="1"/>)",
         QStringLiteral("wb")},
    };
    static const QStringList lockAttributes = {
        QStringLiteral("lockStructure"),         QStringLiteral("lockWindows"),       QStringLiteral("workbookPassword"),
        QStringLiteral("workbookAlgorithmName"), QStringLiteral("workbookHashValue"), QStringLiteral("workbookSaltValue"),
        QStringLiteral("workbookSpinCount")};
    for (const Form &form : forms) {
        SCOPED_TRACE(form.name);
        const QString path = copyOf("search.xlsx");
        const QString element = putElement(path, QString::fromUtf8(form.element));
        QMap<QString, QString> left = attributesOf(element);
        const bool locked = left.contains(QStringLiteral("lockStructure"));
        for (const QString &name : lockAttributes)
            left.remove(name);

        const DispatchPtr book = open(path, std::nullopt);
        const auto closeBook = qScopeGuard([&] { book->call(QStringLiteral("Close"), {false}); });
        EXPECT_EQ(book->get(QStringLiteral("ProtectStructure")).toBool(), locked);
        if (!form.password.isEmpty())
            EXPECT_EQ(raised([&] { book->call(QStringLiteral("Unprotect"), {QStringLiteral("rev")}); }).message, WrongPassword);
        book->call(QStringLiteral("Unprotect"), {form.password});
        EXPECT_FALSE(book->get(QStringLiteral("ProtectStructure")).toBool());
        EXPECT_FALSE(book->get(QStringLiteral("ProtectWindows")).toBool());
        book->call(QStringLiteral("Save"));
        const QString unprotected = elementOf(workbookXml(path), QStringLiteral("workbookProtection"));
        if (left.isEmpty())
            EXPECT_EQ(unprotected, QString());
        else
            EXPECT_EQ(attributesOf(unprotected), left) << unprotected.toStdString();

        // Back as it was when it was locked; a workbook that was not locked gets a new lock
        // beside its revision lock, which a later Unprotect lifts again.
        book->call(QStringLiteral("Protect"), {form.password}, {{QStringLiteral("Windows"), true}});
        book->call(QStringLiteral("Save"));
        const QString protectedAgain = elementOf(workbookXml(path), QStringLiteral("workbookProtection"));
        if (locked) {
            EXPECT_EQ(protectedAgain, element);
            continue;
        }
        QMap<QString, QString> relocked = attributesOf(protectedAgain);
        EXPECT_EQ(relocked.value(QStringLiteral("lockStructure")), QStringLiteral("1"));
        EXPECT_EQ(relocked.value(QStringLiteral("lockWindows")), QStringLiteral("1"));
        for (const QString &name : lockAttributes)
            relocked.remove(name);
        EXPECT_EQ(relocked, left);
        book->call(QStringLiteral("Unprotect"), {form.password});
        book->call(QStringLiteral("Save"));
        EXPECT_EQ(elementOf(workbookXml(path), QStringLiteral("workbookProtection")), element);
    }
}

} // namespace
