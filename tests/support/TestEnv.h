#pragma once
// A private world for one test binary: HOME, the XDG folders, LOCALAPPDATA, APPDATA and the
// temporary folder all point below a fresh folder, so tests never see the user's files and
// never see each other's.

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <optional>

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

} // namespace testenv
