#pragma once
// A private world for one test binary: HOME, the XDG folders, LOCALAPPDATA, APPDATA and the
// temporary folder all point below a fresh folder, so tests never see the user's files and
// never see each other's.

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <functional>
#include <optional>
#include <ostream>

#include <sys/types.h>

namespace testenv {

// The root of this binary's private folders (made fresh by the test main).
QString root();

// A new empty folder below root(), unique within the run.
QString makeTempDir(const QString &prefix = QStringLiteral("t"));

// Writes bytes to a file (creating its folder); returns the path.
QString writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// A data file of the calling test folder's data/ directory.
QString dataPath(const char *testDataDir, const QString &name);

// The pid of a process that has ended: a child made and reaped for it.
qint64 endedPid();

// Sets an environment variable for one scope and puts back what was there; a null value
// removes the variable for the scope.
class ScopedEnv
{
public:
    // Only remembers the variable, for a test that changes it several times.
    explicit ScopedEnv(const char *name);
    ScopedEnv(const char *name, const QByteArray &value);
    ScopedEnv(const char *name, const QString &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// German number conventions for one scope: Qt's default locale and the C library's LC_NUMERIC
// (decimal comma), the latter compiled into a private folder when the system has none
// installed. cLocaleIsGerman() says whether the C library could be switched.
class ScopedGermanNumbers
{
public:
    ScopedGermanNumbers();
    ~ScopedGermanNumbers();
    ScopedGermanNumbers(const ScopedGermanNumbers &) = delete;
    ScopedGermanNumbers &operator=(const ScopedGermanNumbers &) = delete;

    bool cLocaleIsGerman() const { return m_german; }

private:
    QLocale m_savedLocale; // the default locale before
    QByteArray m_savedNumeric;
    ScopedEnv m_locPath{"LOCPATH"};
    bool m_german = false;
};

// A small file system of its own (a tmpfs of `bytes`) mounted on a new folder below root() for
// one scope, to run a disk full. Only root may mount: mounted() says whether it worked, and a
// test that needs it skips otherwise.
class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_path; }

private:
    QString m_path;
    bool m_mounted = false;
};

// The process's umask for one scope. It is the whole process's: files other threads make
// meanwhile (a run's) get it too.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_previous;
};

// A group other than the process's own that the process may give its files: any group for
// root, one it belongs to for anyone else; nullopt when there is none.
std::optional<gid_t> anotherGroupToGive();

// Who may use a file: its mode (set-id and sticky bits included), owner and group.
struct Access
{
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    bool operator==(const Access &) const = default;
};
void PrintTo(const Access &a, std::ostream *os);
// The name itself, a link not followed; a failing test when there is nothing.
Access accessOf(const QString &path);

// The unprivileged user and group a test drops to (runAsNobody).
constexpr uid_t kNobody = 65534;

// A folder outside root() that any user may write in (root()'s folders need not be reachable
// by another user), removed with everything in it when the scope ends.
class FolderForAnyone
{
public:
    FolderForAnyone();
    ~FolderForAnyone();
    FolderForAnyone(const FolderForAnyone &) = delete;
    FolderForAnyone &operator=(const FolderForAnyone &) = delete;

    QString path() const { return m_path; }

private:
    QString m_path;
};

// Runs `work` in a child process that has given up root for user and group kNobody, without
// supplementary groups, and waits for it. True when the drop worked and `work` returned true.
// Only root can drop to another user: for anyone else this is always false.
bool runAsNobody(const std::function<bool()> &work);

} // namespace testenv
