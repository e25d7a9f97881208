/*
 * Tests for the common utilities: the executable path and file versions, language-file encoding
 * detection with its per-folder encodings.cfg cache, the public documents folder found from
 * environment variables, backup file names, file opening with retries while a file is busy, string
 * helpers, formatted raising and shell opening. The detection tests install a FakeDetector, which
 * swaps in a counting lambda for the charset detector and removes it again on destruction, and
 * they read the cache back through cachedCodePage. The shell tests swap in their own desktop URL
 * opener, and the ShellOpenTest fixture clears it after each test. Temporary folders, files and
 * environment overrides come from testenv.
 */
#include "foundation/gui/WidgetsDialogPresenter.h"
#include "foundation/core/CommonUtils.h"
#include "foundation/gui/ShellExc.h"
#include "foundation/core/ZqIniFiles.h"
#include "platform/FileVersion.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <cerrno>

using platform::TextEncoding;

namespace {

using testenv::ScopedEnv;


// A detector that counts its runs and answers what it is told.
struct FakeDetector
{
    // How many times the installed detector was called; tests compare it with 0, 1 or 2 to show
    // whether the cache answered or detection really ran.
    int runs = 0;
    // What the lambda returns on each call, read at call time, so a test may set it after
    // construction; left default-constructed where the answer must not matter.
    platform::DetectedCharset answer;
    // Set only from inside a detector run, so true means the splash label was visible with the
    // detecting text while detection was in progress, not before or after.
    bool splashSeen = false;

    FakeDetector()
    {
        // The splash is shown by the widget presenters, so they must be installed before any
        // detection or the label would never appear among the top-level widgets.
        InstallWidgetsPresenters(); // the splash line is the user interface's
        // The lambda captures this, so the FakeDetector must outlive every DetectCharacterEncoding
        // call made while it is installed.
        SetCharsetDetector([this](const QByteArray &) {
            ++runs;
            // The splash is not passed to the detector, so the lambda looks it up among all
            // top-level widgets by object name.
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *label = qobject_cast<QLabel *>(w);
                // Each matching visible label overwrites splashSeen, so if several matched, the
                // last one scanned decides.
                if (label && label->objectName() == QLatin1String("encodingDetectionSplash") && label->isVisible())
                    splashSeen = label->text().contains(QLatin1String("Detecting language charset for \""));
            }
            return answer;
        });
    }
    // Passes an empty function so the lambda holding a pointer to this object is not left
    // installed once the object is gone.
    ~FakeDetector() { SetCharsetDetector({}); }
};

// Reads one entry of the CodePages section in folder/encodings.cfg; -999 marks a missing entry,
// kept apart from 0 and -1, which tests store as real cached values.
int cachedCodePage(const QString &folder, const QString &name)
{
    TZqMemIniFile cfg(folder + QStringLiteral("/encodings.cfg"));
    return cfg.ReadInteger(QStringLiteral("CodePages"), name, -999);
}

} // namespace

// ---- Executable and versions ---------------------------------------------------------------------

TEST(CommonUtils, ModuleFileNameIsThisExecutable)
{
    // The module file name must be absolute and equal the fully resolved target of /proc/self/exe,
    // so any symbolic link to the test executable is followed.
    const QString name = GetLongModuleFileName();
    EXPECT_TRUE(QFileInfo(name).isAbsolute());
    EXPECT_EQ(name, QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
}

// ShortToLongName drops the "/./" part and follows the link to the real file's canonical path; a
// name that does not exist raises an Exception whose message starts with "ShortToLongName: ".
TEST(CommonUtils, ShortToLongNameResolvesLinksAndReportsFailures)
{
    const QString dir = testenv::makeTempDir();
    const QString target = testenv::writeFile(dir + QStringLiteral("/real.txt"), "x");
    ASSERT_TRUE(QFile::link(target, dir + QStringLiteral("/link.txt")));
    EXPECT_EQ(ShortToLongName(dir + QStringLiteral("/./link.txt")), QFileInfo(target).canonicalFilePath());
    // try with FAIL is used rather than EXPECT_THROW because the message of the caught exception
    // is checked too.
    try {
        ShortToLongName(dir + QStringLiteral("/missing.txt"));
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().startsWith(QLatin1String("ShortToLongName: "))) << e.Message().toStdString();
    }
}

