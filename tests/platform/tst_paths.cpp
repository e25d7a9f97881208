/*
 * Tests the platform path helpers: where the data, documents, runtime, temporary and executable
 * folders are found from environment variables and the running process, how the runtime and
 * temporary folders are made private or refused, and the string helpers that split, join and
 * change file names. Each test sets its environment through ScopedEnv, so the values hold only
 * until the guard leaves its scope.
 */
#include "platform/Paths.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testenv::ScopedEnv;


// Returns only the permission bits (set-id and sticky bits included) or 0 if the path cannot be
// stat'ed; lstat looks at a link itself and not at its target.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

TEST(Paths, DataRootsPreferTheWindowsVariables)
{
    {
        // Both Windows-style variables are set, so they win over XDG and the home fallback; the
        // trailing slash on APPDATA must be trimmed from the result.
        ScopedEnv local("LOCALAPPDATA", QStringLiteral("/x/local"));
        ScopedEnv roaming("APPDATA", QStringLiteral("/x/roaming/"));
        EXPECT_EQ(platform::localAppDataPath(), QStringLiteral("/x/local"));
        EXPECT_EQ(platform::appDataPath(), QStringLiteral("/x/roaming"));
    }
    // With the Windows variables given empty values for the rest of the test, both roots fall
    // through to XDG_DATA_HOME.
    ScopedEnv local("LOCALAPPDATA", QString());
    ScopedEnv roaming("APPDATA", QString());
    {
        ScopedEnv xdg("XDG_DATA_HOME", QStringLiteral("/x/data"));
        EXPECT_EQ(platform::localAppDataPath(), QStringLiteral("/x/data"));
        EXPECT_EQ(platform::appDataPath(), QStringLiteral("/x/data"));
    }
    ScopedEnv xdg("XDG_DATA_HOME", QString());
    // With no variable left, only the local root is checked, against the home-relative default.
    EXPECT_EQ(platform::localAppDataPath(), QDir::homePath() + QStringLiteral("/.local/share"));
}

TEST(Paths, DocumentsFolderIsBelowThePrivateHome)
{
    EXPECT_TRUE(platform::documentsPath().startsWith(QDir::homePath())) << qPrintable(platform::documentsPath());
}

TEST(Paths, RuntimeFolderIsPrivate)
{
    const QString base = testenv::makeTempDir(QStringLiteral("run"));
    // Pointing XDG_RUNTIME_DIR at a fresh folder makes the expected path known exactly: base plus
    // "/zandrel", created with mode 0700.
    ScopedEnv env("XDG_RUNTIME_DIR", base);
    QString error;
    const QString path = platform::runtimePath(&error);
    ASSERT_EQ(path, base + QStringLiteral("/zandrel")) << qPrintable(error);
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(modeOf(path), 0700u);

    // An existing folder of ours that others may read is made private again.
    ::chmod(QFile::encodeName(path).constData(), 0755);
    // The second call finds the folder already there and must tighten its mode back from 0755 to
    // 0700 rather than accept it.
    EXPECT_EQ(platform::runtimePath(), path);
    EXPECT_EQ(modeOf(path), 0700u);
}

TEST(Paths, RuntimeFolderWithoutXdgIsPerUserInTmp)
{
    ScopedEnv env("XDG_RUNTIME_DIR", QString());
    // The fallback name carries the effective uid, e.g. "/tmp/zandrel-1000" for uid 1000.
    const QString expected = QStringLiteral("/tmp/zandrel-") + QString::number(::geteuid());
    QString error;
    const QString path = platform::runtimePath(&error);
    // Someone else's folder of that name must be refused, never used.
    EXPECT_TRUE(path == expected || (path.isEmpty() && error.contains(expected))) << qPrintable(path + error);
    if (path == expected) {
        EXPECT_EQ(modeOf(path), 0700u);
    }
}

TEST(Paths, RuntimeFolderRefusesLinksAndFiles)
{
    const QString elsewhere = testenv::makeTempDir(QStringLiteral("elsewhere"));
    const QString withLink = testenv::makeTempDir(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(elsewhere, withLink + QStringLiteral("/zandrel")));
    const QString withFile = testenv::makeTempDir(QStringLiteral("file"));
    testenv::writeFile(withFile + QStringLiteral("/zandrel"), "x");

    // A link to a real folder and a plain file at the folder's name must both be refused, and the
    // error must name the offending path.
    for (const QString &base : {withLink, withFile}) {
        ScopedEnv env("XDG_RUNTIME_DIR", base);
        QString error;
        EXPECT_TRUE(platform::runtimePath(&error).isEmpty()) << qPrintable(base);
        EXPECT_TRUE(error.contains(base + QStringLiteral("/zandrel"))) << qPrintable(error);
    }
}

