#pragma once
// A private world for one test binary: HOME, the XDG folders, LOCALAPPDATA, APPDATA and the
// temporary folder all point below a fresh folder, so tests never see the user's files and
// never see each other's.

#include <QByteArray>
#include <QString>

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

} // namespace testenv
