#pragma once
// SharePoint in a run. A run names a SharePoint document by its address with the credentials
// inserted ("https://user:pass@host/sites/a/Lib/x.xlsx"); that form lives only in memory (the
// file queue, the run thread's fields, the client). Rows, reports and log lines get the
// address without credentials.
//
// The file thread lists library folders through findEntries; the run thread fetches each
// document into a working copy (workingCopyName), processes that like any local workbook, and
// puts it back only when it changed (TOfficeThread's SharePoint steps). The settings' start
// folder reaches the file thread through SettingsSharePoint(), which the program installs at
// start-up (installRunSharePoint).

#include "engine/fileThread.h"

#include <QList>
#include <QString>

#include <functional>

namespace runsharepoint {

// True for an http or https address (a folder or document of a library).
bool isAddress(const QString &path);
// A path of the run as rows and logs show it: a library address in wire form without
// credentials and with its names decoded; anything else as it is.
QString shownPath(const QString &path);

// The entries of a library folder (an address ending in "/", with credentials) whose names
// match mask (as typed, or cut from an address), in name order, each name in wire form; for directoriesOnly only the folders. status as a local search's:
// 0 found, 2 nothing matched, 3 no such folder, other: the client's error texts in error.
enum FindStatus { Found = 0, FileNotFound = 2, PathNotFound = 3, Failed = -1 };
FindStatus findEntries(const QString &folderUrl, const QString &mask, bool directoriesOnly,
                       QList<TGetFilesThread::FoundEntry> &entries, QString &error);

// The local working copy of a document: its own name inside a folder of the process's private
// temporary folder that is named after the whole address, so two documents of one name in
// different folders never share a working copy. The folder is made when missing; empty when
// no temporary folder can be had.
QString workingCopyName(const QString &urlNoCredentials);
// Removes the document's working copy folder with whatever is in it.
void removeWorkingCopy(const QString &urlNoCredentials);
// Removes every working copy folder of the process (at program end).
void removeAllWorkingCopies();

// Asks the user for a user name and password for the address (the sign-in dialog, on the GUI
// thread, waiting). True with the credentials inserted into url when the user confirmed; false
// when cancelled, unattended, or when the dialog could not be shown.
bool askCredentials(QString &url);

// The credentials a run signed in with are kept for the program's life, in memory only, by
// server (scheme, host and port), so that the status window can restore and open the run's
// documents, whose rows carry addresses without credentials.
void rememberCredentials(const QString &urlWithCredentials);
// The address with the kept credentials of its server inserted, else asking the user; false
// when none can be had.
bool withCredentials(const QString &urlNoCredentials, QString &urlWithCredentials);

// A document's backup lies on the library beside it, so that it outlives the run: the
// document's name with its extension changed to ".bak" (libraryBackupName; the run's list of
// backups may choose the whole name plus ".bak" instead). backupOnLibrary puts the working
// copy, still as fetched, there, with the document's times where the server keeps them.
QString libraryBackupName(const QString &urlNoCredentials);
bool backupOnLibrary(const QString &workingCopy, const QString &urlWithCredentials, const QString &backupUrl,
                     QString &error);
// Moves the backup back over the document in one step (checked out and in where the library
// asks for it); progress names each step. False with the reason when it could not; the
// document then stays as the run left it, and the backup stays.
bool restoreBackup(const QString &urlNoCredentials, const QString &backupUrl, QString &error,
                   const std::function<void(const QString &step)> &progress = {});
// Deletes the document's backup on the library.
bool removeBackup(const QString &urlNoCredentials, const QString &backupUrl, QString &error);
// A local copy of the document a row names (display form, without credentials) to open:
// fetched into its working copy; empty (the reason logged) when it cannot be had.
QString openableCopy(const QString &displayUrl);

// Installs the settings' SharePoint hook: an address is recognised by the SharePoint layer's
// test; the folder to walk for it is the address itself, signed in first (asking for the
// credentials when it carries none), with the credentials it was signed in with.
void installRunSharePoint();

} // namespace runsharepoint
