#include "engine/fileThread.h"

#include "engine/RunOutput.h"
#include "engine/RunSharePoint.h"
#include "engine/RunFileQueue.h"
#include "foundation/core/LoadStrings.h"
#include "foundation/core/logging.h"
#include "platform/CodePages.h"
#include "platform/Paths.h"
#include "platform/rtl/DateTime.h"
#include "sharepoint/FileMask.h"
#include "platform/rtl/Exceptions.h"
#include "settings/SettingsSharePoint.h"
#include "settings/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// ---------------------------------------------------------------------------------------
// One folder read the way the run expects of a find-first/find-next search: the entries of
// `folder` whose names match `mask`, and why there are none.

using FoundEntry = TGetFilesThread::FoundEntry;

struct FindResult
{
    enum Status { Found, FileNotFound, PathNotFound, Failed };
    Status status = FileNotFound;
    QString error; // the system's message when the folder could not be read
    QList<FoundEntry> entries;
    // Names that match but are no file the run can take (a FIFO, a device, a link that leads
    // nowhere or round in a loop, a name that is not UTF-8), each with its row's text.
    QList<std::pair<QString, QString>> refused;
};

// A name as the file system holds it: valid UTF-8 as text, every other byte as "\xHH", so that
// a row names the file exactly.
QString readableName(const QByteArray &bytes)
{
    QString name;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const uchar lead = uchar(bytes.at(i));
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length > 0 && i + length <= bytes.size()) {
            QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            const QString part = utf8.decode(QByteArrayView(bytes).sliced(i, length));
            if (!utf8.hasError()) {
                name += part;
                i += length;
                continue;
            }
        }
        name += QStringLiteral("\\x") + QStringLiteral("%1").arg(lead, 2, 16, QLatin1Char('0')).toUpper();
        ++i;
    }
    return name;
}

FindResult findEntries(const QString &folder, const QString &mask, bool directoriesOnly)
{
    FindResult result;
    if (runsharepoint::isAddress(folder)) {
        // A library folder is listed by the SharePoint client.
        switch (runsharepoint::findEntries(folder, mask, directoriesOnly, result.entries, result.error)) {
        case runsharepoint::Found: result.status = FindResult::Found; break;
        case runsharepoint::FileNotFound: result.status = FindResult::FileNotFound; break;
        case runsharepoint::PathNotFound: result.status = FindResult::PathNotFound; break;
        case runsharepoint::Failed: result.status = FindResult::Failed; break;
        }
        return result;
    }
    const QByteArray dirName = QFile::encodeName(folder.isEmpty() ? QStringLiteral("/") : folder);
    DIR *dir = ::opendir(dirName.constData());
    if (!dir) {
        const int error = errno;
        result.status = (error == ENOENT || error == ENOTDIR) ? FindResult::PathNotFound : FindResult::Failed;
        result.error = qt_error_string(error);
        return result;
    }
    const int fd = ::dirfd(dir);
    while (const dirent *d = ::readdir(dir)) {
        const QString name = QFile::decodeName(d->d_name);
        if (!TGetFilesThread::matchesMask(name, mask) || (!directoriesOnly && name.startsWith(QLatin1String(".~"))))
            continue; // ".~": the temporary file of a server's save, never a workbook of the run
        struct stat st;
        // Links are followed as opening the file would. What a file search finds but cannot
        // take gets a row: a file silently left out looks as if it had been processed.
        if (::fstatat(fd, d->d_name, &st, 0) != 0) {
            const int error = errno;
            if (!directoriesOnly)
                result.refused.append(
                    {name, QStringLiteral("-Cannot be read (") + qt_error_string(error) + QStringLiteral("), skipped")});
            continue;
        }
        FoundEntry e;
        e.name = name;
        e.isDirectory = S_ISDIR(st.st_mode);
        if (!e.isDirectory && (directoriesOnly || !S_ISREG(st.st_mode))) {
            if (!directoriesOnly)
                result.refused.append({name, QStringLiteral("-Not a regular file, skipped")});
            continue;
        }
        // The name this program would use for it names another file (or none): the bytes
        // are no UTF-8.
        if (!e.isDirectory && QFile::encodeName(name) != QByteArray(d->d_name)) {
            result.refused.append(
                {readableName(d->d_name), QStringLiteral("-The file name is not valid UTF-8, skipped")});
            continue;
        }
        e.isReadOnly = (st.st_mode & S_IWUSR) == 0;
        e.lastWriteNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        result.entries.append(e);
    }
    ::closedir(dir);
    // Names come in the order the file system keeps them; sorting makes runs repeatable.
    std::sort(result.entries.begin(), result.entries.end(),
              [](const FoundEntry &a, const FoundEntry &b) { return a.name < b.name; });
    result.status = result.entries.isEmpty() ? FindResult::FileNotFound : FindResult::Found;
    return result;
}

