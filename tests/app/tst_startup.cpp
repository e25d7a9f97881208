// Start-ups a user can rely on: hostile settings files, damaged files of the profile, relative
// paths and unattended starts with nothing to run, each through the real program.

#include "tst_app_support.h"

#include <QBuffer>
#include <QRandomGenerator>

namespace {

// Runs the real program from the shared command-line fixture and adds the profile paths under root
// that start-up reads, plus a helper that starts many runs in parallel batches.
class StartUp : public CommandLine
{
protected:
    // The user folder whose settings.zdx StartUpTable damages, and where start-up must create no
    // job or report file of relative name.
    QString userFolder() const { return root + QStringLiteral("/home/Documents/Velmora/Zandrel/"); }
    QString applicationInfo() const { return root + QStringLiteral("/localappdata/Velmora/Zandrel/application.info"); }

    // Starts every argument list at once (a few at a time) and waits for all of them.
    QList<Outcome> runAll(const QList<QStringList> &argLists, int timeoutMs)
    {
        // Outcomes come back in the order of argLists, so callers can pair them by index with
        // their own name or content lists.
        QList<Outcome> outcomes;
        // At most four processes run at once; twelve lists, for example, run as three batches of
        // four.
        constexpr int batch = 4;
        for (qsizetype first = 0; first < argLists.size(); first += batch) {
            std::vector<std::unique_ptr<QProcess>> running;
            for (qsizetype i = first; i < std::min(first + batch, argLists.size()); ++i) {
                running.push_back(std::make_unique<QProcess>());
                running.back()->setProcessEnvironment(env);
                running.back()->start(zandrelPath(), argLists.at(i));
            }
            // Each wait gets the full timeout, but the others of the batch keep running meanwhile,
            // so later ones in a batch have had longer.
            for (auto &p : running) {
                Outcome o;
                o.finished = p->waitForFinished(timeoutMs);
                if (!o.finished) {
                    p->kill();
                    // After a kill the process is waited for again so that its exit status and
                    // remaining output can be read.
                    p->waitForFinished(5000);
                }
                // A crash or a kill gives -1, which no expected exit code matches, so a crashing
                // run cannot pass as one that exited with 2.
                o.exitCode = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
                o.errors = QString::fromUtf8(p->readAllStandardError());
                // errors holds standard error alone for message checks; output holds both streams
                // for failure text.
                o.output = QString::fromUtf8(p->readAllStandardOutput()) + o.errors;
                outcomes.append(o);
            }
        }
        return outcomes;
    }

    // /G /Q with no /REPORT=, so a refused file can only show through the exit code and standard
    // error.
    static QStringList unattendedRun(const QString &settingsFile)
    {
        return {QStringLiteral("-svc"), QStringLiteral("/F=") + settingsFile, QStringLiteral("/G"), QStringLiteral("/Q")};
    }
};

// Well-formed XML whose only hostile trait is depth: nested(2) gives "<a><a></a></a>" inside the
// settings element.
QByteArray nested(int depth)
{
    QByteArray open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<a>";
        close.prepend("</a>");
    }
    return "<?xml version=\"1.0\"?><settings UseRTTI=\"True\">" + open + close + "</settings>";
}

// A settings file in the serialiser's binary form whose first length says more than follows.
QByteArray badStreamLength()
{
    // A default settings object, saved in binary form, gives a stream that is valid up to its
    // patched length.
    std::unique_ptr<TSettings> s(create<TSettings>());
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    s->SaveToStream(buffer, smBinary, {}, 0);
    // The four bytes at offset 12 are overwritten in place, so the file keeps its size while
    // claiming a length far beyond it.
    QByteArray bytes = buffer.data();
    // Version (4 bytes) and flags (8), then the length of the signature text.
    bytes.replace(12, 4, QByteArray("\xFF\xFF\xFF\x7F", 4));
    return bytes;
}

} // namespace

