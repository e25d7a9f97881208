#pragma once
// The SharePoint document client. Documents in a SharePoint library are reached by their UNC
// form ("\\host\sites\a\Shared%20Documents\x.xlsx"; see the address functions below), over our
// WebDAV transport (DavTransport.h). Every operation first makes sure the path is signed in
// under the wanted user (Auth, with a process-wide table of signed-in paths in place of the
// system's network connections), then does its requests, each traced as a "call" on the work
// stack. Failures are a false result plus error texts (GetErrors) and are reported as the
// caller's TErrorBehavior says.
//
// UNC forms keep the scheme and port of their address, as the network redirector writes them:
//     http://host/a/b.xlsx          <-> \\host\a\b.xlsx
//     https://host/a/b.xlsx         <-> \\host@SSL\a\b.xlsx
//     https://host:8443/a/b.xlsx    <-> \\host@SSL@8443\a\b.xlsx
//     http://host:8080/a/b.xlsx     <-> \\host@8080\a\b.xlsx
// so an https address is never sent over http. A "DavWWWRoot" folder in a UNC path is dropped.
//
// Credentials: an address may carry them ("https://user:pass@host/..."); the operations take
// them as separate arguments and they go on the wire only through the transport's sign-in,
// never inside an address, a log line, an error text or a file.
//
// Threads: an object is used by one thread at a time (each worker owns its own). Its progress
// display (events and the optional progress dialog) runs on the GUI thread, through the GUI
// bridge with the caller waiting when called from a worker or when made multi-threaded.

#include "foundation/gui/ThreadGUISyncHelper.h"
#include "platform/FileTimes.h"
#include "sharepoint/SharePointLists.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class TfrmFakeModalProgressDialog;

namespace dav {
class Session;
struct Reply;
}
namespace sharepoint {
class Uri;
}

enum TErrorBehavior {
    ebIgnore,         // report nothing; the caller reads the result and GetErrors
    ebShowMessage,    // show the failure in an information dialog (from any thread)
    ebRaiseException, // raise an Exception with the failure text
    ebDefault,        // here the same as ebIgnore; the bound client replaces it by its own
};

// File attributes of search records.
enum : int {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faVolumeID = 0x08,
    faDirectory = 0x10,
    faArchive = 0x20,
    faAnyFile = 0x3F,
};

struct TSharePointFindHandle;

// One entry of a folder search and the search's state.
struct TSearchRec
{
    QString Name;           // decoded file name
    qint64 Size = 0;
    int Attr = 0;           // faDirectory or faArchive
    std::int64_t Time = 0;  // last write, nanoseconds since 1970
    platform::FileTimes FindData;
    std::shared_ptr<TSharePointFindHandle> FindHandle; // the entries still to come
};

struct TSharePointSearchRec
{
    QString RemoteUNCFile; // the searched path (folder with mask)
    QString UserName;
    QString Password;
    bool RememberLogin = false;
    TErrorBehavior ErrorBehavior = ebDefault;
    TSearchRec SearchRec;
};

using TWorkEvent = std::function<void(QObject *Sender, const QString &AWork)>;

class TSharePoint : public QObject
{
    Q_OBJECT
public:
    // With AShowWorkProgress a "SharePoint communication" progress dialog is shown from the
    // start of each outermost operation to its end. AMultiThreaded sends every display step
    // through the GUI bridge, even on the GUI thread.
    TSharePoint(bool AMultiThreaded, bool AShowWorkProgress);
    ~TSharePoint() override;

    // --- Addresses (callable without an object, from any thread) ---------------------------
    // True for an http or https address with a host that names no existing local file or
    // folder (the length limits are checked on the way and may abort).
    static bool isSharePointURL(const QString &APath);
    // The limits SharePoint imposes, in UTF-16 units after percent-decoding: each folder name
    // and the document 128, the path 256, path + document 260, host + path + document 260.
    // A violation is logged, shown (the caller waits) and ends with a silent abort (EAbort).
    // An address that passed once is not checked again.
    static void CheckUrlLimits(const QString &AUrl);
    static void CheckUrlLimits(const sharepoint::Uri &AUri);
    static QString GetUNCFromURL(const QString &AUrl);
    static QString GetURLFromUNC(const QString &ARemoteUNCFile);
    static QString GetUrlNoCredentials(const QString &AUrl, QString &AUserName, QString &APassword);
    static QString GetUrlNoCredentials(const QString &AUrl);
    static QString GetUrlWithCredentials(const QString &AUrl, const QString &AUserName, const QString &APassword);
    // A UNC path converted to its address, or an http(s) address as it is; anything else
    // raises "Not implemented: " + path.
    static QString NormalizeSharePointUrl(const QString &APath);

