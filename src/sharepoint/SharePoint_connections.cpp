// Signing in to SharePoint paths. In place of the system's network connections we keep one
// process-wide table: signed-in UNC path -> user. Signing in is an authenticated PROPFIND
// (depth 0) of the path; while the server does not know the path (a file still to be
// uploaded, a folder below the level that answers), the parent folder is tried. A path counts
// as signed in when it or one of its parents has an entry. Closing removes entries of this
// table and drops the client's HTTP connections, and never touches anything else.

#include "sharepoint/SharePoint.h"

#include "foundation/core/logging.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "sharepoint/DavTransport.h"
#include "sharepoint/SharePointErrors.h"
#include "sharepoint/SharePointModule_p.h"

using namespace sharepoint;

namespace {

const QString uncTop = QStringLiteral("\\\\");

// Connect flags, as the sign-in records them: remembered, temporary, or prompting for
// credentials when either is missing.
enum { connectUpdateProfile = 1, connectTemporary = 4, connectInteractive = 16 };

// The path without its trailing "\", cut after its last "\"; the top "\\" stays the top.
QString parentOf(const QString &path)
{
    QString p = path;
    if (p.endsWith(u'\\') && p != uncTop)
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'\\');
    if (slash <= 1)
        return uncTop;
    return p.left(slash);
}

// A path with a mask is signed in by its folder.
QString withoutMask(const QString &path)
{
    if (!path.contains(u'*'))
        return path;
    return path.left(path.lastIndexOf(u'\\') + 1);
}

QString tableKey(const QString &path)
{
    QString key = path.toUpper();
    if (key.endsWith(u'\\') && key != uncTop)
        key.chop(1);
    return key;
}

void logDebug(const QString &text)
{
    LogMsg(text, lvDebug);
}

void logInfo(const QString &text)
{
    LogMsg(text, lvInfo);
}

} // namespace

bool TSharePoint::Auth(const QString &ARemoteUNCFile, const QString &AUserName, const QString &APassword,
                       bool ARememberLogin, TErrorBehavior AErrorBehavior, bool AForce)
{
    const QString p = withoutMask(ARemoteUNCFile);
    StartWork(QStringLiteral("Auth"));
    bool ok = false;
    try {
        if (ARemoteUNCFile.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
            || ARemoteUNCFile.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
            const QString text = QStringLiteral("PROGRAMMING ERROR: must provide a UNC path not URL. SharepointCallStack: ")
                                 + workPathText();
            LogMsg(text, lvError, true);
            throw Exception(text);
        }
        FAuthPath = p;
        quint32 userError = 0;
        QString u = GetCurrentUser(p, userError);
        FLastOSError = userError;
        const QString u0 = u;
        if (AForce) {
            // A forced sign-in forgets the existing one: our table entry and the open
            // connections go, so that the credentials are really checked again. No made-up
            // identity is ever sent to the server.
            if (!u.isEmpty()) {
                Module &m = module();
                QMutexLocker lock(&m.lock);
                m.connections.remove(tableKey(FLastUserPath));
            }
            FSession->dropConnections();
            u.clear();
            FLastOSError = 0;
            FErrors.clear();
        }
        if (u == AUserName && !u.isEmpty()) {
            logDebug(QStringLiteral("  SUCCESS auth"));
            ok = true;
        } else {
            logInfo(Format(QStringLiteral("  authenticating as \"%s\" previous user was \"%s\""), {AUserName, u}));
            if (FLastOSError == 0) {
                ok = CloseConnection(p, 0) || u0.isEmpty();
                if (!ok)
                    logDebug(QStringLiteral("   FAILED to close connection (not necessarily an error at this stage)"));
            } else if (FLastOSError == errNoNetwork) {
                AddOSError(FLastOSError);
                ok = false;
            } else {
                ok = true;
            }
            if (ok) {
                FNetResource.remoteName = p;
                FNetResource.userName = AUserName;
                FNetResource.password = APassword;
                FNetResource.flags = (!AUserName.isEmpty() && !APassword.isEmpty())
                                         ? (ARememberLogin ? connectUpdateProfile : connectTemporary)
                                         : connectInteractive;
                ok = ConnectPath(QString());
                FNetResource.password.clear();
            }
            if (!ok)
                ReportFailure(QStringLiteral("Authenticate"), ARemoteUNCFile + QStringLiteral(" (") + p + u')', nullptr,
                              AErrorBehavior);
        }
    } catch (...) {
        FNetResource.password.clear();
        FinishWork(false);
        throw;
    }
    FinishWork(ok);
    return ok;
}