TEST(Paths, RuntimeFolderRefusesAnotherUsersFolder)
{
    // Only root may chown, so elsewhere the test is skipped rather than failed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder away";
    const QString base = testenv::makeTempDir(QStringLiteral("foreign"));
    const QString path = base + QStringLiteral("/zandrel");
    ASSERT_TRUE(QDir().mkpath(path));
    // Handing the folder to a uid other than the caller's makes it foreign; runtimePath must
    // refuse it and say so.
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    ScopedEnv env("XDG_RUNTIME_DIR", base);
    QString error;
    EXPECT_TRUE(platform::runtimePath(&error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("another user"))) << qPrintable(error);
}

TEST(Paths, TempFoldersAreNewAndPrivate)
{
    const QString a = platform::makeTempDir(QStringLiteral("Zandrel-1-"));
    const QString b = platform::makeTempDir(QStringLiteral("Zandrel-1-"));
    ASSERT_FALSE(a.isEmpty());
    // Two calls with the same prefix must still give distinct folders, both directly under
    // QDir::tempPath().
    EXPECT_NE(a, b);
    EXPECT_EQ(ExtractFileDir(a), QDir::tempPath());
    EXPECT_TRUE(ExtractFileName(a).startsWith(QStringLiteral("Zandrel-1-")));
    EXPECT_EQ(modeOf(a), 0700u);

    // A file where the temporary folder should be: a structural failure with a reason.
    const QString notAFolder = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/file"), "x");
    // TMPDIR names a plain file, so no folder can be made under it and makeTempDir must return
    // empty with a non-empty error.
    ScopedEnv env("TMPDIR", notAFolder);
    QString error;
    EXPECT_TRUE(platform::makeTempDir(QStringLiteral("x"), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(Paths, ExecutableLocation)
{
    const QString exe = platform::executablePath();
    EXPECT_TRUE(QFileInfo(exe).isAbsolute());
    EXPECT_TRUE(QFileInfo(exe).isFile());
    // The test binary's own name is expected, so renaming the target breaks this check.
    EXPECT_EQ(ExtractFileName(exe), QStringLiteral("test_platform"));
    EXPECT_EQ(platform::executableDir(), QFileInfo(exe).absolutePath());
}

TEST(Paths, SlashPaths)
{
    EXPECT_EQ(platform::slashPath(QStringLiteral("Templates\\Default\\a.ini")), QStringLiteral("Templates/Default/a.ini"));
    // Backslashes become slashes and exactly one separator joins base and part, whether the base
    // ends in one or the part starts with one; an empty base yields the part alone.
    EXPECT_EQ(platform::joinPath(QStringLiteral("/base"), QStringLiteral("a\\b")), QStringLiteral("/base/a/b"));
    EXPECT_EQ(platform::joinPath(QStringLiteral("/base/"), QStringLiteral("\\a")), QStringLiteral("/base/a"));
    EXPECT_EQ(platform::joinPath(QString(), QStringLiteral("a\\b")), QStringLiteral("a/b"));
}

TEST(Paths, FileNameParts)
{
    const struct
    {
        // Each row gives the input and the expected result of every splitter; the extension is
        // taken from the last dot of the file name only, so "/a/.bashrc" counts the whole name as
        // its extension and ChangeFileExt gives "/a/.log".
        const char *name, *path, *dir, *file, *ext, *changed;
    } cases[] = {
        // name            ExtractFilePath ExtractFileDir ExtractFileName ExtractFileExt  ChangeFileExt(".log")
        {"/a/b.txt", "/a/", "/a", "b.txt", ".txt", "/a/b.log"},
        {"/a/b.tar.gz", "/a/", "/a", "b.tar.gz", ".gz", "/a/b.tar.log"},
        {"/a.d/b", "/a.d/", "/a.d", "b", "", "/a.d/b.log"},
        {"b.", "", "", "b.", ".", "b.log"},
        {"/a/.bashrc", "/a/", "/a", ".bashrc", ".bashrc", "/a/.log"},
        {"/b", "/", "/", "b", "", "/b.log"},
        {"/a/", "/a/", "/a", "", "", "/a/.log"},
        {"", "", "", "", "", ".log"},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(ExtractFilePath(name), QLatin1String(c.path)) << c.name;
        EXPECT_EQ(ExtractFileDir(name), QLatin1String(c.dir)) << c.name;
        EXPECT_EQ(ExtractFileName(name), QLatin1String(c.file)) << c.name;
        EXPECT_EQ(ExtractFileExt(name), QLatin1String(c.ext)) << c.name;
        EXPECT_EQ(ChangeFileExt(name, QStringLiteral(".log")), QLatin1String(c.changed)) << c.name;
    }
    EXPECT_EQ(IncludeTrailingPathDelimiter(QStringLiteral("/a")), QStringLiteral("/a/"));
    EXPECT_EQ(IncludeTrailingPathDelimiter(QStringLiteral("/a/")), QStringLiteral("/a/"));
    EXPECT_EQ(ExcludeTrailingPathDelimiter(QStringLiteral("/a/")), QStringLiteral("/a"));
    // The root "/" keeps its only slash, since removing it would leave an empty path.
    EXPECT_EQ(ExcludeTrailingPathDelimiter(QStringLiteral("/")), QStringLiteral("/"));
}