    // --- Connections ----------------------------------------------------------------------
    // True when the path (or a parent folder of it) is signed in under AUserName afterwards.
    // AForce signs in anew even when it already is. Raises for an address given instead of a
    // UNC path (a programming error).
    bool Auth(const QString &ARemoteUNCFile, const QString &AUserName, const QString &APassword, bool ARememberLogin,
              TErrorBehavior AErrorBehavior, bool AForce);
    // The user the path or its nearest signed-in parent is signed in under; empty (AError
    // 2250) when none is.
    QString GetCurrentUser(const QString &APath, quint32 &AError);
    bool CloseConnection(const QString &APath, int ADepth);
    // Closes every entry of our own table (nothing else of the system).
    bool CloseAllConnections();
    // Appends the signed-in paths of our table.
    bool GetNetConnections(QStringList &AList);
    // The sign-in request for the path prepared by Auth (or APath), climbing to parent
    // folders while the path is not found.
    bool ConnectPath(const QString &APath);

    // --- Lists service ----------------------------------------------------------------------
    // The Lists endpoint for a file's address (UNC or http/https): an address that already
    // names the service is used as it is; otherwise the cache of the file's folder and its
    // parents, else a probe of each folder above the file's folder up to the root. Empty when
    // no folder answers.
    static QString FileUrlToListUrl(const QString &AUrl, dav::Session &AHttp);
    static QString FileUrlToListUrl(const QString &AUrl, const QString &AUserName, const QString &APassword);
    // Whether the library holding the file requires check-out; answered once per site.
    bool RequiresCheckout(const QString &AUrl, const QString &AUserName, const QString &APassword);

    // Through SharePointLists(): the service client unless a test installed another.
    bool CheckOutFile(const QString &AUrl, const QString &AUserName, const QString &APassword,
                      TErrorBehavior AErrorBehavior);
    bool UndoCheckOut(const QString &AUrl, const QString &AUserName, const QString &APassword,
                      TErrorBehavior AErrorBehavior);
    bool CheckInFile(const QString &AUrl, const QString &AComment, const QString &AUserName, const QString &APassword,
                     TSharePointCheckingType ACheckinType, TErrorBehavior AErrorBehavior);

    // --- File operations ------------------------------------------------------------------
    bool IsWorking() const { return !FWorkingPath.isEmpty(); }
    // The error texts of the last failed operation, joined by commas, without double quotes.
    QString GetErrors() const;
    int FindResult() const { return FFindResult; }

    bool Upload(const QString &ALocalFile, const QString &ARemoteUNCFile, const QString &AUserName,
                const QString &APassword, bool AFailIfExists, bool ARememberLogin, TErrorBehavior AErrorBehavior);
    // The local file is a copy the program names for itself: a link at its name is replaced by
    // the copy, never written through.
    bool Download(const QString &ARemoteUNCFile, const QString &ALocalFile, const QString &AUserName,
                  const QString &APassword, bool AFailIfExists, bool APreserveFileDate, bool ARememberLogin,
                  TErrorBehavior AErrorBehavior);
    bool DeleteFile(const QString &ARemoteUNCFile, const QString &AUserName, const QString &APassword,
                    bool ARememberLogin, TErrorBehavior AErrorBehavior);
    // Moves the local file onto the remote path: the remote file is replaced (never deleted
    // first), then the local file is removed.
    bool RenameFile(const QString &ALocalFile, const QString &ARemoteUNCFile, const QString &AUserName,
                    const QString &APassword, bool ARememberLogin, TErrorBehavior AErrorBehavior);
    // Moves a file of the library onto another address of it, replacing the file there in
    // one step (checked out and in where the library asks for it).
    bool MoveFile(const QString &ARemoteUNCFile, const QString &ATargetUNCFile, const QString &AUserName,
                  const QString &APassword, bool ARememberLogin, TErrorBehavior AErrorBehavior);
    // The times the server keeps for the file. The run decides from its settings which times
    // to set; SetFileDate sets the given ones and leaves the absent ones.
    bool GetFileDate(const QString &ARemoteUNCFile, const QString &AUserName, const QString &APassword,
                     platform::FileTimes &ATimes, bool ARememberLogin, TErrorBehavior AErrorBehavior);
    bool SetFileDate(const QString &ARemoteUNCFile, const QString &AUserName, const QString &APassword,
                     const platform::FileTimes &ATimes, bool ARememberLogin, TErrorBehavior AErrorBehavior);
    // ARemoteUNCFile is a folder with a file mask ("\\host\lib\*.xlsx"). FindResult: 0 found,
    // 2 nothing matched, 3 no such folder, 18 no more entries.
    bool FindFirst(const QString &ARemoteUNCFile, const QString &AUserName, const QString &APassword, int AAttr,
                   TSharePointSearchRec &ASearchRec, bool ARememberLogin, TErrorBehavior AErrorBehavior);
    bool FindNext(TSharePointSearchRec &ASearchRec);
    bool FindClose(TSharePointSearchRec &ASearchRec);

