/*
 * Finds the program's per-user folders from environment variables with fixed fallbacks, makes
 * private folders with POSIX calls that check what actually exists on disk, and does string
 * arithmetic on "/" paths. Failures return an empty string, with a strerror-based reason put
 * through the optional errorString pointer.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString dataHome()
{
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require, and the
    // home-based default is used instead.
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString fromEnvironmentOrDataHome(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    // A set value is taken even when it is relative; it is only cleaned.
    return value.isEmpty() ? dataHome() : QDir::cleanPath(value);
}

QString systemError(const QString &what, const QString &path, int error)
{
    return what + QStringLiteral(" \"") + path + QStringLiteral("\": ") + QString::fromLocal8Bit(std::strerror(error));
}

void setError(QString *errorString, const QString &message)
{
    if (errorString)
        *errorString = message;
}

// Makes `path` a private folder of ours or says why it cannot be one.
bool ensurePrivateFolder(const QString &path, QString *errorString)
{
    const QByteArray native = QFile::encodeName(path);
    // mkdir with 0700 makes a new folder private from the start, since the umask can only clear
    // bits; EEXIST is accepted because the checks below decide whether the existing entry may be
    // used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        setError(errorString, systemError(QStringLiteral("Cannot create folder"), path, errno));
        return false;
    }
    struct stat st;
    // lstat, not stat, so a symbolic link at the path is seen as a link and refused rather than
    // followed.
    if (::lstat(native.constData(), &st) != 0) {
        setError(errorString, systemError(QStringLiteral("Cannot examine folder"), path, errno));
        return false;
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        setError(errorString, QStringLiteral("\"%1\" is not a folder of its own (a link or a file)").arg(path));
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        setError(errorString, QStringLiteral("\"%1\" belongs to another user").arg(path));
        return false;
    }
    // chmod runs only when group or other bits are set, e.g. mode 0755 becomes 0700; a folder
    // already at 0700 is left untouched.
    if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        setError(errorString, systemError(QStringLiteral("Cannot make folder private"), path, errno));
        return false;
    }
    return true;
}

} // namespace

QString localAppDataPath()
{
    return fromEnvironmentOrDataHome("LOCALAPPDATA");
}

QString appDataPath()
{
    return fromEnvironmentOrDataHome("APPDATA");
}

QString documentsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString runtimePath(QString *errorString)
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString path;
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg) && QFileInfo(xdg).isDir())
        path = QDir::cleanPath(xdg) + QStringLiteral("/zandrel");
    else
        path = QStringLiteral("/tmp/zandrel-") + QString::number(::geteuid());
    return ensurePrivateFolder(path, errorString) ? path : QString();
}

QString makeTempDir(const QString &prefix, QString *errorString)
{
    QByteArray templ = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX"));
    // mkdtemp replaces the six X's in templ in place, so after success templ holds the name of the
    // folder it created.
    if (!::mkdtemp(templ.data())) {
        setError(errorString, systemError(QStringLiteral("Cannot create temporary folder"), QFile::decodeName(templ), errno));
        return {};
    }
    return QFile::decodeName(templ);
}

QString executablePath()
{
    // Resolved once per process by the static's initializer; an empty result from a failed read
    // stays for the life of the process.
    static const QString path = [] {
        QByteArray buf(4096, Qt::Uninitialized);
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        // readlink adds no terminating zero and silently truncates, so a result that fills the
        // buffer is treated as unreliable and gives an empty path.
        if (n <= 0 || n >= buf.size())
            return QString();
        buf.truncate(n);
        // A binary replaced while it runs still reports its old path with this mark.
        if (buf.endsWith(" (deleted)"))
            buf.chop(10);
        return QFile::decodeName(buf);
    }();
    return path;
}

QString executableDir()
{
    return ExtractFileDir(executablePath());
}

QString slashPath(const QString &relative)
{
    QString s = relative;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
}

QString joinPath(const QString &folder, const QString &relative)
{
    QString rel = slashPath(relative);
    // Leading separators are dropped so the relative part cannot become an absolute path, e.g.
    // joinPath("/x", "\\a\\b") gives "/x/a/b".
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    if (folder.isEmpty())
        return rel;
    return IncludeTrailingPathDelimiter(folder) + rel;
}

} // namespace platform

QString IncludeTrailingPathDelimiter(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString ExcludeTrailingPathDelimiter(const QString &path)
{
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        return path.chopped(1);
    return path;
}

QString ExtractFilePath(const QString &fileName)
{
    return fileName.left(fileName.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExtractFileDir(const QString &fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    // "/a" has its slash at 0 and gives "/"; a name with no slash gives "".
    return slash == 0 ? QStringLiteral("/") : fileName.left(slash < 0 ? 0 : slash);
}

QString ExtractFileName(const QString &fileName)
{
    return fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExtractFileExt(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // The dot must come after the last "/": in "/a.d/b" the dot at 2 precedes the slash at 4, so
    // the extension is empty; a leading dot counts, so "/h/.rc" gives ".rc".
    return dot > fileName.lastIndexOf(QLatin1Char('/')) ? fileName.mid(dot) : QString();
}

QString ChangeFileExt(const QString &fileName, const QString &extension)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype end = dot > fileName.lastIndexOf(QLatin1Char('/')) ? dot : fileName.size();
    return fileName.left(end) + extension;
}
