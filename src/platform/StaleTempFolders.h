#pragma once
// Every start makes a private temporary folder "<prefix>-<pid>-XXXXXX" (makeTempDir) and
// removes it at its end; a process that was killed leaves it behind, with whatever it held
// (library working copies). A start removes such folders of the same user whose process has
// ended, and nothing else:
//  - only folders whose name has exactly that form (the six characters mkdtemp makes), that are
//    folders themselves (never a link) and that belong to this user;
//  - never one whose process still runs. A live process counts as another one that happens to
//    have been given the same pid later only when it is not this program and started after
//    the folder was last changed, so it cannot have made it; otherwise the folder stays.

//
// The temporary files that the program and its server write beside the user's files before
// renaming them over their targets (rtl::TemporaryForm) are left the same way by a process that
// was killed while it wrote. They are removed by the same rules, by whoever meets them: regular
// files only (never a link, wherever it leads), of this user, named exactly in that form, never
// one of a live process, nor one of this process.

#include "platform/rtl/TemporaryBeside.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

struct StaleTempFolder
{
    QString path;
    qint64 pid = 0;
    bool removed = false; // false: it could not be removed (errorString says why)
    QString errorString;
};

// Looks at `folder` (the temporary folder) for the per-process folders of `prefix` and removes
// those of ended processes; `programFileName` is this program's executable file name
// ("zandrel"), by which a live process is known as one of ours. Returns each folder it
// removed or failed to remove.
QList<StaleTempFolder> removeStaleTempFolders(const QString &folder, const QString &prefix,
                                              const QString &programFileName);

// The pid in a per-process folder name of that prefix, or 0 when the name is not of that form.
qint64 tempFolderPid(const QString &name, const QString &prefix);

// Removes from `folder` the write temporaries of the program and of its server whose process has
// ended; with onlyPid, only those of that process. Returns the names removed.
QStringList removeStaleWriteTemporaries(const QString &folder, qint64 onlyPid = 0);

// The pid in a write temporary's name of that form, or 0 when the name is not of that form.
qint64 writeTemporaryPid(const QString &name, const rtl::TemporaryForm &form);

} // namespace platform
