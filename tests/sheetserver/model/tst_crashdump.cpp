// A crashing server leaves none of the workbooks it held behind: no core file, whatever limit
// its starter gave it, and nothing of a workbook in its log, where its crash report goes. The
// workbook is an encrypted one, so that what it holds decrypted exists nowhere else.

#include "SheetTest.h"

#include "platform/ole/Automation.h"
#include "platform/ole/ClassRegistry.h"
#include "platform/process/Process.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace ole;
using namespace sheettest;

namespace {

const QString ProgId = QStringLiteral("CrashTest.Application");
const QString Password = QStringLiteral("crash test");
const QByteArray Secret = "Only the decrypted workbook holds this: 7f3e9a1c";

// An encrypted workbook whose first cell holds Secret; no plain copy of it is left.
QString secretWorkbook()
{
    const QString path = testenv::makeTempDir() + QStringLiteral("/secret.xlsx");
    const QString write = QStringLiteral("import sys, xlsxwriter\n"
                                         "wb = xlsxwriter.Workbook(sys.argv[1])\n"
                                         "wb.add_worksheet().write_string(0, 0, sys.argv[2])\n"
                                         "wb.close()\n");
    EXPECT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), write, path, QString::fromUtf8(Secret)}), 0);
    const QString script = QStringLiteral(ZANDREL_TEST_DATA "/../../ooxml/data/encrypted_package.py");
    EXPECT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                {script, QStringLiteral("agile"), path, path, Password, QStringLiteral("--spin"), QStringLiteral("1000")}),
              0);
    return path;
}

// The calling process's working folder and core limit for as long as it lives; what the server
// it starts inherits.
class CrashSetting
{
public:
    CrashSetting(const QString &folder) : m_folder(QDir::currentPath())
    {
        ::getrlimit(RLIMIT_CORE, &m_limit);
        // Unlimited where the test may raise it (as root), else as far as the hard limit goes.
        rlimit raised{RLIM_INFINITY, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_CORE, &raised) != 0) {
            raised = {m_limit.rlim_max, m_limit.rlim_max};
            ::setrlimit(RLIMIT_CORE, &raised);
        }
        QDir::setCurrent(folder);
    }
    ~CrashSetting()
    {
        QDir::setCurrent(m_folder);
        ::setrlimit(RLIMIT_CORE, &m_limit);
    }

private:
    QString m_folder;
    rlimit m_limit{};
};

// The line of /proc/PID/limits on core files.
QString coreLimit(qint64 pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &line : limits.readAll().split('\n'))
        if (line.startsWith("Max core file size"))
            return QString::fromLatin1(line.simplified());
    return QString();
}

// Core files, and files holding Secret, below folder.
QStringList leftovers(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().startsWith(QLatin1String("core")) || testenv::readFile(path).contains(Secret))
            found << path;
    }
    return found;
}

class CrashDump : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_classes = qgetenv("ZANDREL_AUTOMATION_CLASSES");
        const QString file = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/classes.ini"),
                                                "[CrashTest.Application]\nclass=CrashTest.Application\nserver=" ZANDREL_BIN_DIR
                                                "/sheetserver\n");
        qputenv("ZANDREL_AUTOMATION_CLASSES", QFile::encodeName(file));
    }
    static void TearDownTestSuite() { qputenv("ZANDREL_AUTOMATION_CLASSES", s_classes); }

    static QByteArray s_classes;
};

QByteArray CrashDump::s_classes;

TEST_F(CrashDump, AnAbortedServerLeavesNoCoreAndNoWorkbookText)
{
    const QString workbook = secretWorkbook();
    const QString folder = testenv::makeTempDir();
    const std::optional<ClassEntry> entry = findClass(ProgId);
    ASSERT_TRUE(entry);
    const QString log = serverLogPath(*entry);
    QFile::remove(log);

    qint64 pid = 0;
    {
        CrashSetting setting(folder);
        const DispatchPtr app = createObject(ProgId);
        pid = serverProcessId(app);
        const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {},
                                                      {{QStringLiteral("FileName"), workbook}, {QStringLiteral("Password"), Password}})
                                     .toDispatch();
        ASSERT_EQ(cell(book, 1, 1, 1)->get(QStringLiteral("Value")).toString().toUtf8(), Secret);
        // Whatever the system does with core files (a pattern may pipe them to a collector,
        // which ignores the limit), the server took away its own: the limit shows it.
        EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());
        EXPECT_EQ(coreLimit(pid), QStringLiteral("Max core file size 0 0 bytes"));
        ASSERT_EQ(::kill(pid_t(pid), SIGABRT), 0);
        ASSERT_TRUE(process::waitForExit(pid, 10000));
    }
    EXPECT_EQ(leftovers(folder), QStringList());
    EXPECT_EQ(leftovers(QFileInfo(workbook).absolutePath()), QStringList());
    // The crash report is a stack trace only.
    const QByteArray report = testenv::readFile(log);
    EXPECT_TRUE(report.contains("sheetserver crashed: SIGABRT")) << report.constData();
    EXPECT_FALSE(report.contains(Secret));
}

} // namespace