// GetFileVersion on files without a version resource: with error codes requested it returns an
// error text and sets all four numbers to 255, otherwise it returns an empty text and zeros. The
// test executable's own version must match platform::builtVersion.
TEST(CommonUtils, FileVersions)
{
    // A file that exists but holds no version resource; with codes it gives "-2.4", while a
    // missing file or an empty name gives "-2.1".
    const QString other = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/plain.dll"), "no resource");
    const QString missing = testenv::makeTempDir() + QStringLiteral("/missing.exe");
    // Each case gives the file, whether error codes are asked for, the expected returned text and
    // the value expected in all four output numbers.
    const struct
    {
        QString file;
        bool errorCodes;
        QString text;
        std::uint16_t number;
    } cases[] = {
        {other, true, QStringLiteral("-2.4"), 255},
        {other, false, QString(), 0},
        {missing, true, QStringLiteral("-2.1"), 255},
        {missing, false, QString(), 0},
        {QString(), true, QStringLiteral("-2.1"), 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString() + (c.errorCodes ? " with codes" : ""));
        // The outputs start at 1, so the checks below prove that every one of them was
        // overwritten, to 255 or to 0, even on failure.
        std::uint16_t major = 1, minor = 1, release = 1, build = 1;
        EXPECT_EQ(GetFileVersion(c.file, major, minor, release, build, c.errorCodes), c.text);
        EXPECT_EQ(major, c.number);
        EXPECT_EQ(minor, c.number);
        EXPECT_EQ(release, c.number);
        EXPECT_EQ(build, c.number);
    }

    // Left uninitialised on purpose: the checks below read major and build only after the call has
    // filled them.
    std::uint16_t major, minor, release, build;
    const platform::FileVersion built = platform::builtVersion();
    // The text must equal FileVersion::toString; only major and build are compared field by field.
    EXPECT_EQ(GetFileVersion(GetLongModuleFileName(), major, minor, release, build, true), built.toString());
    EXPECT_EQ(major, built.major);
    EXPECT_EQ(build, built.build);
    EXPECT_EQ(GetFileVersionText(GetLongModuleFileName(), true), built.toString());
    // GetFileVersionText returns the same error text as GetFileVersion for a file without a
    // resource.
    EXPECT_EQ(GetFileVersionText(other, true), QStringLiteral("-2.4"));
}

// ---- Language file encodings ---------------------------------------------------------------------

TEST(DetectCharacterEncoding, ArabicNamesAreHardWiredAndCached)
{
    // Arabic language files get code page 1256 without calling the detector, and the answer is
    // still written to the cache under the file name as given, "ARABIC.INI".
    FakeDetector detector;
    const QString dir = testenv::makeTempDir();
    const QString file = testenv::writeFile(dir + QStringLiteral("/ARABIC.INI"), "[global]\r\n");
    const auto enc = DetectCharacterEncoding(file);
    ASSERT_TRUE(enc.has_value());
    EXPECT_EQ(enc->codePage(), 1256);
    EXPECT_EQ(detector.runs, 0);
    EXPECT_EQ(cachedCodePage(dir, QStringLiteral("ARABIC.INI")), 1256);

    // The short name ar.ini is matched as Arabic too, again with the detector never run.
    const QString ar = testenv::writeFile(dir + QStringLiteral("/ar.ini"), "[global]\r\n");
    EXPECT_EQ(DetectCharacterEncoding(ar)->codePage(), 1256);
    EXPECT_EQ(detector.runs, 0);
}

