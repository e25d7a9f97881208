// The whole program from its command line: runs, reports, parameter files, second copies.

#include "tst_app_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace {

// Three workbooks are run through a job that replaces "colour" with "color". Each one must hold
// only the new text and keep a backup that still holds the old text. The report must name every
// file.
TEST_F(CommandLine, replaceRunChangesTheWorkbooksWritesTheReportAndKeepsBackups)
{
    // The workbooks and their backups share a four-digit numbering, so book 1 pairs with
    // book0001.bak in the same folder.
    makeBooks(3);
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}});
    const QString report = root + QStringLiteral("/out.xml");
    const Outcome o = run({QStringLiteral("/svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report,
                           QStringLiteral("/G"), QStringLiteral("/Q")});
    ASSERT_TRUE(o.finished) << o.output.toStdString();
    // Exit code 0 is the outcome for a run in which every workbook was handled; the table test
    // below tells it apart from 1 and 2.
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();

    for (int i = 1; i <= 3; ++i) {
        // cells gives one string per cell in the form "Sheet!Cell=text", so each check matches a
        // whole cell, sheet and address included.
        const QStringList c = cells(book(i));
        EXPECT_TRUE(c.contains(QStringLiteral("Notes!B2=The color of the door"))) << c.join(' ').toStdString();
        EXPECT_TRUE(c.contains(QStringLiteral("Notes!B3=color: dark blue")));
        // Joining every cell with newlines lets one contains call prove that the old spelling is
        // left nowhere in the workbook.
        EXPECT_FALSE(c.join(QLatin1Char('\n')).contains(QStringLiteral("colour")));
        // The number is padded to four digits with zeros: i = 2 gives "book0002.bak".
        const QString backup = books + QStringLiteral("/book%1.bak").arg(i, 4, 10, QLatin1Char('0'));
        ASSERT_TRUE(QFileInfo::exists(backup)) << backup.toStdString();
        // openpyxl goes by the extension.
        const QString readable = root + QStringLiteral("/backup%1.xlsx").arg(i);
        // The backup must still hold the text from before the run, which shows it was taken before
        // the workbook was written.
        ASSERT_TRUE(QFile::copy(backup, readable));
        EXPECT_TRUE(cells(readable).contains(QStringLiteral("Notes!B2=The colour of the door")));
    }
    // The report is checked only for the three file names, not for its structure; the tests below
    // read its sections.
    const QString xml = QString::fromUtf8(testenv::readFile(report));
    ASSERT_FALSE(xml.isEmpty());
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(xml.contains(QFileInfo(book(i)).fileName())) << xml.toStdString();
}

// A file name with a control character (any folder may hold one) and a search line with one
// (line files and the clipboard bring them): the job loads and the report is XML every
// reader reads, the character in its visible form.
TEST_F(CommandLine, aFileNameWithAControlCharacterLeavesAReportEveryXmlReaderReads)
{
    makeBooks(2);
    // The name holds the byte \x01. Renaming book 2 leaves one workbook with an ordinary name and
    // one with the odd name in the same folder.
    const QString odd = books + QStringLiteral("/odd\x01name.xlsx");
    ASSERT_TRUE(QFile::rename(book(2), odd));
    // The second line holds the control character \x1f and matches no cell, so the job carries a
    // control character of its own as well as the file name.
    const QString job = writeJob(QStringLiteral("job.zdx"), books,
                                 {{QStringLiteral("colour"), QStringLiteral("color")},
                                  {QStringLiteral("never\x1f_there"), QStringLiteral("x")}});
    const QString report = root + QStringLiteral("/out.xml");
    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report,
                           QStringLiteral("/G"), QStringLiteral("/Q")});
    ASSERT_TRUE(o.finished) << o.output.toStdString();
    // Exit code 0 and the changed cell show that neither control character failed the job or the
    // workbook.
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
    EXPECT_TRUE(cells(odd).contains(QStringLiteral("Notes!B2=The color of the door")));

    // Python's ElementTree reads the report. A report that is not well-formed XML makes the script
    // exit with a nonzero code and a traceback, checked below.
    QProcess p;
    p.start(python, {QStringLiteral("-c"), QStringLiteral("import sys, xml.etree.ElementTree as E\n"
                                                          "for f in E.parse(sys.argv[1]).iter('file'):\n"
                                                          "    print(f.get('name'))\n"),
                     report});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList names = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(names.contains(books + QStringLiteral("/odd\\u0001name.xlsx"))) << names.join(' ').toStdString();
    EXPECT_TRUE(names.contains(book(1))) << names.join(' ').toStdString();
}

