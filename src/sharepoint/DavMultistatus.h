#pragma once
// The XML of WebDAV: reading a PROPFIND answer (multistatus) and writing the request bodies.
// Times are read from the Win32 properties where the server keeps them (a client that set
// them wants them back), else from the server's own creationdate and getlastmodified.

#include "sharepoint/DavTransport.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>

namespace dav {

// The resources of a multistatus answer; malformed XML gives what was read up to the fault
// (Session::propfind hands over only answers that xmlAnswerFault passes).
QList<Resource> parseMultistatus(const QByteArray &xml);

// True when every status of a PROPPATCH answer is a success.
bool allPropertiesSet(const QByteArray &xml);

QByteArray propfindBody();
QByteArray proppatchTimesBody(const platform::FileTimes &times);

// HTTP dates ("Wed, 03 Feb 2021 04:05:06 GMT") and ISO 8601 dates to nanoseconds since 1970.
std::optional<std::int64_t> parseHttpDate(const QString &text);
std::optional<std::int64_t> parseIsoDate(const QString &text);
QString formatHttpDate(std::int64_t nanoseconds);

} // namespace dav