// A first call runs the detector, with the splash up, and writes the cache; a later call takes the
// cached value without detection or writing; passing true forces a new detection that replaces the
// cached value.
TEST(DetectCharacterEncoding, SecondCallUsesTheCacheUnlessForced)
{
    FakeDetector detector;
    // The answer is a charset name, a language and code page 1251; only the code page matters to
    // the result.
    detector.answer = {QStringLiteral("WINDOWS-1251"), QStringLiteral("Cyrillic"), 1251};
    const QString dir = testenv::makeTempDir();
    const QString file = testenv::writeFile(dir + QStringLiteral("/Russian.ini"), "[global]\r\n");

    // First call: no cache yet, so runs goes to 1 and the splash is seen.
    EXPECT_EQ(DetectCharacterEncoding(file)->codePage(), 1251);
    EXPECT_EQ(detector.runs, 1);
    EXPECT_TRUE(detector.splashSeen);
    const QByteArray cfg = testenv::readFile(dir + QStringLiteral("/encodings.cfg"));
    // The cache file is written with CRLF line ends, a blank line after the section and the key in
    // the case of the file name.
    EXPECT_EQ(cfg, QByteArray("[CodePages]\r\nRussian.ini=1251\r\n\r\n"));

    // The cache answers; nothing is detected and nothing written.
    QFile::remove(dir + QStringLiteral("/encodings.cfg"));
    // A hand-written cache with a different value under a lower-case key; since it answers for
    // "Russian.ini", the lookup ignores the key's case.
    testenv::writeFile(dir + QStringLiteral("/encodings.cfg"), "[CodePages]\r\nrussian.ini=1252\r\n");
    // 1252 comes from the cache, runs stays 1, and the byte-for-byte check below shows the file
    // was not rewritten.
    EXPECT_EQ(DetectCharacterEncoding(file)->codePage(), 1252);
    EXPECT_EQ(detector.runs, 1);
    EXPECT_EQ(testenv::readFile(dir + QStringLiteral("/encodings.cfg")), QByteArray("[CodePages]\r\nrussian.ini=1252\r\n"));

    // With force set the cache is passed over: runs becomes 2 and the detected 1251 replaces the
    // cached 1252.
    EXPECT_EQ(DetectCharacterEncoding(file, true)->codePage(), 1251);
    EXPECT_EQ(detector.runs, 2);
    EXPECT_EQ(cachedCodePage(dir, QStringLiteral("Russian.ini")), 1251);
}

// A cached 0 is read as the system ANSI code page, not as code page 0, and needs no detection.
TEST(DetectCharacterEncoding, CachedZeroIsTheAnsiPage)
{
    FakeDetector detector;
    const QString dir = testenv::makeTempDir();
    const QString file = testenv::writeFile(dir + QStringLiteral("/en.ini"), "[global]\r\n");
    testenv::writeFile(dir + QStringLiteral("/encodings.cfg"), "[CodePages]\r\nen.ini=0\r\n");
    EXPECT_EQ(DetectCharacterEncoding(file)->codePage(), TextEncoding::ansiCodePage());
    EXPECT_EQ(detector.runs, 0);
}

// What each detected code page becomes: 0 gives US-ASCII, an unknown 4242 is returned as it is,
// and -1 gives no encoding. Each is cached as detected, but a cached -1 does not count as an
// answer, so the second call detects again.
TEST(DetectCharacterEncoding, DetectorOutcomes)
{
    // detected is the code page the fake reports; result is the expected code page, or nullopt
    // where no encoding comes back.
    const struct
    {
        int detected;
        std::optional<int> result;
    } cases[] = {
        {0, TextEncoding::UsAscii}, // plain ASCII
        {4242, 4242},               // unknown to this system: still requested and cached
        {-1, std::nullopt},         // nothing detected: cached, but taken as missing next time
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.detected);
        FakeDetector detector;
        detector.answer = {QStringLiteral("X"), QString(), c.detected};
        const QString dir = testenv::makeTempDir();
        const QString file = testenv::writeFile(dir + QStringLiteral("/xx.ini"), "[global]\r\n");
        const auto enc = DetectCharacterEncoding(file);
        // Turns the optional encoding into an optional code page so one comparison covers the
        // empty case as well.
        EXPECT_EQ(enc ? std::optional<int>(enc->codePage()) : std::nullopt, c.result);
        EXPECT_EQ(cachedCodePage(dir, QStringLiteral("xx.ini")), c.detected);
        DetectCharacterEncoding(file);
        // For -1 the cached entry is passed over: the first call makes runs 1 and the second makes
        // it 2; for 0 and 4242 the second call is answered from the cache and runs stays 1.
        EXPECT_EQ(detector.runs, c.detected < 0 ? 2 : 1);
    }
}