// The run uses "/gs" and gives the report option in lower case. The report must still be written,
// and the finds must be listed in it without any workbook being touched.
TEST_F(CommandLine, searchRunLeavesEveryFileAsItWasAndReportsTheFinds)
{
    makeBooks(2);
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}});
    // Digests taken before the run are compared after it, so any change to a file's bytes fails
    // the test.
    const QByteArray before1 = digest(book(1)), before2 = digest(book(2));
    const QString report = root + QStringLiteral("/finds.xml");
    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/report=") + report,
                           QStringLiteral("/gs"), QStringLiteral("/Q")});
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
    EXPECT_EQ(digest(book(1)), before1);
    EXPECT_EQ(digest(book(2)), before2);
    // No backup may appear, since a run that writes nothing has nothing to back up.
    EXPECT_EQ(QDir(books).entryList({QStringLiteral("*.bak")}, QDir::Files), QStringList());
    const QString xml = QString::fromUtf8(testenv::readFile(report));
    EXPECT_TRUE(xml.contains(QStringLiteral("book0001.xlsx"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("book0002.xlsx")));
    // Besides both file names, the report must carry the searched text "colour".
    EXPECT_TRUE(xml.contains(QStringLiteral("colour")));
}

// "/Z=" lines are parameters; "/I=" brings the lines; a parameter that names a file is a file
// to process even though it begins with "/".
TEST_F(CommandLine, parameterFileLineFileAndAbsolutePathChooseWhatRuns)
{
    // Two workbooks exist, but only book 2 is named in the parameter file, so book 1 shows whether
    // the run stays within what was named.
    makeBooks(2);
    // The job itself has no lines and looks in a folder without workbooks.
    const QString empty = testenv::makeTempDir(QStringLiteral("empty"));
    // Any line or file the run processes must therefore come from the parameter file.
    const QString job = writeJob(QStringLiteral("job.zdx"), empty, {});
    // The CSV starts with a header row; its data row gives only the first two of the three
    // columns.
    const QString lines = testenv::writeFile(root + QStringLiteral("/lines.csv"),
                                             "Find what,Replace with,Search type\r\n"
                                             "colour,color\r\n");
    // The parameter file holds "/F=", an empty line, "/I=", the absolute path of book 2 (which
    // begins with "/" on Unix) and "/G", one per line.
    const QString params = testenv::writeFile(
        root + QStringLiteral("/params.txt"),
        (QStringLiteral("/F=") + job + QStringLiteral("\n\n/I=") + lines + QLatin1Char('\n') + book(2)
         + QStringLiteral("\n/G\n"))
            .toUtf8());
    // Only -svc, /Z= and /Q are on the command line, so everything else the run does comes from
    // the parameter file.
    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/Z=") + params, QStringLiteral("/Q")});
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();

    const QStringList changed = cells(book(2));
    EXPECT_TRUE(changed.contains(QStringLiteral("Notes!B2=The color of the door"))) << changed.join(' ').toStdString();
    EXPECT_TRUE(cells(book(1)).contains(QStringLiteral("Notes!B2=The colour of the door"))); // not named: untouched
}

// "(unclosed" opens a parenthesis it never closes. The run must refuse it, leave the workbook
// alone and end by itself instead of waiting for a person.
TEST_F(CommandLine, anInvalidLineEndsAnUnattendedRunWithExitCodeTwo)
{
    makeBooks(1);
    const QString job = writeJob(QStringLiteral("bad.zdx"), books, {{QStringLiteral("(unclosed"), QString(), 2, 2048}});
    const QByteArray before = digest(book(1));
    // The 60-second limit turns a program that waits for someone into a failure with finished
    // false, rather than a hung test.
    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/G"),
                           QStringLiteral("/Q")},
                          60000);
    ASSERT_TRUE(o.finished) << "the program waited instead of ending";
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(digest(book(1)), before);
    // The reason must reach the log, not only the exit code.
    EXPECT_TRUE(logs().contains(QStringLiteral("missing closing parenthesis"))) << logs().toStdString();
}