bool isDotEntry(const QString &name)
{
    return name == QLatin1String(".") || name == QLatin1String("..");
}

bool isShortcut(const QString &name)
{
    return name.right(4).toUpper() == QLatin1String(".LNK");
}

// The lines of a list file: its byte-order mark decides the encoding, else valid UTF-8 is
// UTF-8 and anything else the ANSI page.
QStringList readListFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    int bomLength = 0;
    QString text;
    if (const auto encoding = platform::TextEncoding::fromBom(bytes, &bomLength)) {
        text = encoding->decode(QByteArrayView(bytes).sliced(bomLength));
    } else {
        try {
            text = platform::TextEncoding::utf8(false).decode(bytes);
        } catch (const EConvertError &) {
            text = platform::TextEncoding::ansi().decode(bytes);
        }
    }
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Removes the first file mask equal to `spec` (masks compare without case) from a
// ";"-separated list.
void removeSpec(QString &list, const QString &spec)
{
    QStringList specs = list.split(QLatin1Char(';'));
    for (qsizetype i = 0; i < specs.size(); ++i)
        if (specs.at(i).compare(spec, Qt::CaseInsensitive) == 0) {
            specs.removeAt(i);
            break;
        }
    list = specs.join(QLatin1Char(';'));
}

// The folder with one trailing "/". A trailing backslash (the separator settings made
// elsewhere may carry) becomes "/" unless the folder's name really ends in one.
QString withDelimiter(const QString &folder)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder;
    if (folder.endsWith(QLatin1Char('\\')) && !QFileInfo(folder).isDir())
        return folder.chopped(1) + QLatin1Char('/');
    return folder + QLatin1Char('/');
}

// Drops the "user:password@" part of every address in a text.
QString withoutCredentials(const QString &text)
{
    static const QRegularExpression userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^/@\\s]*@"));
    if (!text.contains(QLatin1Char('@')))
        return text;
    QString s = text;
    return s.replace(userInfo, QStringLiteral("\\1"));
}

} // namespace

size_t qHash(const TGetFilesThread::FolderId &id, size_t seed) noexcept
{
    return qHashMulti(seed, id.device, id.inode);
}

// ---------------------------------------------------------------------------------------
// Life

TGetFilesThread::TGetFilesThread(TOfficeBase *settings, RunFileQueue &queue, const std::atomic<IStatusWindow *> &output,
                                 const std::atomic<int> &documentsProcessed)
    : settings(settings), queue(queue), output(output), processed(documentsProcessed)
{
    LogMsg(QStringLiteral("creating get files thread, suspended"), lvDebug);
    LogMsg(QStringLiteral("initializing get files thread variables"), lvDebug);
    waitingForRightFile = !settings->getRestartFileName().isEmpty();
    restartFilesSkipped = 0;
    LogMsg(QStringLiteral("get files thread created"), lvDebug);
}

TGetFilesThread::~TGetFilesThread()
{
    // Stopped before the queue is cleared, so that no name is added after the clearing below.
    if (isRunning()) {
        Terminate();
        wait();
    }
    queue.clear();
}

void TGetFilesThread::TerminatedSet()
{
    TGUISynchronizableThread::TerminatedSet();
    queue.wakeProducer();
}

int TGetFilesThread::totalFiles() const
{
    return queue.totalFiles();
}

int TGetFilesThread::totalFolders() const
{
    return queue.totalFolders();
}

int TGetFilesThread::documentsProcessed() const
{
    return processed.load();
}

// ---------------------------------------------------------------------------------------
// Status window

void TGetFilesThread::postToStatusWindow(std::function<void(IStatusWindow *)> step)
{
    // Not waited for: the run thread may wait for this thread on the GUI thread (when it
    // ends), and a queued request of a stopped thread is dropped with it. The window is
    // looked up inside the step, as it may have detached itself meanwhile.
    if (Terminated())
        return;
    const std::atomic<IStatusWindow *> *window = &output;
    Helper()->Synchronize(TMethodRef<TThreadMethod>{this,
                                                    [window, step] {
                                                        if (IStatusWindow *w = window->load())
                                                            step(w);
                                                    }},
                          false);
}