TEST(DetectCharacterEncoding, MissingFileGivesNothingAndNoCache)
{
    FakeDetector detector;
    const QString dir = testenv::makeTempDir();
    // nullopt here also means the missing file was not taken for an Arabic or cached name.
    EXPECT_FALSE(DetectCharacterEncoding(dir + QStringLiteral("/none.ini")).has_value());
    EXPECT_EQ(detector.runs, 0);
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/encodings.cfg")));
}

// No FakeDetector here, so the detector installed by default does the work on a real language file
// from the test data.
TEST(DetectCharacterEncoding, RealDetectorReadsALanguageFile)
{
    const QString dir = testenv::makeTempDir();
    const QString file = dir + QStringLiteral("/Russian.ini");
    // The data file is copied to a temporary folder because detection writes encodings.cfg beside
    // the file it reads.
    QFile::copy(testenv::dataPath(ZANDREL_TEST_DATA, QStringLiteral("encodings/Russian.ini")), file);
    const auto enc = DetectCharacterEncoding(file);
    ASSERT_TRUE(enc.has_value());
    EXPECT_EQ(enc->codePage(), 1251);
    TZqMemIniFile ini(file, *enc);
    // Reading the file with the detected encoding must give the expected Cyrillic text for key 1
    // of the global section.
    EXPECT_TRUE(ini.ReadString(QStringLiteral("global"), QStringLiteral("1"), QString()).startsWith(QStringLiteral("Файл")));
}

// ---- Folders and files ---------------------------------------------------------------------------

TEST(CommonUtils, PublicDocumentsFolder)
{
    // Each block sets its own variables through ScopedEnv, whose values are restored when the
    // block ends, so the blocks do not affect each other.
    const QString root = testenv::makeTempDir();
    {
        // With PUBLIC set the folder is PUBLIC plus "/Documents/", with a trailing slash, and it
        // is created if missing.
        ScopedEnv pub("PUBLIC", root.toLocal8Bit());
        const QString folder = GetPublicDocumentsFolder();
        EXPECT_EQ(folder, root + QStringLiteral("/Documents/"));
        EXPECT_TRUE(QFileInfo(folder).isDir());
    }
    {
        // PUBLIC and HOME empty: ALLUSERSPROFILE plus "/Documents/" is used.
        ScopedEnv pub("PUBLIC", QByteArray());
        ScopedEnv home("HOME", QByteArray());
        ScopedEnv all("ALLUSERSPROFILE", root.toLocal8Bit() + "/all");
        EXPECT_EQ(GetPublicDocumentsFolder(), root + QStringLiteral("/all/Documents/"));
    }
    {
        ScopedEnv pub("PUBLIC", QByteArray());
        ScopedEnv home("HOME", QByteArray());
        // With all three empty the lookup raises, and the message names ALLUSERSPROFILE.
        ScopedEnv all("ALLUSERSPROFILE", QByteArray());
        try {
            GetPublicDocumentsFolder();
            FAIL() << "no exception";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("ALLUSERSPROFILE environment variable not set."));
        }
    }
    {
        // With PUBLIC empty and HOME set, the public share folder is read from user-dirs.dirs
        // under XDG_CONFIG_HOME.
        ScopedEnv pub("PUBLIC", QByteArray());
        ScopedEnv home("HOME", root.toLocal8Bit() + "/home");
        ScopedEnv config("XDG_CONFIG_HOME", root.toLocal8Bit() + "/config");
        // The entry holds "$HOME", which must be replaced by HOME's value: root/home plus
        // "/Shared".
        testenv::writeFile(root + QStringLiteral("/config/user-dirs.dirs"), "XDG_PUBLICSHARE_DIR=\"$HOME/Shared\"\n");
        EXPECT_EQ(GetPublicDocumentsFolder(), root + QStringLiteral("/home/Shared/"));
    }
}