// What a script learns from an unattended run: the exit code tells the three outcomes apart,
// standard error says why, the report is there in every case, and nobody is asked anything.
TEST_F(CommandLine, exitCodesTellCleanRunsFailedFilesAndRunsThatReachedNothing)
{
    // The books folder holds two workbooks, so each clean row below must report exactly two files
    // between Found and NotFound.
    makeBooks(2);
    const QList<JobLine> lines = {{QStringLiteral("colour"), QStringLiteral("color")}};
    const QString job = writeJob(QStringLiteral("job.zdx"), books, lines);
    const QString brokenBooks = root + QStringLiteral("/broken");
    // One good workbook next to a file that is no workbook gives the partly failed outcome, exit
    // code 1.
    makeBooks(1, brokenBooks);
    testenv::writeFile(brokenBooks + QStringLiteral("/zz.xlsx"), "this is no workbook");
    const QString withBroken = writeJob(QStringLiteral("broken.zdx"), brokenBooks, lines);
    // The job's folder does not exist; this is a run that reaches nothing, exit code 2.
    const QString missingFolder = writeJob(QStringLiteral("missing.zdx"), root + QStringLiteral("/missing"), lines);
    const QString empty = testenv::makeTempDir(QStringLiteral("nothing"));
    const QString nothing = writeJob(QStringLiteral("nothing.zdx"), empty, lines);
    // The first 100 bytes of a valid job file make a settings file that cannot be loaded.
    const QString damaged = testenv::writeFile(root + QStringLiteral("/damaged.zdx"),
                                               testenv::readFile(job).left(100));
    const QString linesFile =
        testenv::writeFile(root + QStringLiteral("/lines.csv"), "Find what,Replace with,Search type\r\ncolour,color\r\n");
    // A field that opens with an apostrophe on line 3 and never closes.
    const QString openQuote = testenv::writeFile(root + QStringLiteral("/open.csv"),
                                                 "Find what,Replace with\r\ncolour,color\r\nx,'y\r\na,b\r\n");
    const QString report = root + QStringLiteral("/report.xml");
    const QString svc = QStringLiteral("-svc");
    const QString G = QStringLiteral("/G"), Q = QStringLiteral("/Q");
    const QString R = QStringLiteral("/REPORT=") + report;
    const QString missingJob = QStringLiteral("/F=") + root + QStringLiteral("/gone.zdx");
    // A folder with the settings file's extension stands where a file is expected.
    QDir().mkpath(root + QStringLiteral("/folder.zdx"));
    const QString folderJob = QStringLiteral("/F=") + root + QStringLiteral("/folder.zdx");
    // This parameter file holds only the report option. It is used where the failure comes before
    // it on the command line.
    const QString reportParams = testenv::writeFile(root + QStringLiteral("/report-params.txt"), (R + u'\n').toUtf8());
    // Each row gives a trace name, the arguments, the expected exit code, and for failing rows a
    // text to find.
    const struct
    {
        const char *name;
        QStringList args;
        int exitCode;
        const char *errorHas; // in the report's errors and on standard error
    } rows[] = {
        {"a clean run", {svc, QStringLiteral("/F=") + job, R, G, Q}, 0, nullptr},
        {"-svc /G without /Q", {svc, QStringLiteral("/F=") + job, R, G}, 0, nullptr},
        // The files named change the window's document before the settings file replaces it.
        {"files named before the settings file", {svc, QStringLiteral("/I=") + linesFile, books, QStringLiteral("/F=") + job, R, G, Q},
         0, nullptr},
        {"one broken workbook", {svc, QStringLiteral("/F=") + withBroken, R, G, Q}, 1, "zz.xlsx"},
        {"a missing start folder", {svc, QStringLiteral("/F=") + missingFolder, R, G, Q}, 2, "valid starting folder"},
        {"a wrong path", {svc, QStringLiteral("/F=") + nothing, R, root + QStringLiteral("/nowhere/x.xlsx"), G, Q}, 2,
         "No files matched your list of files"},
        {"nothing matched", {svc, QStringLiteral("/F=") + nothing, R, G, Q}, 2, "No files matched your search path"},
        {"a damaged settings file", {svc, R, QStringLiteral("/F=") + damaged, G, Q}, 2, ""},
        // Whatever fails first, the report named anywhere on the command line says why.
        {"a missing settings file before the report", {svc, missingJob, R, G, Q}, 2, "gone.zdx\" does not exist"},
        {"a damaged settings file before the report", {svc, QStringLiteral("/F=") + damaged, R, G, Q}, 2, "damaged.zdx"},
        {"a folder as the settings file", {svc, folderJob, R, G, Q}, 2, "folder.zdx"},
        {"a missing line file before the report", {svc, QStringLiteral("/I=") + root + QStringLiteral("/gone.csv"),
                                                   QStringLiteral("/F=") + job, R, G, Q}, 2, "gone.csv"},
        {"a line file whose quote never closes", {svc, QStringLiteral("/F=") + job, QStringLiteral("/I=") + openQuote, R, G, Q},
         2, "Line 3: the field that begins with the quote ' is never closed, so lines 3 to 4 of"},
        {"a missing parameter file before the report", {svc, QStringLiteral("/Z=") + root + QStringLiteral("/gone.txt"), R, G, Q},
         2, "gone.txt"},
        {"the report named in a parameter file after the failure", {svc, missingJob, QStringLiteral("/Z=") + reportParams, G, Q},
         2, "does not exist"},
        {"the report named after the run's start", {svc, QStringLiteral("/F=") + job, QStringLiteral("/GS"), R, Q}, 0, nullptr},
    };
    // The report is removed before each run, so the existence check after it proves that this
    // row's run wrote it.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        QFile::remove(report);
        const Outcome o = run(r.args, 60000);
        // An unfinished run stops the whole test, since its report and exit code mean nothing.
        ASSERT_TRUE(o.finished) << "the program did not end by itself\n" << o.output.toStdString();
        EXPECT_EQ(o.exitCode, r.exitCode) << o.output.toStdString();
        // o.errors is standard error; the settings prompt must never appear in an unattended run.
        EXPECT_FALSE(o.errors.contains(QStringLiteral("Save current settings?"))) << o.errors.toStdString();
        ASSERT_TRUE(QFileInfo::exists(report)) << "no report";
        const QMap<QString, QStringList> messages = reportSections(report, QStringLiteral("message"));
        const QMap<QString, QStringList> names = reportSections(report);
        // Rows that end with 0 give nullptr for errorHas, and continue keeps them away from the
        // checks on that text. Their two workbooks must be split between Found and NotFound.
        if (r.exitCode == 0) {
            EXPECT_TRUE(messages.value(QStringLiteral("Errors")).isEmpty());
            EXPECT_EQ(names.value(QStringLiteral("Found")).size() + names.value(QStringLiteral("NotFound")).size(), 2);
            continue;
        }
        // Messages and file names of the Errors section are joined, so errorHas can match either
        // one; "zz.xlsx", for example, may stand as the file's name.
        const QString errors = messages.value(QStringLiteral("Errors")).join(QLatin1Char('\n')) +
                               names.value(QStringLiteral("Errors")).join(QLatin1Char('\n'));
        EXPECT_TRUE(errors.contains(QLatin1String(r.errorHas))) << errors.toStdString();
        // The same text must also reach standard error, for a script that reads no report.
        EXPECT_TRUE(o.errors.contains(QLatin1String(r.errorHas))) << o.errors.toStdString();
        // A failure stands in the errors only.
        for (const QString &m : messages.value(QStringLiteral("Found")) + messages.value(QStringLiteral("NotFound"))) {
            EXPECT_FALSE(m.contains(QStringLiteral("No files matched"))) << m.toStdString();
        }
        // Exit code 2 means no workbook was reached, so nothing may stand as found.
        if (r.exitCode == 2) {
            EXPECT_TRUE(names.value(QStringLiteral("Found")).isEmpty());
        }
    }
    // The broken workbook's neighbour was changed all the same.
    EXPECT_TRUE(cells(brokenBooks + QStringLiteral("/book0001.xlsx")).contains(QStringLiteral("Notes!B2=The color of the door")));
}

