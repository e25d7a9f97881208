// Whole runs over workbooks with passwords of their own: a password to modify, and workbook
// protection beside a revision lock. The settings' Password is what the run passes to the
// server for both; the elements are put in and read back by the Python side of
// support/ProtectedWorkbook.

#include "tst_app_support.h"
#include "support/ProtectedWorkbook.h"

using namespace protectedbook;

// Readable failure messages for the texts and attribute maps compared here.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const QString WrongPassword = QStringLiteral("The password you supplied is not correct.");
const QString ChangedCell = QStringLiteral("Notes!B2=The color of the door");

class ProtectedBooks : public CommandLine
{
protected:
    // A replace run over `folder`, with `password` as the settings' Password.
    Outcome replaceRun(const QString &folder, const QString &password, QMap<QString, QStringList> *errors)
    {
        const QString job = writeJob(folder + QStringLiteral(".zdx"), folder, {{QStringLiteral("colour"), QStringLiteral("color")}},
                                     true, [&](TSettings *s) { s->Password = password; });
        const QString report = folder + QStringLiteral(".xml");
        const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report,
                               QStringLiteral("/G"), QStringLiteral("/Q")});
        const QMap<QString, QStringList> names = reportSections(report);
        const QMap<QString, QStringList> messages = reportSections(report, QStringLiteral("message"));
        for (int i = 0; i < names.value(QStringLiteral("Errors")).size(); ++i)
            (*errors)[QFileInfo(names[QStringLiteral("Errors")][i]).fileName()]
                << messages.value(QStringLiteral("Errors")).value(i);
        return o;
    }

    QString bookIn(const QString &folder, int i) const
    {
        return folder + QStringLiteral("/book%1.xlsx").arg(i, 4, 10, QLatin1Char('0'));
    }
};

// Without the password to modify (the run passes its substitute password) the workbook is not
// opened for change: an error row, exit 1, the file as it was. With it the workbook is changed and
// keeps its password to modify. Both hash forms; a plain workbook beside them is changed either way.
TEST_F(ProtectedBooks, aPasswordToModifyIsHonouredByARun)
{
    const char *reservations[] = {R"(<fileSharing userName="Ann Other" reservationPassword="{legacy:to modify}"/>)",
                                  R"(<fileSharing userName="Ann Other" {sha512::to modify:1000}/>)"};
    for (const bool withPassword : {false, true}) {
        SCOPED_TRACE(withPassword ? "with the password" : "without a password");
        const QString folder = root + (withPassword ? QStringLiteral("/with") : QStringLiteral("/without"));
        makeBooks(3, folder);
        QStringList elements;
        QList<QByteArray> before;
        for (int i = 0; i < 2; ++i) {
            elements << putElement(bookIn(folder, i + 1), QString::fromUtf8(reservations[i]));
            before << digest(bookIn(folder, i + 1));
        }

        QMap<QString, QStringList> errors;
        const Outcome o = replaceRun(folder, withPassword ? QStringLiteral("to modify") : QString(), &errors);
        ASSERT_TRUE(o.finished) << o.output.toStdString();
        EXPECT_EQ(o.exitCode, withPassword ? 0 : 1) << o.output.toStdString();
        EXPECT_TRUE(cells(bookIn(folder, 3)).contains(ChangedCell));
        for (int i = 0; i < 2; ++i) {
            const QString book = bookIn(folder, i + 1);
            const QString name = QFileInfo(book).fileName();
            if (withPassword) {
                EXPECT_FALSE(errors.contains(name)) << errors.value(name).join(' ').toStdString();
                EXPECT_TRUE(cells(book).contains(ChangedCell)) << name.toStdString();
                EXPECT_EQ(elementOf(workbookXml(book), QStringLiteral("fileSharing")), elements[i]);
            } else {
                ASSERT_EQ(errors.value(name).size(), 1) << name.toStdString();
                EXPECT_TRUE(errors[name][0].contains(WrongPassword)) << errors[name][0].toStdString();
                EXPECT_EQ(digest(book), before[i]) << name.toStdString();
            }
        }
    }
}

// Workbook protection in its forms, a run with and without Password: whatever the run lifts, it
// puts back, so the protection element is as it was after the run, the revision lock included.
// Without Password a workbook locked with a password cannot be unprotected and is left as it was.
TEST_F(ProtectedBooks, aRunKeepsTheRevisionLockAndWhatItLifts)
{
    struct Form
    {
        const char *name;
        const char *element;
        bool needsPassword;
    };
    const Form forms[] = {
        {"revision lock alone", R"(<workbookProtection lockRevision="1" revisionsPassword="{legacy:rev}"/>)", false},
        {"structure with revision lock", R"(<workbookProtection lockStructure="1" lockRevision="1" {sha512:revisions:rev:1000}/>)",
         false},
        {"structure and windows, legacy hash",
         R"(<workbookProtection workbookPassword="{legacy:wb}" lockStructure="1" lockWindows="1" lockRevision="1" revisionsPassword="{legacy:rev}"/>)",
         true},
        {"structure and windows, salted hash",
         R"(<workbookProtection {sha512:workbook:wb:1000} lockStructure="1" lockWindows="1" lockRevision="1" {sha512:revisions:rev:1000}/>)",
         true},
        {"none", nullptr, false},
    };
    for (const bool withPassword : {true, false}) {
        SCOPED_TRACE(withPassword ? "with Password" : "without Password");
        const QString folder = root + (withPassword ? QStringLiteral("/with") : QStringLiteral("/without"));
        const int count = int(std::size(forms));
        makeBooks(count, folder);
        QStringList elements;
        QList<QByteArray> before;
        for (int i = 0; i < count; ++i) {
            elements << (forms[i].element ? putElement(bookIn(folder, i + 1), QString::fromUtf8(forms[i].element)) : QString());
            before << digest(bookIn(folder, i + 1));
        }

        QMap<QString, QStringList> errors;
        const Outcome o = replaceRun(folder, withPassword ? QStringLiteral("wb") : QString(), &errors);
        ASSERT_TRUE(o.finished) << o.output.toStdString();
        EXPECT_EQ(o.exitCode, withPassword ? 0 : 1) << o.output.toStdString();
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(forms[i].name);
            const QString book = bookIn(folder, i + 1);
            const QString name = QFileInfo(book).fileName();
            const QString after = elementOf(workbookXml(book), QStringLiteral("workbookProtection"));
            EXPECT_EQ(after, elements[i]);
            if (withPassword || !forms[i].needsPassword) {
                EXPECT_FALSE(errors.contains(name)) << errors.value(name).join(' ').toStdString();
                EXPECT_TRUE(cells(book).contains(ChangedCell));
            } else {
                ASSERT_EQ(errors.value(name).size(), 1);
                EXPECT_TRUE(errors[name][0].contains(QStringLiteral("Error unprotecting document"))) << errors[name][0].toStdString();
                EXPECT_EQ(digest(book), before[i]);
            }
        }
    }
}

} // namespace
