#include "platform/ole/Wire.h"

#include "platform/ole/OleErrors.h"

#include <QCborArray>
#include <QCborMap>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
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

FrameWriter::FrameWriter(QByteArray &buffer) : m_buffer(buffer), m_writer(&m_payload)
{
}

FrameWriter::~FrameWriter()
{
    const quint32 length = quint32(m_payload.size());
    const char header[4] = {char(length & 0xff), char((length >> 8) & 0xff), char((length >> 16) & 0xff),
                            char((length >> 24) & 0xff)};
    m_buffer.append(header, 4);
    m_buffer.append(m_payload);
}

bool FrameReader::fill(int fd, qsizetype needed)
{
    while (m_data.size() - m_begin < needed) {
        if (m_begin > 0 && m_begin == m_data.size()) {
            m_data.resize(0);
            m_begin = 0;
        }
        const qsizetype used = m_data.size();
        const qsizetype room = std::max<qsizetype>(needed - (used - m_begin), 64 * 1024);
        m_data.resize(used + room);
        ssize_t n;
        do
            n = ::recv(fd, m_data.data() + used, std::size_t(room), 0);
        while (n < 0 && errno == EINTR);
        m_data.resize(used + std::max<ssize_t>(n, 0));
        if (n <= 0)
            return false;
    }
    return true;
}

ReadStatus FrameReader::read(int fd, QCborValue *map)
{
    if (!fill(fd, 4))
        return ReadStatus::Closed;
    const auto *header = reinterpret_cast<const unsigned char *>(m_data.constData() + m_begin);
    const quint32 length = quint32(header[0]) | quint32(header[1]) << 8 | quint32(header[2]) << 16
        | quint32(header[3]) << 24;
    if (length > MaxFrameSize)
        return ReadStatus::Invalid;
    if (!fill(fd, 4 + qsizetype(length)))
        return ReadStatus::Closed;
    QCborParserError error;
    *map = QCborValue::fromCbor(QByteArray::fromRawData(m_data.constData() + m_begin + 4, qsizetype(length)), &error);
    m_begin += 4 + qsizetype(length);
    if (error.error != QCborError::NoError || !map->isMap())
        return ReadStatus::Invalid;
    return ReadStatus::Ok;
}

void writeValue(QCborStreamWriter &w, const Variant &value, const ObjectIdFunction &objectId)
{
    using T = Variant::Type;
    switch (value.type()) {
    case T::Empty: w.appendUndefined(); return;
    case T::Null: w.appendNull(); return;
    case T::Bool: w.append(value.toBool()); return;
    case T::Int16:
    case T::Int32:
    case T::Int64: w.append(qint64(value.toInt64())); return;
    case T::Double: w.append(value.toDouble()); return;
    case T::String: w.append(value.toString()); return;
    case T::Date:
        w.append(QCborTag(TagDate));
        w.append(value.dateValue());
        return;
    case T::Currency:
        w.append(QCborTag(TagCurrency));
        w.append(qint64(value.currencyValue()));
        return;
    case T::Error:
        w.append(QCborTag(TagError));
        w.append(qint64(value.errorCode()));
        return;
    case T::Dispatch: {
        const DispatchPtr object = value.toDispatch();
        w.append(QCborTag(TagObject));
        w.append(quint64(object ? objectId(object) : 0));
        return;
    }
    case T::Array: {
        const VariantArray &a = value.arrayValue();
        w.append(QCborTag(TagArray));
        w.startArray(quint64(a.bounds.size() + 1));
        for (const VariantArray::Bound &b : a.bounds) {
            w.startArray(2);
            w.append(qint64(b.lower));
            w.append(qint64(b.count));
            w.endArray();
        }
        w.startArray(quint64(a.elements.size()));
        for (const Variant &element : a.elements)
            writeValue(w, element, objectId);
        w.endArray();
        w.endArray();
        return;
    }
    }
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
