#pragma once
// The temporary file an all-or-nothing writer fills beside its target before renaming it
// over: both the program's writer and the server's use it, so a discarded write leaves
// nothing behind in the user's folder either way.

#include <QFile>
#include <QString>

#include <unistd.h>

namespace rtl {

// The names of the temporaries the program and its server fill beside the user's files:
// lead, the pid of the process that writes it, ".", then `random` letters and digits. ".~" keeps
// every scan of workbooks from taking one up; the pid lets a later run tell the temporary of a
// process that has ended (which nobody will finish or remove any more) from a live one's.
struct TemporaryForm
{
    const char *lead;
    int random;
    // The executable file name of the processes that write them.
    const char *program;

    QString prefix(qint64 pid) const { return QString::fromLatin1(lead) + QString::number(pid) + QLatin1Char('.'); }
};

// The program's all-or-nothing writes (backups, settings, reports).
inline constexpr TemporaryForm ProgramWriteTemporary{".~zandrel-write-", 8, "zandrel"};
// The server's saves of workbooks (mkstemp's six characters).
inline constexpr TemporaryForm ServerSaveTemporary{".~sheetserver-save-", 6, "sheetserver"};

inline QString serverSaveTemporaryPrefix(qint64 pid)
{
    return ServerSaveTemporary.prefix(pid);
}

// Closes the temporary's descriptor and removes the temporary; fd becomes -1 and name empty,
// so a second call does nothing.
inline void discardTemporary(int &fd, QString &name)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (!name.isEmpty())
        ::unlink(QFile::encodeName(name).constData());
    name.clear();
}

} // namespace rtl