// Whatever a settings file holds, an unattended run of it ends soon, marked failed, and says
// why on standard error; no workbook is touched.
TEST_F(StartUp, HostileSettingsFilesEndUnattendedRunsWithExitCodeTwo)
{
    // The digest taken before any run shows at the end that no hostile file let a run touch the
    // workbook.
    makeBooks(1);
    const QByteArray before = digest(book(1));
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}});
    const QByteArray valid = testenv::readFile(job);
    QByteArray utf16 = QByteArray("\xFF\xFE", 2) + valid; // a mark that does not fit the bytes

    struct Row
    {
        const char *name;
        QByteArray content;
    };
    // The replacements need the exact element text writeJob emits; the two asserts stop a failed
    // replace from leaving a valid file in a row that expects refusal.
    const QByteArray badBoolean = QByteArray(valid).replace("<Backup>True</Backup>", "<Backup>maybe</Backup>");
    const QByteArray badInteger =
        QByteArray(valid).replace("<RestartDocCount>100</RestartDocCount>", "<RestartDocCount>1e9x</RestartDocCount>");
    ASSERT_NE(badBoolean, valid);
    ASSERT_NE(badInteger, valid);
    const Row rows[] = {
        {"truncated", valid.left(valid.size() / 2)},
        {"empty", QByteArray()},
        {"garbage", QByteArray("\x01\x02 this is no settings file \xFE\xFF", 32)},
        {"UTF-16 mark over UTF-8", utf16},
        {"DOCTYPE", "<?xml version=\"1.0\"?><!DOCTYPE settings [<!ENTITY x \"xxxxxxxx\">]>"
                    "<settings UseRTTI=\"True\">&x;</settings>"},
        {"bad Boolean", badBoolean},
        {"bad integer", badInteger},
        {"600 levels deep", nested(600)},
        {"bad stream length", badStreamLength()},
        {"unknown encoding", QByteArray(valid).replace("encoding=\"UTF-8\"", "encoding=\"EBCDIC-XY\"")},
    };
    QList<QStringList> runs;
    QStringList names;
    for (const Row &r : rows) {
        // Files are numbered by names.size() before the name is appended, so file number, run
        // index and name index stay equal.
        runs.append(unattendedRun(testenv::writeFile(root + QStringLiteral("/hostile/%1.zdx").arg(names.size()), r.content)));
        names.append(QLatin1String(r.name));
    }
    // 100 MB: refused before it is read.
    const QString big = root + QStringLiteral("/hostile/big.zdx");
    {
        QFile f(big);
        // resize alone makes a 100 MB file without writing its bytes, so the test stays quick to
        // prepare.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(100LL * 1024 * 1024));
    }
    runs.append(unattendedRun(big));
    names.append(QStringLiteral("100 MB"));
    // A folder where the file should be.
    const QString folder = root + QStringLiteral("/hostile/folder.zdx");
    QDir().mkpath(folder);
    runs.append(unattendedRun(folder));
    names.append(QStringLiteral("a folder in its place"));

    // Every row must end within 10 s with exit code 2 and the same standard-error line.
    const QList<Outcome> outcomes = runAll(runs, 10000);
    for (qsizetype i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(names.at(i).toStdString());
        EXPECT_TRUE(outcomes.at(i).finished) << "still running after 10 s";
        EXPECT_EQ(outcomes.at(i).exitCode, 2) << outcomes.at(i).output.toStdString();
        EXPECT_TRUE(outcomes.at(i).errors.contains(QStringLiteral("no run was started")))
            << outcomes.at(i).errors.toStdString();
    }
    EXPECT_EQ(digest(book(1)), before);
}

