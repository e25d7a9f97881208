#include "platform/process/Process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace process {

namespace {

QString procPath(qint64 pid, const char *entry)
{
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry));
}

// The state letter of /proc/PID/stat ('Z' for a zombie), or 0 when the process is gone.
char processState(qint64 pid)
{
    QFile file(procPath(pid, "stat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    // The command name is in parentheses and may itself hold ") ", so look from the end.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return 0;
    return stat.at(close + 2);
}

bool ownedByUs(qint64 pid)
{
    struct stat st;
    return ::stat(QFile::encodeName(procPath(pid, "")).constData(), &st) == 0 && st.st_uid == ::getuid();
}

bool signal(qint64 pid, int sig)
{
    return pid > 0 && ::kill(pid_t(pid), sig) == 0;
}

} // namespace

QString executablePath(qint64 pid)
{
    if (pid <= 0 || !ownedByUs(pid))
        return QString();
    QString target = QFile::symLinkTarget(procPath(pid, "exe"));
    if (target.isEmpty()) {
        // A process that made itself non-dumpable (sheetserver does, to keep workbooks out of
        // core files) shows its executable link to root only: the path it was started by, its
        // first argument, stands in.
        QFile cmdline(procPath(pid, "cmdline"));
        if (cmdline.open(QIODevice::ReadOnly))
            target = QFile::decodeName(cmdline.readAll().split('\0').first());
    }
    // The kernel marks an executable that was replaced or removed since it started.
    const QLatin1String deleted(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

QList<qint64> findProcesses(const QString &executable)
{
    QList<qint64> found;
    if (executable.isEmpty())
        return found;
    const bool wholePath = executable.contains(QLatin1Char('/'));
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        const QString path = executablePath(pid);
        if (path.isEmpty())
            continue;
        const QString compared = wholePath ? path : QFileInfo(path).fileName();
        if (compared.compare(executable, Qt::CaseInsensitive) == 0 && isAlive(pid))
            found.append(pid);
    }
    std::sort(found.begin(), found.end());
    return found;
}

qint64 findProcess(const QString &executable)
{
    const QList<qint64> all = findProcesses(executable);
    return all.isEmpty() ? 0 : all.first();
}

bool isAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    const char state = processState(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

bool waitForExit(qint64 pid, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (isAlive(pid)) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

bool close(qint64 pid)
{
    return signal(pid, SIGTERM);
}

bool terminate(qint64 pid)
{
    return signal(pid, SIGKILL);
}

} // namespace process
