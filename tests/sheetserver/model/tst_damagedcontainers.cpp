// Compound files that state what they cannot hold, opened by a sheetserver process over its
// socket: an encrypted workbook's container and a macro workbook's code project, in version 3
// and version 4, with stated sizes near 2^64 and 2^32; and a code project padded with entries
// that no storage reaches. Each is refused with its reason, the file stays as it was, and the
// same server goes on serving.

#include "CompoundBytes.h"
#include "SheetTest.h"
#include "VbaScript.h"

#include "platform/ole/Automation.h"
#include "platform/process/Process.h"

#include <QElapsedTimer>
#include <QFile>

using namespace ole;
using namespace sheettest;
using namespace compoundtest;

namespace {

const QString ProgId = QStringLiteral("SheetDamage.Application");
// The password of the encrypted fixture.
const QString FixturePassword = QStringLiteral("not the test password");

class DamagedContainers : public ServerApplication
{
protected:
    DamagedContainers() : ServerApplication(ProgId) {}

    // What the server answers for a valid macro workbook: its first module's line count.
    int linesOfAGoodProject()
    {
        const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {goodXlsm()}).toDispatch();
        const DispatchPtr module = object(object(object(book, "VBProject"), "VBComponents", {QStringLiteral("Module1")}), "CodeModule");
        const int lines = module->get(QStringLiteral("CountOfLines")).toInt();
        book->call(QStringLiteral("Close"), {false});
        return lines;
    }
    // A fresh copy of a valid macro workbook (written once per test).
    QString goodXlsm()
    {
        if (m_good.isEmpty())
            m_good = xlsm(3);
        const QString path = testenv::makeTempDir() + QStringLiteral("/good.xlsm");
        EXPECT_TRUE(QFile::copy(m_good, path));
        return path;
    }
    // A macro workbook of the script's project in that version, or holding `bin` as it is.
    static QString xlsm(int version, const QByteArray &bin = QByteArray())
    {
        const QString dir = testenv::makeTempDir();
        const QString path = dir + QStringLiteral("/macros.xlsm");
        QStringList args{QStringLiteral("xlsm"), path, QStringLiteral("--version"), QString::number(version)};
        if (!bin.isEmpty())
            args << QStringLiteral("--bin") << testenv::writeFile(dir + QStringLiteral("/vbaProject.bin"), bin);
        EXPECT_EQ(vbatest::runScript(args), QString());
        return path;
    }
    static QByteArray projectBin(int version)
    {
        const QString path = testenv::makeTempDir() + QStringLiteral("/vbaProject.bin");
        EXPECT_EQ(vbatest::runScript({QStringLiteral("bin"), path, QStringLiteral("--version"), QString::number(version)}), QString());
        return testenv::readFile(path);
    }

private:
    QString m_good;
};

} // namespace

