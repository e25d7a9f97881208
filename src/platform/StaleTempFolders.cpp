#include "platform/StaleTempFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

enum class Owner { Gone, Alive };

QByteArray readProcFile(const QByteArray &path)
{
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? f.readAll() : QByteArray();
}

// The fields after "(comm)" of /proc/<pid>/stat (state first); empty when it cannot be read.
QList<QByteArray> statFields(qint64 pid)
{
    const QByteArray stat = readProcFile("/proc/" + QByteArray::number(pid) + "/stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 2).split(' ');
}

// When the process started, in seconds since the epoch; -1 when unknown.
double startedAt(const QList<QByteArray> &fields)
{
    // starttime is the 22nd field of the line, the 20th after "(comm)": clock ticks after boot.
    if (fields.size() < 20)
        return -1;
    bool ok = false;
    const qulonglong ticks = fields.at(19).toULongLong(&ok);
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (!ok || hz <= 0)
        return -1;
    for (const QByteArray &line : readProcFile("/proc/stat").split('\n')) {
        if (line.startsWith("btime ")) {
            const qlonglong boot = line.mid(6).trimmed().toLongLong(&ok);
            return ok ? double(boot) + double(ticks) / double(hz) : -1;
        }
    }
    return -1;
}

// Whether the process is one of this program: its executable's file name, or (when that
// cannot be read, as for another user's process) its command name, which the system cuts to
// 15 characters.
bool isProgram(qint64 pid, const QString &programFileName)
{
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (!exe.isEmpty()) {
        QString name = QFileInfo(exe).fileName();
        if (name.endsWith(QLatin1String(" (deleted)")))
            name.chop(10);
        return name == programFileName;
    }
    const QString comm = QString::fromLocal8Bit(readProcFile("/proc/" + QByteArray::number(pid) + "/comm")).trimmed();
    return !comm.isEmpty() && comm == programFileName.left(15);
}

// Whether the process that made a folder last changed at `changed` (seconds since the epoch)
// still runs under `pid`.
Owner ownerOf(qint64 pid, double changed, const QString &programFileName)
{
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return Owner::Gone;
    const QList<QByteArray> fields = statFields(pid);
    if (fields.isEmpty())
        return Owner::Gone; // ended between the two looks
    if (fields.first() == "Z" || fields.first() == "X")
        return Owner::Gone; // ended, not yet reaped
    if (isProgram(pid, programFileName))
        return Owner::Alive;
    // Another program under the same pid: it made the folder only when it already ran then
    // (pids are unique among live processes). Boot time is known to the second, hence the
    // margin; anything in doubt keeps the folder.
    const double started = startedAt(fields);
    if (started < 0 || started <= changed + 2)
        return Owner::Alive;
    return Owner::Gone;
}

} // namespace

qint64 tempFolderPid(const QString &name, const QString &prefix)
{
    static const QRegularExpression form(QStringLiteral("^-([1-9][0-9]{0,9})-[A-Za-z0-9]{6}$"));
    if (prefix.isEmpty() || !name.startsWith(prefix))
        return 0;
    const QRegularExpressionMatch m = form.match(QStringView(name).mid(prefix.size()));
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

qint64 writeTemporaryPid(const QString &name, const rtl::TemporaryForm &form)
{
    const QString lead = QString::fromLatin1(form.lead);
    if (!name.startsWith(lead))
        return 0;
    const QRegularExpression rest(QStringLiteral("^([1-9][0-9]{0,9})\\.[A-Za-z0-9]{%1}$").arg(form.random));
    const QRegularExpressionMatch m = rest.match(QStringView(name).mid(lead.size()));
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

QStringList removeStaleWriteTemporaries(const QString &folder, qint64 onlyPid)
{
    QStringList removed;
    const qint64 self = ::getpid();
    for (const rtl::TemporaryForm &form : {rtl::ProgramWriteTemporary, rtl::ServerSaveTemporary}) {
        const QString lead = QString::fromLatin1(form.lead);
        const QStringList names = QDir(folder).entryList({lead + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : names) {
            const qint64 pid = writeTemporaryPid(name, form);
            if (pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == self || (onlyPid > 0 && pid != onlyPid))
                continue;
            const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
            struct stat st {};
            // lstat: a link of that name is nothing we made, wherever it leads.
            if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
                continue;
            const double changed = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
            if (ownerOf(pid, changed, QString::fromLatin1(form.program)) == Owner::Alive)
                continue;
            if (::unlink(path.constData()) == 0)
                removed.append(name);
        }
    }
    return removed;
}

QList<StaleTempFolder> removeStaleTempFolders(const QString &folder, const QString &prefix,
                                              const QString &programFileName)
{
    QList<StaleTempFolder> result;
    const qint64 self = ::getpid();
    const QStringList names =
        QDir(folder).entryList({prefix + QStringLiteral("-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const qint64 pid = tempFolderPid(name, prefix);
        if (pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == self)
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        struct stat st {};
        // lstat: a link of that name is not a folder of ours, wherever it leads.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const double changed = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
        if (ownerOf(pid, changed, programFileName) == Owner::Alive)
            continue;
        StaleTempFolder stale{path, pid, false, {}};
        stale.removed = QDir(path).removeRecursively();
        if (!stale.removed)
            stale.errorString = QStringLiteral("not everything in it could be removed");
        result.append(stale);
    }
    return result;
}

} // namespace platform