TEST(CommonUtils, BackupNamesSkipExistingOldFiles)
{
    const QString dir = testenv::makeTempDir();
    const QString file = testenv::writeFile(dir + QStringLiteral("/report.xlsx"), "x");
    testenv::writeFile(dir + QStringLiteral("/report.xlsx.old"), "x");
    testenv::writeFile(dir + QStringLiteral("/report.xlsx.1.old"), "x");
    // ".old" and ".1.old" are taken, so numbering goes on to the first free one, ".2.old".
    EXPECT_EQ(GetBackupFileName(file), dir + QStringLiteral("/report.xlsx.2.old"));

    // With a backup folder given, nothing exists there yet, so the plain ".old" name is used, and
    // the nested folder is created.
    const QString elsewhere = dir + QStringLiteral("/backups/deeper/");
    EXPECT_EQ(GetBackupFileName(file, elsewhere), elsewhere + QStringLiteral("report.xlsx.old"));
    EXPECT_TRUE(QFileInfo(elsewhere).isDir());
}

TEST(CommonUtils, OpenFileStreamRaisesTheFileErrors)
{
    const QString dir = testenv::makeTempDir();
    testenv::writeFile(dir + QStringLiteral("/file"), "x");
    // Creating a file below an existing regular file fails at the operating system level with
    // ENOTDIR.
    const QString underFile = dir + QStringLiteral("/file/x.xml");
    try {
        OpenFileStream(underFile, QIODevice::WriteOnly | QIODevice::Truncate);
        FAIL() << "no exception";
    } catch (const EFCreateError &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot create file \"") + underFile + QStringLiteral("\". ")));
        // The errno of the failed call is kept in the exception, next to a message that starts
        // with the quoted file name.
        EXPECT_EQ(e.OsError(), ENOTDIR);
    }
    // Opening a missing file for reading raises EFOpenError rather than EFCreateError.
    EXPECT_THROW(OpenFileStream(dir + QStringLiteral("/missing"), QIODevice::ReadOnly), EFOpenError);
    auto file = OpenFileStream(dir + QStringLiteral("/new"), QIODevice::WriteOnly | QIODevice::Truncate);
    EXPECT_TRUE(file->isOpen());
}

TEST(CommonUtils, OpenFileStreamRetriesOnlyWhileTheFileIsBusy)
{
    // Only ETXTBSY counts as busy; any other errno ends the retrying at once.
    const auto busy = [](const EFCreateError &e) { return e.OsError() == ETXTBSY; };
    const QString dir = testenv::makeTempDir();
    int attempts = 0;

    // Always busy: four attempts with three retries, then the last error.
    const auto alwaysBusy = [&](const QString &, QIODevice::OpenMode) -> std::unique_ptr<QFile> {
        ++attempts;
        throw EFCreateError(QStringLiteral("busy %1").arg(attempts), ETXTBSY);
    };
    // A retry count of 3 means up to four attempts; when every one is busy, the exception from the
    // last attempt ("busy 4") comes out.
    try {
        OpenFileStreamWithRetry(dir + QStringLiteral("/a"), QIODevice::WriteOnly | QIODevice::Truncate, 3, 1, alwaysBusy, busy);
        FAIL() << "no exception";
    } catch (const EFCreateError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("busy 4"));
    }
    EXPECT_EQ(attempts, 4);

    // Other errors pass at once.
    attempts = 0;
    // A failure that is not busy is raised after the first attempt, without any retry.
    const auto missing = [&](const QString &, QIODevice::OpenMode) -> std::unique_ptr<QFile> {
        ++attempts;
        throw EFCreateError(QStringLiteral("missing"), ENOENT);
    };
    EXPECT_THROW(OpenFileStreamWithRetry(dir + QStringLiteral("/a"), QIODevice::WriteOnly | QIODevice::Truncate, 3, 1, missing, busy),
                 EFCreateError);
    EXPECT_EQ(attempts, 1);

    // Busy twice, then free.
    attempts = 0;
    // Past two busy failures the lambda opens the file for real, so the third attempt succeeds and
    // attempts ends at 3.
    const auto busyTwice = [&](const QString &name, QIODevice::OpenMode mode) {
        if (++attempts <= 2)
            throw EFCreateError(QStringLiteral("busy"), ETXTBSY);
        return OpenFileStream(name, mode);
    };
    auto file = OpenFileStreamWithRetry(dir + QStringLiteral("/b"), QIODevice::WriteOnly | QIODevice::Truncate, 3, 1, busyTwice, busy);
    EXPECT_TRUE(file->isOpen());
    EXPECT_EQ(attempts, 3);
}