// Rows have the form the run thread's own error and info rows have when no file is current.
// Addresses in them never carry credentials.
void TGetFilesThread::addErrorRow(const QString &text)
{
    const QString row = QStringLiteral("App: ") + withoutCredentials(text);
    postToStatusWindow([row](IStatusWindow *w) {
        w->shared()->failures.add(row);
        w->addErrorFile(0, QString(), row, QString());
    });
}

void TGetFilesThread::addNoteRow(const QString &text)
{
    const QString row = QStringLiteral("App: ") + withoutCredentials(text);
    postToStatusWindow([row](IStatusWindow *w) { w->addErrorFile(0, QString(), row, QString()); });
}

void TGetFilesThread::addRefusedRows(const QString &folder, const QList<std::pair<QString, QString>> &refused)
{
    for (const auto &[name, text] : refused)
        addErrorRow(folder + name + text);
}

void TGetFilesThread::addInfoRow(const QString &text)
{
    const QString row = QStringLiteral("App: ") + withoutCredentials(text);
    postToStatusWindow([row](IStatusWindow *w) { w->addInfoFile(0, QString(), row, QString()); });
}

void TGetFilesThread::setStatusText(const QString &text)
{
    const QString status = withoutCredentials(text);
    postToStatusWindow([status](IStatusWindow *w) { w->setStatus(status); });
}

// ---------------------------------------------------------------------------------------

bool TGetFilesThread::matchesMask(const QString &name, const QString &mask)
{
    // The same masks as the SharePoint listings take, so both kinds of folder match alike.
    return sharepoint::matchesFileMask(name, mask);
}

