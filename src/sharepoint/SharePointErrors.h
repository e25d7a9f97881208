#pragma once
// The error codes the SharePoint operations steer by (the system's file-call codes), made from
// the transport's replies in one table, and a text of ours for each.

#include <QString>

namespace dav {
struct Reply;
}

namespace sharepoint {

// Codes used by the operations.
enum : quint32 {
    errFileNotFound = 2,
    errPathNotFound = 3,
    errAccessDenied = 5,
    errNoMoreFiles = 18,
    errBadNetPath = 53,
    errUnexpectedNetwork = 59,
    errFileExists = 80,
    errDiskFull = 112,
    errCheckedOut = 221,
    errDirectory = 267,
    errIoDevice = 1117,
    errNoNetwork = 1222,
    errNetUnreachable = 1231,
    errLogonFailure = 1326,
    errTimeout = 1460,
    errNotConnected = 2250,
    errSecureChannel = 12175,
};

// What a request was about: a file, a folder, or signing in to a path.
enum class CallContext { File, Folder, Connect };

// 0 for a successful reply.
quint32 errorCodeFor(const dav::Reply &reply, CallContext context);
// The detail that belongs in the text of that code ("HTTP 500 Internal Server Error", what
// libcurl said about a TLS failure, ...); empty when the code's own text says it all.
QString errorDetailFor(const dav::Reply &reply, quint32 code);
// A local file error (errno) as a code.
quint32 errorCodeForErrno(int error);
// The text of a code, with the detail when there is one.
QString systemMessage(quint32 code, const QString &detail = QString());

} // namespace sharepoint