TEST_F(DamagedContainers, StatedSizesTheFileCannotHoldAreRefusedAndTheServerGoesOn)
{
    const QString encrypted3 = copyOf("encrypted.xlsx", true);
    const QString encrypted4 = testenv::makeTempDir() + QStringLiteral("/encrypted.xlsx");
    ASSERT_EQ(vbatest::runScript({QStringLiteral("recast"), encrypted3, encrypted4, QStringLiteral("--version"), QStringLiteral("4")}), QString());
    const QByteArray containers[] = {testenv::readFile(encrypted3), testenv::readFile(encrypted4)};
    const QByteArray projects[] = {projectBin(3), projectBin(4)};

    const struct
    {
        bool module; // else the encrypted package
        int version;
        std::uint64_t size;
        const char *detail;
    } cases[] = {
        {false, 4, near64(0), "broken chain of stream \"EncryptedPackage\""},
        {false, 4, near64(4094), "broken chain of stream \"EncryptedPackage\""},
        {false, 4, Exp32 + 100, "broken chain of stream \"EncryptedPackage\""},
        {false, 3, near64(0), "broken chain of stream \"EncryptedPackage\""},
        {false, 3, Exp32, "the EncryptedPackage stream is too short"},
        {true, 4, near64(0), "broken chain of stream \"Module1\""},
        {true, 4, near64(7), "broken chain of stream \"Module1\""},
        {true, 4, Exp32 + 100, "broken chain of stream \"Module1\""},
        {true, 3, near64(7), "broken chain of stream \"Module1\""},
        {true, 3, Exp32 + 100, "the stream of module \"Module1\" ends before its source"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.module ? "module" : "package") << ", version " << c.version << ", stating " << c.size);
        QString path;
        if (c.module) {
            path = xlsm(c.version, withStatedSize(projects[c.version - 3], QStringLiteral("VBA/Module1"), c.size));
        } else {
            path = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/encrypted.xlsx"),
                                      withStatedSize(containers[c.version - 3], QStringLiteral("EncryptedPackage"), c.size));
        }
        const QByteArray original = testenv::readFile(path);

        if (c.module) {
            // What a replace run looking in code modules asks: the components, then a change to
            // another module than the damaged one. Neither is served from a damaged project.
            const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
            const Raised listed = raised([&] { object(object(book, "VBProject"), "VBComponents")->get(QStringLiteral("Count")); });
            EXPECT_TRUE(listed.message.startsWith(QLatin1String("The code project of this workbook cannot be read: xl/vbaProject.bin: ")))
                << qPrintable(listed.message);
            EXPECT_TRUE(listed.message.contains(QLatin1String(c.detail))) << qPrintable(listed.message);
            const Raised changed = raised([&] {
                object(object(object(book, "VBProject"), "VBComponents", {QStringLiteral("Class1")}), "CodeModule")
                    ->call(QStringLiteral("InsertLines"), {1, QStringLiteral("' changed")});
            });
            EXPECT_EQ(changed.message, listed.message);
            EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
            book->call(QStringLiteral("Close"), {false});
        } else {
            const Raised opened = raised([&] {
                workbooks(app)->call(QStringLiteral("Open"), {path}, {{QStringLiteral("Password"), FixturePassword}});
            });
            EXPECT_EQ(opened.message, QStringLiteral("'encrypted.xlsx' cannot be decrypted: %1").arg(QLatin1String(c.detail)));
        }
        EXPECT_TRUE(testenv::readFile(path) == original);
        ASSERT_TRUE(process::isAlive(pid));
        EXPECT_EQ(linesOfAGoodProject(), 6);
    }
    EXPECT_EQ(workbooks(app)->get(QStringLiteral("Count")).toInt(), 0);
}

// A code project whose directory is padded with entries that no storage reaches (a small
// .xlsm, a project of 9 MB) is refused at the directory's bound, quickly and without the
// server growing; the whole-size version of it is measured by bench/compound.
TEST_F(DamagedContainers, AProjectOfUnreachedEntriesIsRefusedAtItsBound)
{
    const QString path = testenv::makeTempDir() + QStringLiteral("/padded.xlsm");
    ASSERT_EQ(vbatest::runScript({QStringLiteral("xlsm"), path, QStringLiteral("--version"), QStringLiteral("4"), QStringLiteral("--unreached"),
                                  QStringLiteral("70000")}),
              QString());
    const QByteArray original = testenv::readFile(path);
    const double idle = processStatusMiB(pid, "VmHWM");
    const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    QElapsedTimer timer;
    timer.start();
    const Raised listed = raised([&] { object(object(book, "VBProject"), "VBComponents")->get(QStringLiteral("Count")); });
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_LT(processStatusMiB(pid, "VmHWM"), idle + 40);
    EXPECT_EQ(listed.message, QStringLiteral("The code project of this workbook cannot be read: xl/vbaProject.bin: offset 48: "
                                             "the directory holds more than 65536 entries"));
    book->call(QStringLiteral("Close"), {false});
    EXPECT_TRUE(testenv::readFile(path) == original);
    EXPECT_EQ(linesOfAGoodProject(), 6);
}
