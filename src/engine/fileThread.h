#pragma once
// The producer of a run: finds the files to process (a start folder with masks, a list file,
// or a typed list) and queues their names in the run thread's shared file list, pacing itself
// so that the list never grows far beyond what the run thread can take.
//
// Folders reached again through a link (same device and inode) are walked once. A SharePoint
// entry is walked in the form the SharePoint layer gives for it (SettingsSharePoint.h); rows and
// status texts name addresses without credentials.
//
// Lifetime: made suspended by the run thread, started at the beginning of its Execute and
// freed by it (never by itself). Everything it tells the status window goes through the GUI
// bridge as requests of its own, so a stopped thread's rows never reach a window.

#include "foundation/gui/GUISynchronizableThread.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

class IStatusWindow;
class RunFileQueue;
class TOfficeBase;
class TOfficeThread;

class TGetFilesThread : public TGUISynchronizableThread
{
    Q_OBJECT
public:
    // Made suspended (it runs once started). Names go into queue, which is closed when
    // enumeration has ended; rows and status texts go to the run's output while one is
    // attached; documentsProcessed is the run's count, for the status texts. All of them
    // belong to the run, which outlives this thread.
    TGetFilesThread(TOfficeBase *settings, RunFileQueue &queue, const std::atomic<IStatusWindow *> &output,
                    const std::atomic<int> &documentsProcessed);
    // Drops the names not yet taken from the queue.
    ~TGetFilesThread() override;

    // The run thread's maker of its file thread: one for the run's own queue, settings and
    // output (defined with the run thread).
    static TGUISynchronizableThread *make(TOfficeThread *parent);

    // The text before the first ";" of filespec, removed from it together with the ";".
    static QString getFileSpec(QString &filespec);

    // Windows-style file-name masks: "*" and "?", without regard to case; a mask ending in
    // ".*" also takes names without any dot ("*.*" takes every name).
    static bool matchesMask(const QString &name, const QString &mask);

    // One entry of a folder search.
    struct FoundEntry
    {
        QString name;
        bool isDirectory = false;
        bool isReadOnly = false; // the owner may not write it
        std::int64_t lastWriteNs = 0;
    };

protected:
    void Execute() override;
    // A stop request wakes the wait for room in the queue, so the thread ends at once.
    void TerminatedSet() override;

    // Queues one found file (duplicates, the restart file and the flow control are handled
    // here).
    void addFile(const QString &filename);

    // File mode 0: the matching files of one folder, then the folders below it.
    void getDOCfiles(const QString &path, QList<std::pair<QString, QString>> &folderErrors,
                     QString &notFoundFileSpecs);
    void ProcessPath(const QString &startPath, QList<std::pair<QString, QString>> &folderErrors,
                     QString &notFoundFileSpecs);
    // File modes 1 and 2: the matching files of one folder and, with subfolders, below it.
    void followTree(const QString &prependPath, const QString &filespec, bool isSharePoint);

private:
    // Status-window traffic, in the form of the run thread's rows when no file is current. An
    // error row records a failure of the run; a note (in the error list too) does not.
    void addErrorRow(const QString &text);
    void addNoteRow(const QString &text);
    // Error rows for the entries of a folder that match but cannot be taken, each (name,
    // text after the full name).
    void addRefusedRows(const QString &folder, const QList<std::pair<QString, QString>> &refused);
    void addInfoRow(const QString &text);
    void setStatusText(const QString &text);

    struct FolderId
    {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const FolderId &o) const { return device == o.device && inode == o.inode; }
    };
    friend size_t qHash(const FolderId &id, size_t seed) noexcept;

    // Queues the files among a search's entries that the run takes (list modes also skip
    // names beginning with "~").
    void queueEntries(const QString &folder, const QList<FoundEntry> &entries, bool listMode);
    void scanStartFolder();
    // A library address in the form that can be walked, signed in; false (its error row
    // filed) when the library cannot be reached.
    bool signInToLibrary(QString &address);
    void scanList(const QStringList &lines);
    // False for a folder already walked in this scan (a link that leads back up the tree).
    bool enterFolder(const QString &folder);
    // The settings' date and time filter on a file's last-write time (local time, to the
    // second). A start or end date takes its time when that is set too, else the start or the
    // end of that day; a time without its date limits the time of day on every day.
    bool passesDateFilter(std::int64_t lastWriteNs) const;
    bool takeReadOnly() const;
    void reportFolderProgress(int documentNumber);
    int totalFiles() const;
    int totalFolders() const;
    int documentsProcessed() const;
    // One row or status text through a request of this thread's own.
    void postToStatusWindow(std::function<void(IStatusWindow *)> step);

    TOfficeBase *settings;
    RunFileQueue &queue;
    const std::atomic<IStatusWindow *> &output;
    const std::atomic<int> &processed;

    QSet<QString> FAllFoundFiles; // full names of every file found (duplicate check, with case)
    QSet<FolderId> FVisitedFolders;
    bool waitingForRightFile = false;
    int restartFilesSkipped = 0;
};
