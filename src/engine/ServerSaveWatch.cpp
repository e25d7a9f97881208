#include "engine/ServerSaveWatch.h"

#include "foundation/core/logging.h"
#include "platform/ole/OleErrors.h"
#include "platform/StaleTempFolders.h"
#include "platform/process/Process.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/TemporaryBeside.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// A server killed in a call closes its connection a moment before the system counts it as
// ended; that moment is waited for, no longer.
constexpr int ServerEndWaitMs = 2000;

// The call went out and no answer came back: the connection ended under it. An answer of the
// server, an error included, arrives as EOleException.
bool unanswered(const std::exception &failure)
{
    const auto *sysError = dynamic_cast<const EOleSysError *>(&failure);
    if (!sysError || dynamic_cast<const EOleException *>(&failure))
        return false;
    return sysError->ErrorCode() == ole::hr::RpcCallFailed || sysError->ErrorCode() == ole::hr::RpcServerUnavailable;
}

} // namespace

ServerSaveWatch::ServerSaveWatch(const QString &fileName, qint64 serverPid, const rtl::FileIdentity &opened)
    : m_fileName(fileName), m_opened(opened)
{
    // The server's save replaces the file a link names, in that file's folder.
    const QFileInfo target(QFileInfo(fileName).canonicalFilePath());
    if (serverPid <= 0 || target.filePath().isEmpty())
        return;
    m_pid = serverPid;
    m_folder = target.absolutePath();
    m_name = target.fileName();
    m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch >= 0 &&
        ::inotify_add_watch(m_watch, QFile::encodeName(m_folder).constData(), IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) < 0) {
        ::close(m_watch);
        m_watch = -1;
    }
    if (m_watch < 0)
        LogMsg(QStringLiteral("the save of ") + fileName + QStringLiteral(" cannot be watched: ") +
                   QString::fromLocal8Bit(std::strerror(errno)),
               lvDebug);
}

ServerSaveWatch::~ServerSaveWatch()
{
    if (m_watch >= 0)
        ::close(m_watch);
}

void ServerSaveWatch::save(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::exception &e) {
        if (serverEnded(e)) {
            for (const QString &name : removeServerTemporaries())
                LogMsg(QStringLiteral("removed the temporary file of an ended server: ") + m_folder + QLatin1Char('/') + name,
                       lvInfo);
        }
        if (!savedAfterAll())
            throw;
        LogException(lvWarning, m_fileName + QStringLiteral(" was saved, but the save's answer was lost"), e);
    }
}

bool ServerSaveWatch::savedAfterAll()
{
    // A workbook that is no longer the file that was opened proves nothing by itself: anybody may
    // have put another file at its path meanwhile (another program saving it, a link put in its
    // place), and the server's own check before its rename then refuses the save. What makes the
    // save ours is the rename itself, as the system reported it: from a name only this server
    // makes (its pid, which no other process can have while it runs, and it ran when the call
    // went out) to the workbook's name, while the call was under way. The server holds one
    // workbook of a name at a time, so no other save of it can rename to that name. That is the
    // save's last step seen happening, not inferred from what the folder looks like afterwards.
    // Anything that keeps it from being seen (no watch, lost events) leaves the save counted as
    // failed.
    return renamedOverWorkbook() && !rtl::namesSameFile(m_fileName, m_opened);
}

bool ServerSaveWatch::renamedOverWorkbook()
{
    if (m_watch < 0)
        return false;
    // The system reports a rename within the folder as two events with one cookie: the old
    // name, then the new one.
    const QByteArray temporary = QFile::encodeName(rtl::serverSaveTemporaryPrefix(m_pid));
    const QByteArray workbook = QFile::encodeName(m_name);
    QSet<quint32> fromTemporary;
    bool renamed = false;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(m_watch, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // nothing more recorded
        for (const char *at = buffer; at < buffer + got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            at += sizeof(inotify_event) + event->len;
            // The name is padded with NULs up to len.
            const QByteArray name(event->name, qsizetype(::strnlen(event->name, event->len)));
            if ((event->mask & IN_MOVED_FROM) && name.startsWith(temporary))
                fromTemporary.insert(event->cookie);
            else if ((event->mask & IN_MOVED_TO) && name == workbook && fromTemporary.contains(event->cookie))
                renamed = true;
        }
    }
    return renamed;
}

bool ServerSaveWatch::serverEnded(const std::exception &failure) const
{
    if (m_pid <= 0)
        return false;
    if (!process::isAlive(m_pid))
        return true;
    return unanswered(failure) && process::waitForExit(m_pid, ServerEndWaitMs);
}

QStringList ServerSaveWatch::removeServerTemporaries() const
{
    if (m_pid <= 0 || process::isAlive(m_pid))
        return {};
    return platform::removeStaleWriteTemporaries(m_folder, m_pid);
}
