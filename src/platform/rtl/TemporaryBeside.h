#pragma once
// The temporary file an all-or-nothing writer fills beside its target before renaming it
// over: both the program's writer and the server's use it, so a discarded write leaves
// nothing behind in the user's folder either way.

#include <QFile>
#include <QString>

#include <unistd.h>

namespace rtl {

// The start of the name of a temporary the server fills for a save of a workbook, followed by
// mkstemp's six characters. ".~" keeps every scan of workbooks from taking one up; the pid of
// the server that made it lets a client tell the temporary of a server that has ended (which
// nobody will finish or remove any more) from those of live servers.
inline QString serverSaveTemporaryPrefix(qint64 pid)
{
    return QStringLiteral(".~sheetserver-save-%1.").arg(pid);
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