bool TSharePoint::ConnectPath(const QString &APath)
{
    if (APath == uncTop) {
        logDebug(QStringLiteral("  auth FAILURE: tried all parent paths of UNC path and none worked. Terminating."));
        return false;
    }
    bool ok = false;
    try {
        if (!APath.isEmpty())
            FNetResource.remoteName = APath;
        const QString q = FNetResource.remoteName;
        logInfo(Format(QStringLiteral("auth - doing it for \"%s\" on path \"%s\""), {FAuthPath, q}));
        StartCallFunction(QStringLiteral("WNetAddConnection2"));
        FSession->setCredentials(FNetResource.userName, FNetResource.password);
        const dav::Reply reply = FSession->probe(GetURLFromUNC(q));
        const quint32 code = errorCodeFor(reply, CallContext::Connect);
        setLastError(code, errorDetailFor(reply, code));
        FinishCallFunction(false);
        ok = code == 0;
        if (ok) {
            Module &m = module();
            QMutexLocker lock(&m.lock);
            m.connections.insert(tableKey(q), Connection{q, FNetResource.userName});
        } else if (code == errDirectory || code == errBadNetPath) {
            logDebug(QStringLiteral("  bad path. trying a parent folder: ") + systemMessage(code));
            ok = ConnectPath(parentOf(q));
        } else {
            logDebug(QStringLiteral("   FAILURE to authenticade with code: ") + QString::number(code) + u' '
                     + systemMessage(code));
        }
        logDebug(QStringLiteral("  .. auth - done it for"));
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        LogException(lvDebug, QStringLiteral("  error doing it: "), e);
    }
    return ok;
}

QString TSharePoint::GetCurrentUser(const QString &APath, quint32 &AError)
{
    if (APath == uncTop)
        return QString();
    StartWork(QStringLiteral("GetCurrentUser for ") + APath);
    StartCallFunction(QStringLiteral("WNetGetUser for ") + APath);
    QString user;
    {
        Module &m = module();
        QMutexLocker lock(&m.lock);
        const auto it = m.connections.constFind(tableKey(APath));
        if (it != m.connections.constEnd()) {
            user = it->user;
            AError = 0;
            FLastUserPath = it->path;
        } else {
            AError = errNotConnected;
        }
    }
    // Not an error worth an entry: the climb below decides.
    FinishCallFunction(false);
    if (AError == errNotConnected)
        user = GetCurrentUser(parentOf(APath), AError);
    logInfo(Format(QStringLiteral("  got user \"%s\""), {user}));
    FinishWork(!user.isEmpty());
    return user;
}

bool TSharePoint::CloseConnection(const QString &APath, int ADepth)
{
    if (APath == uncTop)
        return false;
    const qsizetype errorCount = FErrors.size();
    StartWork(QStringLiteral("CloseConnection"));
    StartCallFunction(QStringLiteral("WNetCancelConnection2"));
    bool removed = false;
    {
        Module &m = module();
        QMutexLocker lock(&m.lock);
        removed = m.connections.remove(tableKey(APath)) > 0;
    }
    if (removed)
        FSession->dropConnections();
    FinishCallFunction(false);
    bool ok = removed;
    if (!removed) {
        ok = CloseConnection(parentOf(APath), ADepth + 1);
        if (!ok && ADepth == 0)
            ok = CloseAllConnections();
        TruncateErrors(errorCount);
    }
    FinishWork(ok);
    return ok;
}

bool TSharePoint::CloseAllConnections()
{
    const qsizetype errorCount = FErrors.size();
    StartWork(QStringLiteral("CloseAllConnections"));
    QStringList paths;
    const bool ok = GetNetConnections(paths);
    if (ok) {
        for (const QString &path : std::as_const(paths)) {
            StartCallFunction(QStringLiteral("WNetCancelConnection2"));
            Module &m = module();
            QMutexLocker lock(&m.lock);
            m.connections.remove(tableKey(path));
            lock.unlock();
            FinishCallFunction(false);
        }
        FSession->dropConnections();
    }
    FLastOSError = 0;
    FinishWork(ok);
    TruncateErrors(errorCount);
    return ok;
}

bool TSharePoint::GetNetConnections(QStringList &AList)
{
    logDebug(QStringLiteral("  GetNetConnections"));
    StartWork(QStringLiteral("GetNetConnections"));
    {
        Module &m = module();
        QMutexLocker lock(&m.lock);
        for (const Connection &c : std::as_const(m.connections))
            AList.append(c.path);
    }
    FLastOSError = 0;
    FinishWork(true);
    logDebug(QStringLiteral("  done"));
    return true;
}
