#include "sharepoint/SharePointErrors.h"

#include "sharepoint/DavTransport.h"

#include <curl/curl.h>

#include <cerrno>

namespace sharepoint {

quint32 errorCodeFor(const dav::Reply &r, CallContext context)
{
    if (r.localError)
        return errorCodeForErrno(r.errnoValue);
    if (!r.answerFault.isEmpty())
        return errUnexpectedNetwork;
    switch (r.curlCode) {
    case CURLE_OK:
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return errNetUnreachable;
    case CURLE_OPERATION_TIMEDOUT:
        return errTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        return errSecureChannel;
    default:
        if (r.status == 0)
            return errUnexpectedNetwork;
    }
    const long s = r.status;
    // A success counts only with its whole answer; a refusal is one however its page ended.
    if (s >= 200 && s < 300)
        return r.curlCode == CURLE_OK ? 0u : quint32(errUnexpectedNetwork);
    const bool connecting = context == CallContext::Connect;
    switch (s) {
    case 401:
    case 403:
        return connecting ? errLogonFailure : errAccessDenied;
    case 404:
        return connecting ? errBadNetPath : context == CallContext::Folder ? errPathNotFound : errFileNotFound;
    case 409:
        return connecting ? errDirectory : errPathNotFound;
    case 412:
        return errFileExists;
    case 423:
        return errCheckedOut;
    case 507:
        return errDiskFull;
    default:
        return errUnexpectedNetwork;
    }
}

QString errorDetailFor(const dav::Reply &r, quint32 code)
{
    if (code == errUnexpectedNetwork && !r.answerFault.isEmpty())
        return r.answerFault;
    if (r.localError || code == errSecureChannel || (code == errUnexpectedNetwork && r.status == 0))
        return r.detail;
    if (code == errUnexpectedNetwork) {
        QString text = QStringLiteral("HTTP %1 %2").arg(r.status).arg(r.reason).trimmed();
        if (r.curlCode != CURLE_OK && r.status >= 200 && r.status < 300)
            return QStringLiteral("The answer (%1) did not arrive whole: %2").arg(text, r.detail);
        if (r.status >= 300 && r.status < 400)
            text += QStringLiteral(" (redirections are not followed; use the address the server names)");
        return text;
    }
    return QString();
}

quint32 errorCodeForErrno(int error)
{
    switch (error) {
    case ENOENT:
        return errFileNotFound;
    case ENOTDIR:
        return errPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return errAccessDenied;
    case EEXIST:
        return errFileExists;
    case ENOSPC:
    case EDQUOT:
        return errDiskFull;
    default:
        return errIoDevice;
    }
}

QString systemMessage(quint32 code, const QString &detail)
{
    QString text;
    switch (code) {
    case 0: text = QStringLiteral("Done."); break;
    case errFileNotFound: text = QStringLiteral("The file does not exist on the server."); break;
    case errPathNotFound: text = QStringLiteral("The folder does not exist on the server."); break;
    case errAccessDenied: text = QStringLiteral("The server refused access; check the user's permissions."); break;
    case errNoMoreFiles: text = QStringLiteral("No more files in the folder."); break;
    case errBadNetPath: text = QStringLiteral("The server knows no such site or folder; check the address."); break;
    case errFileExists: text = QStringLiteral("The file already exists."); break;
    case errDiskFull: text = QStringLiteral("There is no space left to store the file."); break;
    case errCheckedOut:
        text = QStringLiteral("The file is checked out or locked by another user; check it in or wait for the lock to end.");
        break;
    case errDirectory: text = QStringLiteral("The path does not name a folder the server can open."); break;
    case errIoDevice: text = QStringLiteral("The local file could not be read or written."); break;
    case errNoNetwork: text = QStringLiteral("No network is available."); break;
    case errNetUnreachable:
        text = QStringLiteral("The server cannot be reached; check the address and the network.");
        break;
    case errLogonFailure: text = QStringLiteral("Sign-in refused: the user name or password is not correct."); break;
    case errTimeout: text = QStringLiteral("The server did not answer in time."); break;
    case errNotConnected: text = QStringLiteral("The path is not signed in."); break;
    case errSecureChannel:
        text = QStringLiteral("No secure connection could be made: the server's certificate could not be verified or "
                              "the TLS handshake failed.");
        break;
    case errUnexpectedNetwork: text = QStringLiteral("The server gave an unexpected answer."); break;
    default: text = QStringLiteral("Error %1.").arg(code); break;
    }
    if (!detail.isEmpty())
        text += QLatin1Char(' ') + detail;
    return text;
}

} // namespace sharepoint