    // Progress of the operations: the start of an outermost one, steps inside it, its end.
    TWorkEvent OnStartWork;
    TWorkEvent OnProgressWork;
    TNotifyEvent OnFinishWork;

    // New network connections this object has made (measurements, tests).
    long connectionsMade() const;

protected:
    void StartWork(const QString &AName);
    void FinishWork(bool AOk);
    void StartCallFunction(const QString &AName);
    void FinishCallFunction(bool AUseSystemError);
    void AddOSError(quint32 ACode);
    void AddExceptionError(const std::exception &E);
    void ReportFailure(const QString &AOperation, const QString &ARemoteFile, const QString *ALocalFile,
                       TErrorBehavior AErrorBehavior);
    void TruncateErrors(qsizetype ACount);

    quint32 FLastOSError = 0;

private:
    // The frame every file operation shares: work, sign-in, steps, report, finish.
    bool runOperation(const QString &AWork, const QString &AReportName, const QString &ARemoteUNCFile,
                      const QString *ALocalFile, const QString &AUserName, const QString &APassword,
                      bool ARememberLogin, TErrorBehavior AErrorBehavior, const std::function<bool()> &ASteps);
    bool runListsCall(const QString &AOperation, const QString &AUrl, TErrorBehavior AErrorBehavior,
                      const std::function<bool(const QString &url)> &ACall);
    // One request as a traced call: the reply's error, if any, becomes the last error.
    bool davCall(const QString &ACallName, int AContext, const std::function<dav::Reply()> &ARequest);
    void setLastError(quint32 ACode, const QString &ADetail = QString());
    void setSystemError(quint32 ACode, const QString &ADetail = QString());
    bool copyToServer(const QString &ALocalFile, const QString &ARemoteUNCFile, bool AFailIfExists);
    // Checks the file out, replaces it, and checks it in (or undoes the check-out when the
    // replacement failed), for a library that refused a plain replacement (checked out).
    bool replaceWithCheckOut(const QString &ARemoteUNCFile, const QString &AUserName, const QString &APassword,
                             const std::function<bool()> &AReplace);
    bool readRemoteTimes(const QString &ACallName, const QString &ARemoteUNCFile, platform::FileTimes &ATimes);
    bool takeNextEntry(TSearchRec &ARec);
    QString workPathText() const;

    // Display steps; they run on the GUI thread.
    bool hasDisplay() const;
    void onGuiThread(const std::function<void()> &AStep);
    void displayWorkStart(const QString &AName);
    void displayProgress(const QString &AText);
    void displayWorkEnd();

    QStringList FWorkingPath; // the work stack
    QStringList FErrors;
    Qt::HANDLE FOwnerThreadID;
    TfrmFakeModalProgressDialog *FWorkProgress = nullptr;
    bool FMultiThreaded;
    int FFindResult = 0;
    quint32 FSystemError = 0;          // this object's "system last error" of the running call
    QHash<quint32, QString> FErrorDetail; // what the server or libcurl said for a code of this call

    // The connection being made by Auth and ConnectPath.
    struct
    {
        QString remoteName;
        QString userName;
        QString password;
        int flags = 0;
    } FNetResource;
    QString FAuthPath;    // P of the running Auth
    QString FLastUserPath; // where GetCurrentUser found its entry

    std::unique_ptr<dav::Session> FSession;
};

// The address functions for the rest of the program.
bool IsSharePointPath(const QString &APath);
QString SharePointUrlToUnc(const QString &AUrl);
QString SharePointUrlSplitCredentials(const QString &AUrl, QString &AUserName, QString &APassword);
QString SharePointUrlWithCredentials(const QString &AUrl, const QString &AUserName, const QString &APassword);
QString SharePointUrlNoCredentials(const QString &AUrl);