// On Linux a file that is being run as a program cannot be opened for writing and fails with
// ETXTBSY; the default opener and busy test are used here.
TEST(CommonUtils, ARunningProgramIsABusyFile)
{
    const QString program = testenv::makeTempDir() + QStringLiteral("/busy");
    // A copy of sleep is run so that the busy file belongs to the test and can be written once the
    // process is gone.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    QProcess running;
    running.start(program, {QStringLiteral("30")});
    ASSERT_TRUE(running.waitForStarted());
    const QIODevice::OpenMode create = QIODevice::WriteOnly | QIODevice::Truncate;
    try {
        // Two retries cannot outlast a 30-second sleep, so the busy error surfaces.
        OpenFileStreamWithRetry(program, create, 2, 1);
        // ADD_FAILURE, not FAIL, so the test goes on and the kill below still runs.
        ADD_FAILURE() << "a running program could be written";
    } catch (const EFCreateError &e) {
        EXPECT_EQ(e.OsError(), ETXTBSY);
    }
    // Only after the process has finished does opening the same file for writing succeed.
    running.kill();
    running.waitForFinished();
    EXPECT_TRUE(OpenFileStreamWithRetry(program, create, 2, 1)->isOpen());
}

// ---- Strings -------------------------------------------------------------------------------------

TEST(CommonUtils, StringHelpers)
{
    const QChar dq = QLatin1Char('"');
    // One quote is removed at each end independently, so a quote at only the start or only the end
    // is removed as well.
    EXPECT_EQ(StripEnclosingChar(QStringLiteral("\"a b\""), dq), QStringLiteral("a b"));
    EXPECT_EQ(StripEnclosingChar(QStringLiteral("\"a b"), dq), QStringLiteral("a b"));
    EXPECT_EQ(StripEnclosingChar(QStringLiteral("a b\""), dq), QStringLiteral("a b"));
    // Only one layer is removed: doubled quotes leave the inner pair.
    EXPECT_EQ(StripEnclosingChar(QStringLiteral("\"\"x\"\""), dq), QStringLiteral("\"x\""));
    // A lone quote counts as both ends and leaves an empty string.
    EXPECT_EQ(StripEnclosingChar(QStringLiteral("\""), dq), QString());

    // Without the third argument the text is sought, ignoring case, inside each entry: "deutsch"
    // is found in entry 0 and "LISH" in entry 1.
    const QStringList list{QStringLiteral("Deutsch (Deutschland)"), QStringLiteral("English"), QStringLiteral(".INI")};
    EXPECT_EQ(IndexOfListText(list, QStringLiteral("deutsch")), 0);
    EXPECT_EQ(IndexOfListText(list, QStringLiteral("LISH")), 1);
    EXPECT_EQ(IndexOfListText(list, QStringLiteral("Français")), -1);
    // With true the direction turns round: an entry is sought inside the text, so ".INI" is found
    // in "german.ini", "English" in "english", and nothing is found in "Engl".
    EXPECT_EQ(IndexOfListText(list, QStringLiteral("german.ini"), true), 2);
    EXPECT_EQ(IndexOfListText(list, QStringLiteral("english"), true), 1);
    EXPECT_EQ(IndexOfListText(list, QStringLiteral("Engl"), true), -1);

    EXPECT_EQ(IfThenStr(true, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a"));
    EXPECT_EQ(IfThenStr(false, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("b"));
    // The expected platform text ties this check to a 64-bit build.
    EXPECT_EQ(GetPlatformText(), QStringLiteral("x64"));
    // The default hook returns a folder macro as it was given.
    EXPECT_EQ(ExpandFolderMacrosHook(QStringLiteral("%MyDocuments%")), QStringLiteral("%MyDocuments%"));
}

TEST(CommonUtils, RaiseFmtFormatsTheMessage)
{
    try {
        // The %s and %d placeholders are filled from the list in order.
        RaiseFmt(QStringLiteral("File %s has %d lines"), {QStringLiteral("a.ini"), 3});
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("File a.ini has 3 lines"));
    }
}

// ---- Shell -----------------------------------------------------------------------------------------

class ShellOpenTest : public ::testing::Test
{
protected:
    // Clears the opener after each test, because the test lambdas capture the fixture and must not
    // be called once it is destroyed.
    void TearDown() override { SetDesktopUrlOpener({}); }
    // Records each URL or path handed to the opener, in order.
    QStringList opened;
};

TEST_F(ShellOpenTest, DesktopOpensTheDocument)
{
    SetDesktopUrlOpener([this](const QUrl &url) {
        opened << url.toString();
        return true;
    });
    EXPECT_TRUE(ShellOpen(QStringLiteral("https://example.com/help")));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.com/help")});
    // On success the last shell result is taken to be any value above 32.
    EXPECT_GT(LastShellResult(), 32);
}

TEST_F(ShellOpenTest, WithoutAnAssociatedProgramTheFileOpensAsText)
{
    // A document with an extension that nothing opens: the opener accepts only names ending in
    // ".txt".
    const QString doc = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/notes.zzz"), "x");
    // The first call, with the document itself, is refused; the second gets a ".txt" name, which
    // is accepted, yet ShellOpen still reports false.
    SetDesktopUrlOpener([this](const QUrl &url) {
        opened << url.toLocalFile();
        return url.toLocalFile().endsWith(QLatin1String(".txt"));
    });
    EXPECT_FALSE(ShellOpen(doc));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], doc);
    EXPECT_TRUE(opened[1].endsWith(QLatin1String("/notes.zzz.txt")));
    // The ".txt" name resolves to the same file as the document, so no separate copy of its
    // contents is opened.
    EXPECT_EQ(QFileInfo(opened[1]).canonicalFilePath(), QFileInfo(doc).canonicalFilePath());
}