// The lines of a "/Z=" file are parameters in their own right, empty lines skipped.
TEST_F(CommandLine, aParameterFileStandsForItsLines)
{
    // A workbook to reach: a run that reaches none ends as failed.
    makeBooks(1);
    // One workbook to reach, since a run that reaches none ends with 2.
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}});
    const QString report = root + QStringLiteral("/from-z.xml");
    // The empty line between "/F=" and "/REPORT=" must be skipped rather than taken as a
    // parameter.
    const QString params = testenv::writeFile(
        root + QStringLiteral("/params.txt"),
        (QStringLiteral("/F=") + job + QStringLiteral("\n\n/REPORT=") + report + QStringLiteral("\n/G\n")).toUtf8());
    // The report is named only inside the parameter file, so its existence shows that line was
    // taken as a parameter.
    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/Z=") + params, QStringLiteral("/Q")});
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(report));
}

// "/I=" lines are the run's lines: an invalid one stops the run before it starts.
TEST_F(CommandLine, importedLinesAreValidatedBeforeTheRun)
{
    makeBooks(1);
    // The job has no lines of its own, so the imported row with the unclosed parenthesis is the
    // only line the run has.
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {});
    const QString lines = testenv::writeFile(root + QStringLiteral("/lines.csv"), "(unclosed,x,2,2048\r\n");
    const QByteArray before = digest(book(1));
    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/I=") + lines,
                           QStringLiteral("/G"), QStringLiteral("/Q")},
                          60000);
    ASSERT_TRUE(o.finished);
    // Exit code 2 and the unchanged digest show that the imported line was checked before any
    // workbook was opened.
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(digest(book(1)), before);
    EXPECT_TRUE(logs().contains(QStringLiteral("missing closing parenthesis")));
}