QString TGetFilesThread::getFileSpec(QString &filespec)
{
    const qsizetype i = filespec.indexOf(QLatin1Char(';'));
    QString result;
    if (i < 0) {
        result = filespec;
        filespec.clear();
    } else {
        result = filespec.left(i);
        filespec.remove(0, i + 1);
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// Enumeration

void TGetFilesThread::Execute()
{
    LogMsg(QStringLiteral("Get files thread starting"), lvDebug);
    try {
        if (!settings->getRestartFileName().isEmpty())
            setStatusText(Format(QStringLiteral("Searching for restart file [%s]"), {settings->getRestartFileName()}));
        switch (settings->FileMode) {
        case 0:
            LogMsg(QStringLiteral("search will be done in: \"") + withoutCredentials(settings->getStartFolder())
                       + QLatin1Char('"'),
                   lvDebug);
            scanStartFolder();
            break;
        case 1:
            scanList(readListFile(settings->ListFileName));
            break;
        case 2:
            scanList(settings->ListOfFiles.split(QLatin1Char('\n')));
            break;
        default:
            break;
        }
        if (waitingForRightFile)
            addErrorRow(Format(QStringLiteral("Did not find restart filename [%s], %d files skipped"),
                               {settings->getRestartFileName(), restartFilesSkipped}));
    } catch (const std::exception &e) {
        LogException(lvError, QStringLiteral("Error running file thread: "), e);
        addErrorRow(rtl::exceptionMessage(e));
    }
    // Whatever happened above, so that the run thread never waits for more files.
    queue.close();
    LogMsg(QStringLiteral("Get files thread finished"), lvDebug);
}

bool TGetFilesThread::signInToLibrary(QString &address)
{
    // The SharePoint layer gives the form of a library address that can be walked.
    try {
        address = SettingsSharePoint().actualFolder(address);
        return true;
    } catch (const std::exception &e) {
        addErrorRow(rtl::exceptionMessage(e));
        queue.setSourceFailed();
        return false;
    }
}

void TGetFilesThread::scanStartFolder()
{
    QString startFolder = settings->getStartFolder();
    if (SettingsSharePoint().isSharePointAddress(startFolder) && !signInToLibrary(startFolder))
        return;
    startFolder = withDelimiter(startFolder);
    FVisitedFolders.clear();
    enterFolder(startFolder);
    QString notFound = settings->FileType;
    QList<std::pair<QString, QString>> folderErrors;
    getDOCfiles(startFolder, folderErrors, notFound);
    if (settings->Search_Subdir && !Terminated())
        ProcessPath(startFolder, folderErrors, notFound);
    if (Terminated())
        return;
    if (!notFound.isEmpty()) {
        QString all = settings->FileType;
        int specs = 0;
        while (!all.isEmpty())
            if (!getFileSpec(all).isEmpty())
                ++specs;
        QString rest = notFound;
        int missing = 0;
        while (!rest.isEmpty())
            if (!getFileSpec(rest).isEmpty())
                ++missing;
        if (missing >= specs)
            addErrorRow(TranslateFmt(-1, QStringLiteral("Could not find any files of type %s"), {notFound}));
        else
            addInfoRow(TranslateFmt(-1, QStringLiteral("The following file types did not match any files %s"), {notFound}));
    }
    for (const auto &[error, entries] : folderErrors)
        addErrorRow(TranslateFmt(-1, QStringLiteral("Error %s during processing of path(s) %s"), {error, entries}));
}

void TGetFilesThread::getDOCfiles(const QString &path, QList<std::pair<QString, QString>> &folderErrors,
                                  QString &notFoundFileSpecs)
{
    if (Terminated())
        return;
    LogMsg(QStringLiteral("  searching for files of type: ") + settings->FileType, lvInfo);
    QString specs = settings->FileType;
    while (!specs.isEmpty() && !Terminated()) {
        const QString spec = getFileSpec(specs);
        if (spec.isEmpty())
            continue;
        const FindResult found = findEntries(path, spec, false);
        addRefusedRows(path, found.refused);
        if (found.status == FindResult::Found) {
            removeSpec(notFoundFileSpecs, spec);
            queueEntries(path, found.entries, false);
        } else if (found.status != FindResult::FileNotFound) {
            // Collected per error text, reported once the whole tree has been walked.
            const QString entry = runsharepoint::shownPath(path) + spec;
            auto it = std::find_if(folderErrors.begin(), folderErrors.end(),
                                   [&](const std::pair<QString, QString> &p) { return p.first == found.error; });
            if (it != folderErrors.end())
                it->second += QLatin1Char(';') + entry;
            else
                folderErrors.append({found.error, entry});
        }
    }
    const int folders = queue.countFolder();
    if (folders % 100 == 0 && !Terminated())
        reportFolderProgress(documentsProcessed());
}

void TGetFilesThread::queueEntries(const QString &folder, const QList<FoundEntry> &entries, bool listMode)
{
    for (const FoundEntry &e : entries) {
        if (Terminated())
            break;
        if (e.isDirectory || !passesDateFilter(e.lastWriteNs))
            continue;
        if (e.isReadOnly && !takeReadOnly()) {
            addErrorRow(TranslateFmt(5150, QStringLiteral("%s-Read Only file skipped"), {runsharepoint::shownPath(folder + e.name)}));
            continue;
        }
        // Office keeps its lock files under names beginning with "~"; list modes skip them.
        if (isShortcut(e.name) || (listMode && e.name.startsWith(QLatin1Char('~'))))
            continue;
        if (listMode)
            LogFmt(QStringLiteral("  adding file %s"), {runsharepoint::shownPath(folder + e.name)}, lvDebug);
        addFile(folder + e.name);
    }
}

void TGetFilesThread::ProcessPath(const QString &startPath, QList<std::pair<QString, QString>> &folderErrors,
                                  QString &notFoundFileSpecs)
{
    LogMsg(QStringLiteral("getting sub-folders for \"") + runsharepoint::shownPath(startPath) + QLatin1Char('"'), lvDebug);
    const FindResult found = findEntries(startPath, QStringLiteral("*"), true);
    for (const FoundEntry &e : found.entries) {
        if (Terminated())
            break;
        if (isDotEntry(e.name))
            continue;
        const QString folder = startPath + e.name + QLatin1Char('/');
        if (!enterFolder(folder))
            continue;
        LogMsg(QStringLiteral("found path \"") + runsharepoint::shownPath(folder) + QLatin1Char('"'), lvDebug);
        getDOCfiles(folder, folderErrors, notFoundFileSpecs);
        ProcessPath(folder, folderErrors, notFoundFileSpecs);
    }
}

void TGetFilesThread::followTree(const QString &prependPath, const QString &filespec, bool isSharePoint)
{
    LogMsg(Format(QStringLiteral("followTree: %s (%s) - isSharePoint = %s"),
                  {runsharepoint::shownPath(prependPath), filespec, isSharePoint ? QStringLiteral("True") : QStringLiteral("False")}),
           lvDebug);
    if (settings->Search_Subdir) {
        const FindResult folders = findEntries(prependPath, QStringLiteral("*"), true);
        if (folders.status == FindResult::PathNotFound)
            return;
        for (const FoundEntry &e : folders.entries) {
            if (Terminated())
                break;
            if (isDotEntry(e.name))
                continue;
            const QString folder = prependPath + e.name + QLatin1Char('/');
            if (enterFolder(folder))
                followTree(folder, filespec, isSharePoint);
        }
    }
    QString specs = filespec;
    while (!specs.isEmpty() && !Terminated()) {
        const QString spec = getFileSpec(specs);
        if (spec.isEmpty())
            continue;
        const FindResult found = findEntries(prependPath, spec, false);
        if (found.status == FindResult::PathNotFound)
            break;
        addRefusedRows(prependPath, found.refused);
        queueEntries(prependPath, found.entries, true);
    }
    if (!Terminated())
        reportFolderProgress(0);
}

void TGetFilesThread::scanList(const QStringList &lines)
{
    LogFmt(QStringLiteral("processing %d paths (2)"), {int(lines.size())}, lvDebug);
    for (const QString &raw : lines) {
        if (Terminated())
            break;
        QString line = raw.trimmed();
        // An empty line names nothing (it would otherwise stand for the current folder).
        if (line.isEmpty())
            continue;
        const bool isSharePoint = SettingsSharePoint().isSharePointAddress(line);
        if (isSharePoint) {
            if (!signInToLibrary(line))
                continue;
        } else {
            line = QDir::cleanPath(QDir::current().absoluteFilePath(line));
        }
        const qsizetype slash = line.lastIndexOf(QLatin1Char('/'));
        const QString folder = line.left(slash + 1);
        FVisitedFolders.clear();
        enterFolder(folder);
        followTree(folder, line.mid(slash + 1), isSharePoint);
    }
}

void TGetFilesThread::addFile(const QString &filename)
{
    // Names compare with case, as the file system does: "Book.xlsx" and "BOOK.xlsx" are two
    // files, and the restart name names exactly one of them.
    if (FAllFoundFiles.contains(filename))
        return;
    FAllFoundFiles.insert(filename);
    if (waitingForRightFile) {
        if (filename != settings->getRestartFileName()) {
            ++restartFilesSkipped;
        } else {
            // The restart file itself was processed before; the run goes on with the next one.
            waitingForRightFile = false;
            addNoteRow(Format(QStringLiteral("Note: %d files skipped before restart filename found"),
                              {restartFilesSkipped}));
        }
        return;
    }
    queue.push(filename);
    queue.waitForRoom([this] { return Terminated(); });
}

bool TGetFilesThread::enterFolder(const QString &folder)
{
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return true; // the search of the folder reports what is wrong with it
    const FolderId id{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    if (FVisitedFolders.contains(id)) {
        LogMsg(QStringLiteral("skipping folder visited before: \"") + folder + QLatin1Char('"'), lvDebug);
        return false;
    }
    FVisitedFolders.insert(id);
    return true;
}

bool TGetFilesThread::takeReadOnly() const
{
    return settings->justfind || settings->ReadOnly;
}

bool TGetFilesThread::passesDateFilter(std::int64_t lastWriteNs) const
{
    const TOfficeBase &s = *settings;
    if (!s.HasStartDate && !s.HasEndDate && !s.HasStartTime && !s.HasEndTime)
        return true;
    // The file's last-write time in local time, to the second, in days since 1899-12-30.
    const qint64 secs = lastWriteNs >= 0 ? lastWriteNs / 1000000000 : -((-lastWriteNs + 999999999) / 1000000000);
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secs).toLocalTime();
    const double stamp = QDateTimeToDateTime(local);
    const auto seconds = [](double days) { return std::llround(days * 86400.0); };
    const double day = std::floor(stamp);
    const double timeOfDay = stamp - day;
    const auto fraction = [](double v) { return v - std::trunc(v); };
    // A date bound takes its time when that is set too (start of the day or its end
    // otherwise); a time bound without its date limits the time of day on every day.
    if (s.HasStartDate) {
        const double start = std::trunc(s.StartDate) + (s.HasStartTime ? fraction(s.StartTime) : 0.0);
        if (seconds(stamp) < seconds(start))
            return false;
    } else if (s.HasStartTime && seconds(timeOfDay) < seconds(fraction(s.StartTime))) {
        return false;
    }
    if (s.HasEndDate) {
        if (s.HasEndTime) {
            if (seconds(stamp) > seconds(std::trunc(s.EndDate) + fraction(s.EndTime)))
                return false;
        } else if (day > std::trunc(s.EndDate)) {
            return false;
        }
    } else if (s.HasEndTime && seconds(timeOfDay) > seconds(fraction(s.EndTime))) {
        return false;
    }
    return true;
}

void TGetFilesThread::reportFolderProgress(int documentNumber)
{
    setStatusText(TranslateFmt(5011, QStringLiteral("Document %d of %d (more pending) [Folders processed so far: %d]"),
                               {documentNumber, totalFiles(), totalFolders()}));
}
