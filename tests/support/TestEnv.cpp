/*
 * Helpers that give each test a private, disposable environment: folders under the root named by
 * ZANDREL_TEST_ROOT, files read and written whole, and scoped changes to environment variables,
 * locale, umask and a tmpfs mount. The scoped classes record the previous state when constructed
 * and restore it in their destructors, so they belong on the stack of one test and unwind in
 * reverse order. runAsNobody and endedPid fork children and reap them before returning.
 */
#include "support/TestEnv.h"

#include <QDir>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QFile>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <clocale>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testenv {

QString root()
{
    // An unset variable gives an empty root, so makeTempDir's folders then land directly under
    // /tmp.
    return QString::fromLocal8Bit(qgetenv("ZANDREL_TEST_ROOT"));
}

qint64 endedPid()
{
    // The child exits at once and waitpid reaps it, so the returned pid belongs to no running
    // process and to no zombie.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

QString makeTempDir(const QString &prefix)
{
    // Atomic so that threads calling at the same time get distinct numbers; the first call with
    // prefix "t" gives root()/tmp/t-1.
    static std::atomic<int> counter{0};
    const QString dir = root() + QStringLiteral("/tmp/%1-%2").arg(prefix).arg(++counter);
    // The counter restarts with each process, so a folder left by an earlier run under the same
    // number is emptied first.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    // A failed open writes nothing, but the path is still returned.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString dataPath(const char *testDataDir, const QString &name)
{
    return QString::fromUtf8(testDataDir) + QLatin1Char('/') + name;
}

ScopedEnv::ScopedEnv(const char *name)
    : m_name(name)
    , m_had(qEnvironmentVariableIsSet(name))
    , m_old(qgetenv(name))
{
}

ScopedEnv::ScopedEnv(const char *name, const QByteArray &value)
    : m_name(name)
    , m_had(qEnvironmentVariableIsSet(name))
    , m_old(qgetenv(name))
{
    // Only a null array removes the variable; an empty but non-null one sets it to the empty
    // string.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

// A null QString maps to a null QByteArray, so it keeps its removing meaning after conversion.
ScopedEnv::ScopedEnv(const char *name, const QString &value)
    : ScopedEnv(name, value.isNull() ? QByteArray() : QFile::encodeName(value))
{
}

ScopedEnv::~ScopedEnv()
{
    // The choice depends on whether the variable was set at construction, so a variable that was
    // set but empty comes back empty instead of being removed.
    if (m_had)
        qputenv(m_name, m_old);
    else
        qunsetenv(m_name);
}

namespace {

bool useGermanNumbers()
{
    // The installed locale is tried first; only when it is missing is it compiled with localedef
    // into a private folder, within 60 seconds.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        return true;
    if (QStandardPaths::findExecutable(QStringLiteral("localedef")).isEmpty()
        || !QFileInfo::exists(QStringLiteral("/usr/share/i18n/locales/de_DE")))
        return false;
    const QString dir = makeTempDir(QStringLiteral("locale"));
    QProcess p;
    p.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                          QStringLiteral("UTF-8"), dir + QStringLiteral("/de_DE.UTF-8")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return false;
    // LOCPATH points the C library at the compiled locale. The m_locPath member recorded the old
    // value before this ran, and its destructor restores it after ~ScopedGermanNumbers' body.
    qputenv("LOCPATH", QFile::encodeName(dir));
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

} // namespace

ScopedGermanNumbers::ScopedGermanNumbers()
    : m_savedNumeric(std::setlocale(LC_NUMERIC, nullptr))
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    m_german = useGermanNumbers();
}

ScopedGermanNumbers::~ScopedGermanNumbers()
{
    std::setlocale(LC_NUMERIC, m_savedNumeric.constData());
    QLocale::setDefault(m_savedLocale);
}

SmallDisk::SmallDisk(qint64 bytes) : m_path(makeTempDir(QStringLiteral("disk")))
{
    // tmpfs takes the size in bytes: 1048576 gives "size=1048576". For a user other than root,
    // mount fails and the folder stays an ordinary empty directory.
    const QByteArray options = "size=" + QByteArray::number(bytes);
    m_mounted = ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        ::umount(QFile::encodeName(m_path).constData());
}

// umask returns the mask it replaces, which the destructor puts back.
ScopedUmask::ScopedUmask(mode_t mask) : m_previous(::umask(mask))
{
}

ScopedUmask::~ScopedUmask()
{
    ::umask(m_previous);
}

std::optional<gid_t> anotherGroupToGive()
{
    std::optional<gid_t> found;
    // Root may give files to any group, so the first group in the database that differs from the
    // effective group is taken.
    if (::geteuid() == 0) {
        ::setgrent();
        while (const struct group *g = ::getgrent())
            if (g->gr_gid != ::getegid()) {
                found = g->gr_gid;
                break;
            }
        ::endgrent();
        return found;
    }
    gid_t groups[256];
    // At most 256 supplementary groups are examined. On error n is -1, the loop does not run, and
    // the result is nullopt.
    const int n = ::getgroups(256, groups);
    for (int i = 0; i < n && !found; ++i)
        if (groups[i] != ::getegid())
            found = groups[i];
    return found;
}

// gtest calls this to print an Access in failure messages. Mode 0644, uid 1000 and gid 100 print
// as "0644 1000:100".
void PrintTo(const Access &a, std::ostream *os)
{
    *os << "0" << QString::number(a.mode, 8).toStdString() << " " << a.owner << ":" << a.group;
}

Access accessOf(const QString &path)
{
    struct stat st{};
    // On failure this records a non-fatal test failure and returns a zeroed Access.
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    // The 07777 mask drops the file-type bits and keeps the permission, set-id and sticky bits.
    return Access{mode_t(st.st_mode & 07777), st.st_uid, st.st_gid};
}

FolderForAnyone::FolderForAnyone()
{
    QByteArray name = QByteArrayLiteral("/tmp/zandrel-anyone-XXXXXX");
    // mkdtemp fills in the XXXXXX in place and creates the folder as 0700, so the chmod is what
    // lets other users in. On any failure the path stays empty and the destructor does nothing.
    if (::mkdtemp(name.data()) && ::chmod(name.constData(), 0777) == 0)
        m_path = QFile::decodeName(name);
}

FolderForAnyone::~FolderForAnyone()
{
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

bool runAsNobody(const std::function<bool()> &work)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // Groups are dropped before the user: once the uid is kNobody, the process no longer has
        // the privilege to change its groups. Exit code 2 means the drop failed, 1 means work
        // returned false, and 0 means success.
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0
                             && ::setresuid(kNobody, kNobody, kNobody) == 0;
        // _exit: the child must not run the parent's exit handlers (gtest's, Qt's).
        ::_exit(!dropped ? 2 : work() ? 0 : 1);
    }
    int status = 0;
    // A child killed by a signal has not exited normally, so it also yields false.
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace testenv