TEST_F(ShellOpenTest, WhenNothingOpensTheTextGoesToTheClipboard)
{
    // Here every opening is refused.
    SetDesktopUrlOpener([](const QUrl &) { return false; });
    const QString address = QStringLiteral("https://example.com/a b");
    try {
        ShellOpen(address);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        // The message ends with CRLF and the address, which is also put on the clipboard, space
        // included.
        EXPECT_EQ(e.Message(), QStringLiteral("Shell command failed. It has been copied to the clipboard.\r\n") + address);
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
}

TEST_F(ShellOpenTest, ProgramsStartWithArgumentsAndMissingFilesFail)
{
    SetDesktopUrlOpener([this](const QUrl &url) {
        opened << url.toString();
        return true;
    });
    const QString dir = testenv::makeTempDir();
    const QString marker = dir + QStringLiteral("/it ran");
    // A program name is started with its arguments in the given folder; the quotes keep the marker
    // path, which holds a space, as one argument.
    EXPECT_TRUE(ShellOpenFile(QStringLiteral("touch"), QStringLiteral("\"") + marker + QStringLiteral("\""), dir));
    // The program runs apart from the test, so its effect is awaited for up to 200 × 10 ms, two
    // seconds.
    for (int i = 0; i < 200 && !QFile::exists(marker); ++i)
        QThread::msleep(10);
    EXPECT_TRUE(QFile::exists(marker));

    // A missing file gives false and sets the last shell result to SE_ERR_FNF.
    EXPECT_FALSE(ShellOpenFile(dir + QStringLiteral("/missing.xlsx")));
    EXPECT_EQ(LastShellResult(), SE_ERR_FNF);
    // A document with execute bits is still a document.
    const QString doc = testenv::writeFile(dir + QStringLiteral("/book.xlsx"), "PK\x03\x04");
    // The execute bit alone does not make a file a program.
    QFile::setPermissions(doc, QFile::permissions(doc) | QFileDevice::ExeOwner);
    EXPECT_TRUE(ShellOpenFile(doc));
    // The opener's list holds only the document's file URL, so the earlier "touch" call did not go
    // through the desktop opener.
    EXPECT_EQ(opened, QStringList{QUrl::fromLocalFile(doc).toString()});
}
