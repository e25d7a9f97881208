#include "platform/ole/Wire.h"

#include "platform/ole/OleErrors.h"

#include <QCborArray>
#include <QCborMap>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ole::wire {

namespace {

QMutex g_checkMutex;
PeerCheck g_clientCheck;

// A socket address for a path; a path too long for sun_path is reached through an open
// descriptor of its folder ("/proc/self/fd/N/name"), which *dirFd keeps alive until closed.
bool makeAddress(const QString &path, sockaddr_un *address, int *dirFd)
{
    *dirFd = -1;
    QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() >= qsizetype(sizeof(address->sun_path))) {
        const QFileInfo info(path);
        *dirFd = ::open(QFile::encodeName(info.absolutePath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (*dirFd < 0)
            return false;
        bytes = "/proc/self/fd/" + QByteArray::number(*dirFd) + '/' + QFile::encodeName(info.fileName());
        if (bytes.size() >= qsizetype(sizeof(address->sun_path))) {
            ::close(*dirFd);
            *dirFd = -1;
            errno = ENAMETOOLONG;
            return false;
        }
    }
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, bytes.constData(), bytes.size());
    return true;
}

void closeKeepingErrno(int fd)
{
    const int saved = errno;
    if (fd >= 0)
        ::close(fd);
    errno = saved;
}

bool readAll(int fd, char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n > 0) {
            data += n;
            size -= std::size_t(n);
        } else if (n == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

} // namespace

void setClientPeerCheck(PeerCheck check)
{
    QMutexLocker lock(&g_checkMutex);
    g_clientCheck = std::move(check);
}

bool peerPasses(int fd, const PeerCheck &check)
{
    ucred cred{};
    socklen_t length = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    return check ? check(cred.uid) : cred.uid == ::getuid();
}

bool clientAcceptsPeer(int fd)
{
    PeerCheck check;
    {
        QMutexLocker lock(&g_checkMutex);
        check = g_clientCheck;
    }
    return peerPasses(fd, check);
}

int connectSocket(const QString &path)
{
    sockaddr_un address;
    int dirFd = -1;
    if (!makeAddress(path, &address, &dirFd))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int rc = -1;
    if (fd >= 0) {
        do
            rc = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
        while (rc != 0 && errno == EINTR);
    }
    closeKeepingErrno(dirFd);
    if (rc != 0) {
        closeKeepingErrno(fd);
        return -1;
    }
    return fd;
}

int listenSocket(const QString &path)
{
    sockaddr_un address;
    int dirFd = -1;
    if (!makeAddress(path, &address, &dirFd))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
        && ::listen(fd, 64) == 0;
    closeKeepingErrno(dirFd);
    if (!ok) {
        closeKeepingErrno(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    std::size_t size = std::size_t(bytes.size());
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= std::size_t(n);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

void appendFrame(QByteArray &buffer, const QCborValue &map)
{
    const QByteArray payload = map.toCbor();
    const quint32 length = quint32(payload.size());
    const char header[4] = {char(length & 0xff), char((length >> 8) & 0xff), char((length >> 16) & 0xff),
                            char((length >> 24) & 0xff)};
    buffer.append(header, 4);
    buffer.append(payload);
}

ReadStatus readFrame(int fd, QCborValue *map)
{
    unsigned char header[4];
    if (!readAll(fd, reinterpret_cast<char *>(header), 4))
        return ReadStatus::Closed;
    const quint32 length = quint32(header[0]) | quint32(header[1]) << 8 | quint32(header[2]) << 16
        | quint32(header[3]) << 24;
    if (length > MaxFrameSize)
        return ReadStatus::Invalid;
    QByteArray payload(qsizetype(length), Qt::Uninitialized);
    if (!readAll(fd, payload.data(), length))
        return ReadStatus::Closed;
    QCborParserError error;
    *map = QCborValue::fromCbor(payload, &error);
    if (error.error != QCborError::NoError || !map->isMap())
        return ReadStatus::Invalid;
    return ReadStatus::Ok;
}

bool peerClosed(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
        return true;
    char c;
    return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

QCborValue encodeValue(const Variant &value, const std::function<quint64(const DispatchPtr &)> &objectId)
{
    using T = Variant::Type;
    switch (value.type()) {
    case T::Empty: return QCborValue(QCborSimpleType::Undefined);
    case T::Null: return QCborValue(nullptr);
    case T::Bool: return QCborValue(value.toBool());
    case T::Int16:
    case T::Int32:
    case T::Int64: return QCborValue(qint64(value.toInt64()));
    case T::Double: return QCborValue(value.toDouble());
    case T::String: return QCborValue(value.toString());
    case T::Date: return QCborValue(QCborTag(TagDate), QCborValue(value.dateValue()));
    case T::Currency: return QCborValue(QCborTag(TagCurrency), QCborValue(qint64(value.currencyValue())));
    case T::Error: return QCborValue(QCborTag(TagError), QCborValue(qint64(value.errorCode())));
    case T::Dispatch: {
        const DispatchPtr object = value.toDispatch();
        return QCborValue(QCborTag(TagObject), QCborValue(qint64(object ? objectId(object) : 0)));
    }
    case T::Array: {
        const VariantArray &a = value.arrayValue();
        QCborArray outer;
        for (const VariantArray::Bound &b : a.bounds)
            outer.append(QCborArray{qint64(b.lower), qint64(b.count)});
        QCborArray elements;
        for (const Variant &element : a.elements)
            elements.append(encodeValue(element, objectId));
        outer.append(elements);
        return QCborValue(QCborTag(TagArray), outer);
    }
    }
    return QCborValue(QCborSimpleType::Undefined);
}

[[noreturn]] static void malformed()
{
    throw EConvertError(QStringLiteral("Malformed automation value"));
}

Variant decodeValue(const QCborValue &value, const std::function<DispatchPtr(quint64)> &objectOf)
{
    switch (value.type()) {
    case QCborValue::Undefined: return Variant();
    case QCborValue::Null: return Variant::null();
    case QCborValue::False: return Variant(false);
    case QCborValue::True: return Variant(true);
    case QCborValue::Integer: {
        const qint64 i = value.toInteger();
        if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
            return Variant(int(i));
        return Variant(std::int64_t(i));
    }
    case QCborValue::Double: return Variant(value.toDouble());
    case QCborValue::String: return Variant(value.toString());
    case QCborValue::Tag: break;
    default: malformed();
    }
    const quint64 tag = quint64(value.tag());
    const QCborValue inner = value.taggedValue();
    switch (tag) {
    case TagObject: {
        if (!inner.isInteger() || inner.toInteger() < 0)
            malformed();
        const quint64 id = quint64(inner.toInteger());
        return id == 0 ? Variant::nothing() : Variant(objectOf(id));
    }
    case TagDate:
        if (!inner.isDouble() && !inner.isInteger())
            malformed();
        return Variant::date(inner.toDouble());
    case TagCurrency:
        if (!inner.isInteger())
            malformed();
        return Variant::currency(inner.toInteger());
    case TagError:
        if (!inner.isInteger())
            malformed();
        return Variant::error(HRESULT(qint32(inner.toInteger())));
    case TagArray: {
        const QCborArray outer = inner.toArray();
        if (!inner.isArray() || outer.size() < 2 || outer.size() > 3)
            malformed();
        VariantArray a;
        qint64 total = 1;
        for (qsizetype d = 0; d + 1 < outer.size(); ++d) {
            const QCborArray bound = outer[d].toArray();
            if (bound.size() != 2 || !bound[0].isInteger() || !bound[1].isInteger() || bound[1].toInteger() < 0)
                malformed();
            a.bounds.append({bound[0].toInteger(), bound[1].toInteger()});
            total *= bound[1].toInteger();
        }
        const QCborArray elements = outer.last().toArray();
        if (elements.size() != total)
            malformed();
        a.elements.reserve(elements.size());
        for (const QCborValue &element : elements)
            a.elements.append(decodeValue(element, objectOf));
        return Variant(a);
    }
    default: malformed();
    }
}

} // namespace ole::wire