TEST_F(CommandLine, uninstallEndsTheStartAtOnce)
{
    // No job is given: "/UNINSTALL" alone must end the program with 0 within 30 seconds.
    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/UNINSTALL")}, 30000);
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
}

TEST_F(CommandLine, aSecondCopyFindsTheFirstRunning)
{
    makeBooks(1);
    const QString job = writeJob(QStringLiteral("job.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}});

    QProcess first;
    first.setProcessEnvironment(env);
    // Not unattended: an unattended start with nothing to run ends at once. On the offscreen
    // platform the window waits for a person until the test ends it.
    first.start(zandrelPath(), QStringList());
    ASSERT_TRUE(first.waitForStarted(10000));
    // The first copy holds the instance lock from the moment its lock file appears.
    const QString lockFile = root + QStringLiteral("/runtime/zandrel/instance.lock");
    // The loop polls every 100 ms for up to 300 tries, about 30 seconds, until the first copy's
    // lock file appears.
    for (int i = 0; i < 300 && !QFileInfo::exists(lockFile); ++i)
        QThread::msleep(100);
    // The extra half second comes before the log snapshot, and logsBefore is taken only after it.
    QThread::msleep(500);
    const QString logsBefore = logs();

    // The second copy is given a full unattended job while the first still holds the lock.
    const Outcome second = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/G"),
                                QStringLiteral("/Q")});
    // The first copy is ended before the assertions, so a failing one does not leave it running;
    // kill follows if it has not ended within 10 seconds.
    first.terminate();
    if (!first.waitForFinished(10000))
        first.kill();
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.exitCode, 0) << second.output.toStdString();
    // The message must be missing from the snapshot and present afterwards, which shows the second
    // copy wrote it.
    EXPECT_FALSE(logsBefore.contains(QStringLiteral("is already running")));
    EXPECT_TRUE(logs().contains(QStringLiteral("Zandrel is already running"))) << logs().toStdString();
}

} // namespace
