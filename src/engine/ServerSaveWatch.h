#pragma once
// The server's save of the run's workbook, watched from outside. When the save call fails, and
// above all when its answer never comes because the server was killed (by a person, or by the
// watchdog after it stopped answering), the run still has to tell what the save did on disk:
//  - whether it happened after all: the server's save fills a temporary file beside the
//    workbook and, as its last step, renames it over the workbook; a save that got as far as
//    that rename has replaced the workbook whatever became of its answer;
//  - what it left behind: a server that ended before that rename leaves its temporary file (a
//    whole copy of the workbook) beside the workbook, and nobody else will ever remove it.
//
// The server names its temporaries after its process id (rtl::serverSaveTemporaryPrefix), so
// that the temporaries of one server are told from those of every other server, live or not,
// and of other runs. The watch removes only the temporaries of the server that saved, and only
// once it has ended; those that other ended processes left go when a run first meets the
// workbook's folder (platform::removeStaleWriteTemporaries).
//
// Made right before the save call is sent, on the run thread, which makes the call through
// save().

#include "platform/rtl/FileIdentity.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class ServerSaveWatch
{
public:
    // fileName: the workbook as the run opened it (a symbolic link is followed, as the server's
    // save follows it), and `opened` the file it named then; serverPid: the process of the
    // server that saves it (0 when not known, as for a server in the run's own process: then
    // nothing is watched and nothing removed).
    ServerSaveWatch(const QString &fileName, qint64 serverPid, const rtl::FileIdentity &opened);
    ~ServerSaveWatch();
    ServerSaveWatch(const ServerSaveWatch &) = delete;
    ServerSaveWatch &operator=(const ServerSaveWatch &) = delete;

    // Makes the save call. When it fails: removes the server's temporaries if the server has
    // ended, and raises the failure again unless the save replaced the workbook all the same
    // (savedAfterAll), which is only logged.
    void save(const std::function<void()> &call);

    // The steps of save().
    // After the save call failed: whether the save replaced the workbook all the same, that is,
    // the workbook is no longer the file that was opened and it was this server's save that
    // renamed its temporary over it. False whenever that cannot be told.
    bool savedAfterAll();
    // Whether, since the watch was made, a temporary of the server was renamed over the
    // workbook. Reads what the system recorded; a second call sees only what happened since.
    bool renamedOverWorkbook();
    // Whether the server process has ended; after a failure that brought no answer, a server on
    // its way out is given a moment to end.
    bool serverEnded(const std::exception &failure) const;
    // Removes the server's temporaries beside the workbook, unless the server still runs;
    // returns the names removed.
    QStringList removeServerTemporaries() const;

private:
    QString m_fileName;
    rtl::FileIdentity m_opened;
    QString m_folder; // the folder and name the server's save writes: the link's target's for a link
    QString m_name;
    qint64 m_pid = 0;
    int m_watch = -1; // inotify descriptor, -1 when nothing is watched
};