// Random damage to a valid file that no reader may take for a settings file: cut short, a
// tag left unclosed, or a byte that is no UTF-8.
TEST_F(StartUp, RandomlyDamagedSettingsFilesNeitherHangNorCrash)
{
    makeBooks(1);
    const QByteArray before = digest(book(1));
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}});
    const QByteArray valid = testenv::readFile(job);
    // A fixed seed makes the forty damaged files the same on every run, so a failure can be
    // repeated.
    QRandomGenerator random(20261214);
    QList<QStringList> runs;
    QList<QByteArray> contents;
    for (int i = 0; i < 40; ++i) {
        QByteArray bytes = valid;
        // bounded(n) gives 0 to n-1, so the damage point lies from 1 to size-20, never at the very
        // start and never within the last 20 bytes.
        const qsizetype at = 1 + random.bounded(valid.size() - 20);
        // i % 3 spreads the 40 files as 14 cut short, 13 with a '>' removed and 13 with a byte
        // inserted.
        switch (i % 3) {
        case 0: bytes.truncate(at); break;
        // Removes the first '>' at or after the point, or the file's last '>' when none follows,
        // so one tag is always left unclosed.
        case 1: bytes.remove(bytes.indexOf('>', at) >= 0 ? bytes.indexOf('>', at) : bytes.lastIndexOf('>'), 1); break;
        // 0xFF never occurs in UTF-8, so the inserted byte alone makes the file invalid text.
        default: bytes.insert(at, '\xFF'); break;
        }
        contents.append(bytes);
        runs.append(unattendedRun(testenv::writeFile(root + QStringLiteral("/mutated/%1.zdx").arg(i), bytes)));
    }
    const QList<Outcome> outcomes = runAll(runs, 10000);
    for (qsizetype i = 0; i < outcomes.size(); ++i) {
        // The trace shows the damaged bytes themselves, since the random point is not otherwise
        // visible in a failure.
        SCOPED_TRACE(contents.at(i).toStdString());
        EXPECT_TRUE(outcomes.at(i).finished) << "still running after 10 s";
        EXPECT_EQ(outcomes.at(i).exitCode, 2) << outcomes.at(i).output.toStdString();
        // Only some message is required here, not a particular text as in the hostile test.
        EXPECT_FALSE(outcomes.at(i).errors.isEmpty());
    }
    EXPECT_EQ(digest(book(1)), before);
}

