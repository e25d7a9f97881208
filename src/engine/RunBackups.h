#pragma once
// The backup copies of one run: made by the run thread before it saves a changed file, listed,
// and later restored or removed from the status window. One object per run, shared by the run
// thread and its window (TStatusShared), so that a backup made after the window let the run go
// (Cancel) is named, made and listed exactly like any other.
//
// A local file's backup lies beside it; a library document's on the library beside the
// document (its working copy, as fetched, is put there), so that it outlives the run and its
// working copy.
//
// Naming: the file's name (a library document's: its address) with its extension changed to ".bak"; when another file of this run
// already has that backup name ("a.xlsx" and "a.xlsm" both give "a.bak") the whole name plus
// ".bak" ("a.xlsm.bak"). A file backed up twice keeps its one backup name and its one entry.
//
// Every copy is atomic: written to a temporary file in the target's folder and renamed over
// it, so an older backup is either kept whole or replaced whole. A symbolic link at the backup's
// name is replaced by the copy, never written through; a folder there is a failure.
//
// A local backup is exactly as private as its file: it gets the file's permission bits, and its
// group and owner where the user may give them (without the group's bits where the group cannot
// be given), whatever the umask, from before its first byte is written. A restore keeps the
// file's own access as it is then.
//
// Thread-safe: every member may be called from any thread.

#include "platform/rtl/FileIdentity.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// One backup made during the run.
struct TBackupEntry
{
    QString fileName;      // the file that was backed up (for SharePoint: its local working copy)
    QString sharePointUrl; // the file's SharePoint address in wire form, without credentials; empty for a local file
    QString backupName;    // where the copy went (for SharePoint: the backup's address in wire form)

    // The entry as the list shows it: the file name, or "file=address" for a SharePoint file.
    QString text() const;
};

class RunBackups : public QObject
{
    Q_OBJECT
public:
    // Copies the file to its backup name and lists it; returns the backup's name. For a
    // library document sharePointUrl is its address with credentials (they are used for the
    // copy and never listed). On failure
    // nothing is listed (an entry the file already had stays), error says why, and the result
    // is empty: the caller must then not change the file.
    //
    // opened, when valid, is the file as it was when the workbook was opened: a path that names
    // another file by now (one put in its place, a link to one) or one written since is not
    // copied, and that is a failure, so that the backup is always of the file the run read.
    //
    // filePermissions, when given, are the file's own permission bits where the run has
    // changed them for its work (a read-only file made writable): the backup gets those.
    QString backupFile(const QString &filename, const QString &sharePointUrl, QString *error = nullptr,
                       const rtl::FileIdentity &opened = {}, std::optional<uint> filePermissions = {});
    // Takes back a backup just made for a change that is not saved after all (a confirmed
    // Cancel before the save), so that no backup stands without a change: the copy is deleted,
    // a library document's on the library, and its entry goes. A copy that cannot be deleted
    // stays listed, so that Remove Backup Files still knows it; false with the reason then.
    bool discardBackup(const QString &backupName, QString *error = nullptr);

    QList<TBackupEntry> entries() const;
    bool isEmpty() const;
    // Replaces the list (after a restore, by the entries that failed).
    void setEntries(const QList<TBackupEntry> &entries);
    void clear() { setEntries({}); }

    // Copies source over target through a temporary file in the target's folder; a link at
    // target is replaced, not followed. False with the reason on failure; the target is then as
    // it was. With a valid `expected`, only that
    // file is copied from source (checked on the file opened for the copy).
    // The copy gets the source's access (see above), with filePermissions in place of its
    // permission bits when given.
    static bool copyFileReplacing(const QString &source, const QString &target, QString &error,
                                  const rtl::FileIdentity &expected = {}, std::optional<uint> filePermissions = {});
    // Puts a local backup back in its file's place in one rename, so the file is never gone
    // while its backup cannot take its place. The backup first takes the access the file has
    // now. A link at the backup's name is not the backup that was made, and would make the
    // file a link to somewhere else: refused, as is a backup that is missing.
    static bool restoreLocalBackup(const TBackupEntry &entry, QString &error);

Q_SIGNALS:
    // A backup was listed (emitted on the thread that made it).
    void added();

private:
    mutable QMutex FLock;
    QList<TBackupEntry> FEntries;
};
