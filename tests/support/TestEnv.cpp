#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace testenv {

QString root()
{
    return QString::fromLocal8Bit(qgetenv("ZANDREL_TEST_ROOT"));
}

QString makeTempDir(const QString &prefix)
{
    static std::atomic<int> counter{0};
    const QString dir = root() + QStringLiteral("/tmp/%1-%2").arg(prefix).arg(++counter);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString dataPath(const char *testDataDir, const QString &name)
{
    return QString::fromUtf8(testDataDir) + QLatin1Char('/') + name;
}

} // namespace testenv