// Start-ups from a fresh profile and from a used one. Each row: what is damaged or missing,
// where the program is started from, the parameters, and what must come of it.
TEST_F(StartUp, StartUpTable)
{
    makeBooks(1);
    const QString job = writeJob(QStringLiteral("jobs/job.zdx"), books, {});
    testenv::writeFile(root + QStringLiteral("/jobs/lines.csv"), "Find what,Replace with,Search type\r\ncolour,color\r\n");
    testenv::writeFile(root + QStringLiteral("/jobs/params.txt"), "/F=job.zdx\n/I=lines.csv\n/REPORT=out.xml\n/G\n");
    const QString jobs = root + QStringLiteral("/jobs");
    // Bit flags: "both damaged" is Settings | AppInfo, which is 3.
    enum Damage { None = 0, Settings = 1, AppInfo = 2 };
    struct Row
    {
        const char *name;
        bool used;          // the profile was used before
        int damage;         // what of the profile is damaged
        QStringList args;   // started in the jobs folder
        int exitCode;
        const char *stderrHas;
    };
    const QStringList relative = {QStringLiteral("-svc"), QStringLiteral("/F=job.zdx"), QStringLiteral("/I=lines.csv"),
                                  QStringLiteral("/REPORT=out.xml"), QStringLiteral("/G"), QStringLiteral("/Q")};
    const Row rows[] = {
        {"damaged settings file", true, Settings, relative, 0, "settings.zdx.damaged"},
        {"damaged application.info", true, AppInfo, relative, 0, "application.info.damaged"},
        {"both damaged", true, Settings | AppInfo, relative, 0, "application.info.damaged"},
        {"relative paths on the first start", false, None, relative, 0, ""},
        {"a relative /Z= of relative lines", false, None, {QStringLiteral("-svc"), QStringLiteral("/Z=params.txt"),
                                                           QStringLiteral("/Q")}, 0, ""},
        {"missing /F= with /G /Q", false, None,
         {QStringLiteral("-svc"), QStringLiteral("/F=missing.zdx"), QStringLiteral("/G"), QStringLiteral("/Q")}, 2,
         "missing.zdx\" does not exist"},
        {"-svc with nothing to run", true, None, {QStringLiteral("-svc")}, 2, "nothing to run"},
        {"-svc /Q without /G", true, None, {QStringLiteral("-svc"), QStringLiteral("/F=job.zdx"), QStringLiteral("/Q")}, 2,
         "nothing to run"},
        {"an unknown switch", true, None, {QStringLiteral("-svc"), QStringLiteral("/BOGUS"), QStringLiteral("/Q")}, 2,
         "Invalid command line parameter /BOGUS"},
        {"/REPORT= in a missing folder", true, None,
         {QStringLiteral("-svc"), QStringLiteral("/F=job.zdx"), QStringLiteral("/REPORT=nowhere/out.xml"),
          QStringLiteral("/G"), QStringLiteral("/Q")},
         2, "The folder of the report file"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from a removed profile and no report, so no row sees what an earlier row
        // left.
        QDir(root + QStringLiteral("/home")).removeRecursively();
        QDir(root + QStringLiteral("/localappdata")).removeRecursively();
        QFile::remove(jobs + QStringLiteral("/out.xml"));
        // A used profile is made by one complete run from the jobs folder, which leaves
        // settings.zdx that later rows damage.
        if (r.used)
            ASSERT_TRUE(run({QStringLiteral("-svc"), QStringLiteral("/F=job.zdx"), QStringLiteral("/G"), QStringLiteral("/Q")},
                            60000, jobs)
                            .finished);
        // A settings file cut off inside its root tag, which start-up must set aside as
        // settings.zdx.damaged and then start anyway.
        if (r.damage & Settings)
            testenv::writeFile(userFolder() + QStringLiteral("settings.zdx"), "<?xml version=\"1.0\"?><settings UseR");
        if (r.damage & AppInfo)
            testenv::writeFile(applicationInfo(), "not a data file");
        const QByteArray before = digest(book(1));

        // Started in the jobs folder, so job.zdx, lines.csv and out.xml are relative to it.
        const Outcome o = run(r.args, 60000, jobs);
        ASSERT_TRUE(o.finished) << o.output.toStdString();
        EXPECT_EQ(o.exitCode, r.exitCode) << o.output.toStdString();
        EXPECT_TRUE(o.errors.contains(QLatin1String(r.stderrHas))) << o.errors.toStdString();
        if (r.damage & Settings)
            EXPECT_TRUE(QFileInfo::exists(userFolder() + QStringLiteral("settings.zdx.damaged")));
        if (r.damage & AppInfo)
            EXPECT_TRUE(QFileInfo::exists(applicationInfo() + QStringLiteral(".damaged")));
        if (r.exitCode == 0) {
            // The names are the jobs folder's, although start-up changed the current folder.
            EXPECT_TRUE(QFileInfo::exists(jobs + QStringLiteral("/out.xml")));
            EXPECT_FALSE(QFileInfo::exists(userFolder() + QStringLiteral("job.zdx")));
            EXPECT_FALSE(QFileInfo::exists(userFolder() + QStringLiteral("out.xml")));
            EXPECT_TRUE(cells(book(1)).contains(QStringLiteral("Notes!B2=The color of the door")));
            // The row changed the workbook, so it is made again before the next row expects to
            // find "colour".
            makeBooks(1); // fresh for the next row
        } else if (r.exitCode == 2) {
            EXPECT_EQ(digest(book(1)), before);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(jobs + QStringLiteral("/missing.zdx"))) << "nothing is created for a missing file";
    // The last row used a profile, so its settings file still exists after all rows.
    EXPECT_TRUE(QFileInfo::exists(userFolder() + QStringLiteral("settings.zdx")));
}

// "-debug" holds after a settings file that stores another level was loaded.
TEST_F(StartUp, DebugStillLogsAfterASettingsFileWasLoaded)
{
    makeBooks(1);
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {}); // stores the level Info
    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("-debug"), QStringLiteral("/F=") + job,
                           QStringLiteral("/GS"), QStringLiteral("/Q")},
                          60000);
    ASSERT_TRUE(o.finished);
    const QString all = logs();
    // Only log lines after the settings file was loaded count, since that file stores the level
    // Info.
    const qsizetype loaded = all.indexOf(QStringLiteral("Loading from file \"") + job);
    ASSERT_GE(loaded, 0) << all.toStdString();
    // A Debug line after loading shows "-debug" was not replaced by the file's level.
    EXPECT_TRUE(all.mid(loaded + 1).contains(QStringLiteral("\nDebug ["))) << all.mid(loaded).toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Changed log level from Debug")));
}
